#include "jrxml/writer.h"

#include <cmath>
#include <limits>

#include <re2/re2.h>
#include <utf8proc.h>

#include "base/strings.h"
#include "base/uuid.h"
#include "jrxml/charts.h"
#include "jrxml/datasets.h"
#include "jrxml/emitter.h"
#include "jrxml/styles.h"
#include "model/bands.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/parameters.h"

namespace orvane::jrxml {
namespace {

using model::Report;

bool IsLetterOrDigit(char32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9');
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
      return true;
    default:
      return false;
  }
}

bool IsExpressionAlready(std::string_view value) {
  return strings::HasPrefix(value, "\"") || strings::Contains(value, "$") ||
         strings::Contains(value, "(");
}

std::string ProviderID(const Report& report) {
  return strings::ToLower(strings::TrimSpace(report.dataSource.provider));
}

void AddIfSet(std::vector<Property>& out, std::string_view name, std::string value) {
  if (value.empty()) return;
  out.push_back(Property{std::string(name), std::move(value), {}});
}

// The whole design's root attributes and fixed properties.
void FillRoot(Design& d, const Report& report) {
  const auto& page = report.page;
  d.name = sanitizeName(report.name);
  d.language = report.language.empty() ? "java" : report.language;
  d.pageWidth = WholePoints(page.width);
  d.pageHeight = WholePoints(page.height);
  d.columnCount = page.columnCount > 1 ? page.columnCount : 0;
  d.columnWidth = WholePoints(page.columnWidth);
  d.columnSpacing = WholePoints(page.columnSpacing);
  d.leftMargin = WholePoints(page.marginLeft);
  d.rightMargin = WholePoints(page.marginRight);
  d.topMargin = WholePoints(page.marginTop);
  d.bottomMargin = WholePoints(page.marginBottom);
  // The library knows only its own two words; anything else would refuse the design.
  if (strings::EqualFold(strings::TrimSpace(page.orientation), "landscape")) {
    d.orientation = "Landscape";
  } else {
    d.orientation = "Portrait";
  }
  d.whenNoDataType = "NoPages";
  d.summaryNewPage = report.summaryNewPage;
  d.summaryWithPageHeaderAndFooter = report.summaryWithPageHeaderAndFooter;
  // A uuid that is not one makes the library refuse the whole design.
  if (uuid::Valid(report.uuid)) d.uuid = report.uuid;

  d.properties.push_back(Property{"orvane.jrxml.target", "7.0.1", {}});
  AddIfSet(d.properties, "orvane.theme", strings::TrimSpace(report.themeName));
  AddIfSet(d.properties, "orvane.brand", strings::TrimSpace(report.brandName));
}

std::string FieldClass(const model::Field& f) {
  if (f.dataType == "geometry" || f.class_ == "org.locationtech.jts.geom.Geometry" ||
      f.class_ == "com.vividsolutions.jts.geom.Geometry") {
    return "java.lang.Object";
  }
  if (!strings::TrimSpace(f.class_).empty()) return f.class_;
  return "java.lang.String";
}

std::string VariableClass(const model::Variable& v) {
  if (!strings::TrimSpace(v.class_).empty()) return v.class_;
  return "java.lang.String";
}

std::string SortOrder(std::string_view stored) {
  if (strings::EqualFold(strings::TrimSpace(stored), "descending")) return "Descending";
  return "Ascending";
}

// Hooks that later parts of the writer fill in.

// Sub-datasets of named datasets with a query and of list elements.
void appendSubDatasets(Design& d, ReportEmitter& em) {
  for (auto& ds : collectAnalysisDatasets(em.report())) d.datasets.push_back(std::move(ds));
  for (auto& ds : collectListDatasets(em.report())) d.datasets.push_back(std::move(ds));
}
Variable VariableRecord(const model::Variable& v, bool withResetGroup) {
  Variable rec;
  rec.name = v.name;
  rec.class_ = VariableClass(v);
  rec.calculation = v.calculation;
  rec.resetType = v.resetType;
  if (withResetGroup && strings::EqualFold(v.resetType, "Group") &&
      !strings::TrimSpace(v.resetGroup).empty()) {
    rec.resetGroup = sanitizeName(v.resetGroup);
  }
  rec.expression = exprCDATA(v.expression);
  return rec;
}

// Variables of the calculated fields that compile; the others are left out.
void appendCalculatedVariables(Design& d, ReportEmitter& em) {
  for (const auto& v : model::CompiledCalculatedVariables(em.report())) {
    d.variables.push_back(VariableRecord(v, false));
  }
}
// The counters record-count charts count with.
void injectRecordCountChartGroups(Design& d, ReportEmitter& em) { injectChartCountInfra(d, em); }
// The named styles elements use and the conditional styles created while writing them.
std::vector<Style> collectReportStyles(ReportEmitter& em) {
  return jrxml::collectReportStyles(em.report(), em.conditionalStyles());
}

// Query parameter names that carry credentials; compared in lower case without "-", "_", ".".
int HexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

bool IsCredentialParam(std::string_view rawName) {
  std::string name;
  for (size_t i = 0; i < rawName.size(); ++i) {
    char c = rawName[i];
    if (c == '%' && i + 2 < rawName.size()) {
      int hi = HexDigit(rawName[i + 1]);
      int lo = HexDigit(rawName[i + 2]);
      if (hi >= 0 && lo >= 0) {
        c = static_cast<char>(hi * 16 + lo);
        i += 2;
      }
    }
    if (c == '-' || c == '_' || c == '.' || c == '+') continue;
    name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  static const char* const kExact[] = {"pass",   "pwd",      "key",   "sig",  "auth",
                                       "authorization", "code", "jwt", "session", "sid"};
  for (const char* e : kExact) {
    if (name == e) return true;
  }
  static const char* const kParts[] = {"password", "passwd", "secret", "token", "apikey",
                                       "accesskey", "privatekey", "signature", "credential"};
  for (const char* p : kParts) {
    if (name.find(p) != std::string::npos) return true;
  }
  return false;
}

// A plain value of a typed parameter as a Java literal of that type. Written unchanged, a date
// is integer arithmetic and a whole number an Integer, and the fill refuses either as the
// parameter's default.
std::string TypedDefaultLiteral(std::string_view type, const std::string& value) {
  static const RE2 kDate(R"(\d{4}-\d{2}-\d{2})");
  static const RE2 kStamp(R"((\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})(:\d{2}(?:\.\d{1,9})?)?)");
  static const RE2 kWhole(R"([+-]?\d+)");
  std::string day, clock, seconds;
  bool stamp = RE2::FullMatch(value, kStamp, &day, &clock, &seconds);
  std::string stampText = day + " " + clock + (seconds.empty() ? ":00" : seconds);
  if (type == "Date") {
    if (RE2::FullMatch(value, kDate)) return "java.sql.Date.valueOf(\"" + value + "\")";
    if (stamp) return "java.sql.Timestamp.valueOf(\"" + stampText + "\")";
  } else if (type == "DateTime") {
    if (RE2::FullMatch(value, kDate)) {
      return "java.sql.Timestamp.valueOf(\"" + value + " 00:00:00\")";
    }
    if (stamp) return "java.sql.Timestamp.valueOf(\"" + stampText + "\")";
  } else if (type == "Long") {
    if (RE2::FullMatch(value, kWhole)) return value + "L";
  } else if (type == "Decimal") {
    if (RE2::FullMatch(value, kWhole)) return value + "d";
  }
  return value;
}

}  // namespace

std::string Preamble() {
  std::string p;
  p.reserve(84);
  p.append(kXMLDeclaration);
  p.push_back('\n');
  p.append(kGeneratorComment);
  p.push_back('\n');
  return p;
}

int64_t WholePoints(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (t > kMax) return static_cast<int64_t>(kMax);
  if (t < kMin) return static_cast<int64_t>(kMin);
  return static_cast<int64_t>(t);
}

std::string jrColor(std::string_view color) {
  if (color.size() == 9 && color[0] == '#') return std::string(color.substr(0, 7));
  return std::string(color);
}

std::string sanitizeName(std::string_view text) {
  std::string s = strings::TrimSpace(text);
  if (s.empty()) return "Report";
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  bool first = true;
  while (pos < s.size()) {
    size_t start = pos;
    char32_t r = strings::DecodeRune(s, pos);
    bool invalid = r == 0xFFFD && pos - start == 1;
    if (!invalid && (r == '_' || IsLetterOrDigit(r))) {
      out.append(s, start, pos - start);
    } else if (r == ' ' || r == '-' || first) {
      out.push_back('_');
    }
    first = false;
  }
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "R_");
  return out;
}

CData exprCDATA(std::string_view text) {
  if (strings::TrimSpace(text).empty()) return std::nullopt;
  return std::string(text);
}

std::string jasperLineStyle(std::string_view text) {
  std::string s = strings::ToLower(strings::TrimSpace(text));
  if (s == "dashed") return "Dashed";
  if (s == "dotted") return "Dotted";
  if (s == "double") return "Double";
  return "Solid";
}

std::string groupSortField(const model::Group& group) {
  std::string field = strings::TrimSpace(group.fieldName);
  if (!field.empty()) return field;
  std::string expr = strings::TrimSpace(group.expression);
  if (expr.size() >= 4 && strings::HasPrefix(expr, "$F{") && strings::HasSuffix(expr, "}")) {
    return expr.substr(3, expr.size() - 4);
  }
  return {};
}

std::vector<Property> parameterLookupProperties(const model::Parameter& p) {
  std::vector<Property> out;
  if (!model::HasLookup(p)) return out;
  const auto& lookup = *p.lookup;
  auto key = [&](std::string_view setting) { return model::LookupPropertyKey(p.name, setting); };
  out.push_back(Property{key("enabled"), "true", {}});
  out.push_back(Property{key("datasource"), model::EffectiveLookupDatasource(p), {}});
  if (!lookup.dependsOn.empty()) {
    out.push_back(Property{key("depends"), model::DependsOnCSV(p.lookup), {}});
  }
  AddIfSet(out, key("displayField"), strings::TrimSpace(lookup.displayField));
  AddIfSet(out, key("valueField"), strings::TrimSpace(lookup.valueField));
  out.push_back(Property{key("sql"), {}, strings::TrimSpace(lookup.sql)});
  return out;
}

std::string collectionDefaultExpression(std::string_view type,
                                        const std::vector<std::string>& values) {
  std::vector<std::string> items;
  for (const auto& raw : values) {
    std::string v = strings::TrimSpace(raw);
    if (v.empty()) continue;
    if (IsExpressionAlready(v) || type == "Long" || type == "Integer" || type == "Decimal") {
      items.push_back(v);
    } else if (type == "Boolean") {
      if (strings::EqualFold(v, "true") || strings::EqualFold(v, "false")) v = strings::ToLower(v);
      items.push_back(v);
    } else {
      items.push_back(model::quoteJavaStringBreaksAsNewline(v));
    }
  }
  if (items.empty()) return {};
  return "java.util.Arrays.asList(" + strings::Join(items, ", ") + ")";
}

std::string defaultValueExpression(const model::Parameter& p) {
  std::vector<std::string> defaults = model::EffectiveDefaults(p);
  if (defaults.empty()) return {};
  std::string type(model::Normalized(model::ParamType{p.type}));
  if (p.selection == "multiple") return collectionDefaultExpression(type, defaults);
  const std::string& value = defaults.front();
  if (IsExpressionAlready(value)) return value;
  if (type == "Text") return model::quoteJavaStringBreaksAsNewline(value);
  if (type == "Boolean") {
    std::string lowered = strings::ToLower(value);
    if (lowered == "true" || lowered == "false") return lowered;
    return value;
  }
  return TypedDefaultLiteral(type, value);
}

bool isCollectionProvider(const Report* report) {
  return report != nullptr && isCollectionProviderID(report->dataSource.provider);
}

bool isCollectionProviderID(std::string_view provider) {
  static const char* const kCollection[] = {"arcgis", "geoserver", "cassandra", "bigquery",
                                            "csv",    "json",      "excel",     "xml"};
  std::string id = strings::ToLower(strings::TrimSpace(provider));
  for (const char* c : kCollection) {
    if (id == c) return true;
  }
  return false;
}

std::string queryLanguageFor(std::string_view provider) {
  if (!isCollectionProviderID(provider)) return "SQL";
  return strings::ToLower(strings::TrimSpace(provider)) == "cassandra" ? "cassandra"
                                                                       : "collection";
}

Parameter parameterXML(const model::Parameter& p, bool withLookups) {
  Parameter rec;
  rec.name = p.name;
  rec.class_ = model::ResolveJavaClass(p);
  if (p.hidden) rec.forPrompting = false;
  if (withLookups) rec.properties = parameterLookupProperties(p);
  std::string def = defaultValueExpression(p);
  if (!def.empty()) rec.defaultValueExpression = std::move(def);
  return rec;
}

Field fieldXML(const model::Field& f) {
  Field rec;
  rec.name = f.name;
  rec.class_ = FieldClass(f);
  if (!strings::TrimSpace(f.description).empty()) rec.fieldDescription = f.description;
  return rec;
}

std::string portableJSONResource(std::string_view text) {
  std::string s = strings::TrimSpace(strings::ReplaceAll(text, "\\", "/"));
  if (s.size() < 5 || !strings::HasPrefix(s, "data/") || strings::Contains(s, "..") ||
      strings::Contains(s, ":")) {
    return {};
  }
  return s;
}

std::vector<Property> collectionDataSourceProperties(const Report* report) {
  std::vector<Property> out;
  if (report == nullptr) return out;
  std::string id = ProviderID(*report);
  if (id.empty()) return out;
  const auto& ds = report->dataSource;
  auto trim = [](std::string_view s) { return strings::TrimSpace(s); };
  out.push_back(Property{"orvane.datasource.provider", id, {}});
  AddIfSet(out, "orvane.datasource.connection", trim(ds.connectionName));
  AddIfSet(out, "orvane.datasource.connection.method", strings::ToLower(trim(ds.connectionMethod)));
  AddIfSet(out, "orvane.datasource.keyspace", trim(ds.keyspace));
  AddIfSet(out, "orvane.datasource.host", trim(ds.host));
  AddIfSet(out, "orvane.datasource.project", trim(ds.project));
  AddIfSet(out, "orvane.datasource.dataset", trim(ds.dataset));
  AddIfSet(out, "orvane.datasource.files", trim(ds.files));
  if (id == "csv") {
    AddIfSet(out, "orvane.datasource.resource", trim(ds.resourceFile));
    AddIfSet(out, "orvane.datasource.delimiter", trim(ds.delimiter));
  } else if (id == "json") {
    std::string source = strings::ToLower(trim(ds.jsonSource));
    if (source.empty()) source = trim(ds.jsonUrl).empty() ? "file" : "url";
    out.push_back(Property{"orvane.datasource.json.source", source, {}});
    if (source == "url") {
      AddIfSet(out, "orvane.datasource.json.url", StripURLCredentials(trim(ds.jsonUrl)));
    } else {
      AddIfSet(out, "orvane.datasource.resource", portableJSONResource(ds.resourceFile));
    }
    AddIfSet(out, "orvane.datasource.json.collection", trim(ds.jsonCollection));
  } else if (id == "excel") {
    AddIfSet(out, "orvane.datasource.resource", portableJSONResource(ds.resourceFile));
    AddIfSet(out, "orvane.datasource.excel.sheet", trim(ds.excelSheet));
  } else if (id == "xml") {
    AddIfSet(out, "orvane.datasource.resource", portableJSONResource(ds.resourceFile));
    AddIfSet(out, "orvane.datasource.xml.collection", trim(ds.xmlCollection));
  }
  return out;
}

std::vector<Property> jdbcDataSourceProperties(const Report* report) {
  if (report == nullptr || ProviderID(*report) != "duckdb") return {};
  return collectionDataSourceProperties(report);
}

std::string StripURLCredentials(std::string_view url) {
  std::string s(url);
  size_t colon = s.find(':');
  if (colon == std::string::npos || colon == 0 || s.compare(colon + 1, 2, "//") != 0) return s;
  for (size_t i = 0; i < colon; ++i) {
    char c = s[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' ||
                         c == '.'));
    if (!ok) return s;
  }
  size_t authStart = colon + 3;
  size_t authEnd = s.find_first_of("/?#", authStart);
  if (authEnd == std::string::npos) authEnd = s.size();
  size_t at = s.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
  std::string out = s.substr(0, authStart);
  if (at != std::string::npos && at >= authStart && at < authEnd) {
    out.append(s, at + 1, authEnd - at - 1);
  } else {
    out.append(s, authStart, authEnd - authStart);
  }
  size_t q = s.find('?', authEnd);
  size_t hash = s.find('#', authEnd);
  if (q != std::string::npos && hash != std::string::npos && hash < q) q = std::string::npos;
  size_t pathEnd = q != std::string::npos ? q : (hash != std::string::npos ? hash : s.size());
  out.append(s, authEnd, pathEnd - authEnd);
  if (q != std::string::npos) {
    size_t queryEnd = hash != std::string::npos ? hash : s.size();
    std::vector<std::string> kept;
    for (const auto& part : strings::Split(std::string_view(s).substr(q + 1, queryEnd - q - 1), "&")) {
      if (part.empty()) continue;
      std::string_view name = std::string_view(part).substr(0, part.find('='));
      if (!IsCredentialParam(name)) kept.push_back(part);
    }
    if (!kept.empty()) {
      out.push_back('?');
      out.append(strings::Join(kept, "&"));
    }
  }
  if (hash != std::string::npos) out.append(s, hash, std::string::npos);
  return out;
}

Result<Design> BuildDesign(const Report& report) {
  Design d;
  FillRoot(d, report);
  ReportEmitter em(report);

  appendSubDatasets(d, em);

  for (const auto& p : report.parameters) d.parameters.push_back(parameterXML(p, true));
  for (const auto& f : report.fields) d.fields.push_back(fieldXML(f));
  for (const auto& v : report.variables) d.variables.push_back(VariableRecord(v, true));
  appendCalculatedVariables(d, em);

  std::string sql = model::AuthoritativeSQL(report);
  if (!sql.empty()) {
    Query q;
    q.text = sql;
    std::vector<Property> props;
    q.language = queryLanguageFor(report.dataSource.provider);
    if (isCollectionProvider(&report)) {
      props = collectionDataSourceProperties(&report);
    } else {
      props = jdbcDataSourceProperties(&report);
    }
    for (auto& p : props) d.properties.push_back(std::move(p));
    d.query = std::move(q);
  }

  std::vector<const model::Group*> groups;
  groups.reserve(report.groups.size());
  for (const auto& g : report.groups) groups.push_back(&g);
  for (size_t i = 0; i < groups.size(); ++i) {
    for (size_t j = i + 1; j < groups.size(); ++j) {
      if (groups[j]->order < groups[i]->order) std::swap(groups[i], groups[j]);
    }
  }
  for (const model::Group* g : groups) {
    std::string sortField = groupSortField(*g);
    if (!sortField.empty()) d.sortFields.push_back(SortField{sortField, SortOrder(g->sortOrder)});
    em.appendDesignerGroup(d, *g);
  }

  injectRecordCountChartGroups(d, em);

  for (const auto& band : report.bands) {
    const std::string& t = band.type;
    if (t == model::BandTitle) {
      d.title = em.bandSectionXML(band);
    } else if (t == model::BandPageHeader) {
      d.pageHeader = em.bandSectionXML(band);
    } else if (t == model::BandColumnHeader) {
      d.columnHeader = em.bandSectionXML(band);
    } else if (t == model::BandColumnFooter) {
      d.columnFooter = em.bandSectionXML(band);
    } else if (t == model::BandPageFooter) {
      d.pageFooter = em.bandSectionXML(band);
    } else if (t == model::BandSummary) {
      d.summary = em.bandSectionXML(band);
    } else if (t == model::BandDetail) {
      d.detail = em.detailSectionXML();
    }
  }

  for (const auto& v : em.footerTotals()) d.variables.push_back(VariableRecord(v, true));
  d.styles = collectReportStyles(em);
  return d;
}

Result<std::string> Generate(const Report* report) {
  if (report == nullptr) return Fail("report is nil");
  ORVANE_ASSIGN(Design design, BuildDesign(*report));
  std::string out;
  out.reserve(4096 + report->elements.size() * 640);
  out.append(Preamble());
  AppendDesign(out, design);
  // A calculated field whose formula no longer compiles is left out of the design; when anything
  // still refers to it, say which field fails and why instead of leaving a dangling $V{name}.
  for (const auto& failure : model::FailingCalculatedFields(*report)) {
    if (out.find("$V{" + failure.name + "}") != std::string::npos) {
      return Failf("calculated field {}: {}", strings::Quote(failure.name), failure.error.message);
    }
  }
  return out;
}

Result<std::string> Generate(const Report& report) { return Generate(&report); }

}  // namespace orvane::jrxml
