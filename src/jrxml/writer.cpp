/*
 * Turns a report model into a JasperReports design and then into JRXML text. Generate drives the
 * work: one ReportEmitter is made, the root attributes are filled, the body is built through the
 * emitter, band heights are checked, the text is written and the finished design is checked again.
 * The body's order matters, because groups, charts and bands go through the emitter before its
 * extra datasets, totals, styles and refusal are read back. Problems that make a design unusable
 * come back as a failed Result or Status, while lesser ones become warnings and the item is left
 * out. The small public helpers (names, colours, line styles, data source properties) settle how
 * one model value is spelled in the design.
 */
#include "jrxml/writer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include <re2/re2.h>
#include <utf8proc.h>

#include "base/log.h"
#include "base/strings.h"
#include "base/url.h"
#include "base/uuid.h"
#include "jrxml/charts.h"
#include "jrxml/datasets.h"
#include "jrxml/design_check.h"
#include "jrxml/emitter.h"
#include "jrxml/styles.h"
#include "model/bands.h"
#include "model/report_fonts.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/normalize.h"
#include "model/parameters.h"
#include "model/print_patterns.h"
#include "model/conditional_formats.h"
#include "model/element_label.h"

namespace orvane::jrxml {
namespace {

using model::Report;

// Decides which characters sanitizeName keeps. ASCII is answered without a table lookup; beyond
// it, letters and decimal digits of any script count, but a combining mark such as U+0301 does
// not.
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

// Trimmed and lower-cased, so that " CSV " compares equal to the "csv" literals below.
std::string ProviderID(const Report& report) {
  return strings::ToLower(strings::TrimSpace(report.dataSource.provider));
}

// An empty value writes no property at all, so a reader of the design sees a missing key rather
// than a blank one.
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
  // A count of 1 or less is stored as 0, so only a real multi-column page carries a column count.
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
  // With this setting a fill that gets no rows yields a document without pages.
  d.whenNoDataType = "NoPages";
  d.summaryNewPage = report.summaryNewPage;
  d.summaryWithPageHeaderAndFooter = report.summaryWithPageHeaderAndFooter;
  // A uuid that is not one makes the library refuse the whole design.
  if (uuid::Valid(report.uuid)) d.uuid = report.uuid;

  d.properties.push_back(Property{"orvane.jrxml.target", "7.0.1", {}});
  // A text cut short by its box says so.
  d.properties.push_back(Property{"net.sf.jasperreports.text.truncate.suffix", "\u2026", {}});
  // Print settings of the report extension, named by the report so that no other report on a
  // server changes: charts of its render type draw their texts in the report fonts, and the PDF
  // lays out Thai and Lao through the glyphs Java places, as it does the Indic scripts.
  d.properties.push_back(Property{"net.sf.jasperreports.chart.render.type", "orvane", {}});
  d.properties.push_back(
      Property{"net.sf.jasperreports.export.pdf.glyph.renderer.blocks.orvane", "thai,lao", {}});
  AddIfSet(d.properties, "orvane.theme", strings::TrimSpace(report.themeName));
  AddIfSet(d.properties, "orvane.brand", strings::TrimSpace(report.brandName));
  // connectionKeyProperties returns a temporary list, so its entries can be moved out instead of
  // copied.
  for (auto& p : connectionKeyProperties(report)) d.properties.push_back(std::move(p));
}

// Names the engine declares in every design.
bool IsBuiltinVariableName(std::string_view name) {
  // VariableRecord refuses these names, and FreeVariableName steps past them. The comparison is
  // exact, so "page_number" is not reserved.
  static constexpr std::string_view kBuiltin[] = {
      "PAGE_NUMBER", "MASTER_CURRENT_PAGE", "MASTER_TOTAL_PAGES", "COLUMN_NUMBER",
      "REPORT_COUNT", "PAGE_COUNT", "COLUMN_COUNT"};
  for (auto b : kBuiltin) {
    if (name == b) return true;
  }
  return false;
}

// Hands the class back unchanged or fails with the kind and name of the item, so the caller can
// use it directly in an assignment and the user learns which variable, parameter or field is
// meant.
Result<std::string> KnownClass(std::string_view what, std::string_view name,
                               std::string cls) {
  if (model::IsKnownJavaClass(cls)) return cls;
  return Failf("{} {}: class {} is not known to the report engine", what, strings::Quote(name),
               strings::Quote(cls));
}

// Hooks that later parts of the writer fill in.

// Sub-datasets of named datasets with a query and of list elements.
void appendSubDatasets(Design& d, ReportEmitter& em) {
  for (auto& ds : collectAnalysisDatasets(em.report())) d.datasets.push_back(std::move(ds));
  for (auto& ds : collectListDatasets(em.report(), em.listElements())) {
    d.datasets.push_back(std::move(ds));
  }
}

// A whole-number total narrower than its field's values, which the engine adds up in the
// total's width: past its range the sum wraps without a word.
bool NarrowerWhole(std::string_view total, std::string_view field) {
  // A total with no whole-number width (0 bits) never counts as narrower. java.math.BigDecimal is
  // named separately because it can hold more than any fixed width.
  const int t = model::WholeNumberBits(total);
  return t > 0 && (model::WholeNumberBits(field) > t || field == "java.math.BigDecimal");
}

// A total over one field whose declared class no longer suits it (the field's class was
// changed after the total was made) stops the fill; it is refused here with both classes.
Status CheckTotalOverField(const Variable& rec, const Report& report) {
  if (!rec.expression) return Ok();
  // Only an expression that is a single field reference is checked. "$F{price}" gives "price";
  // "$F{a} + $F{b}" also passes the prefix and suffix test but gives "a} + $F{b", which matches no
  // ordinary field name, so it is let through.
  std::string x = strings::TrimSpace(*rec.expression);
  if (!strings::HasPrefix(x, "$F{") || !strings::HasSuffix(x, "}")) return Ok();
  std::string name = x.substr(3, x.size() - 4);
  const model::Field* field = nullptr;
  for (const auto& f : report.fields) {
    if (f.name == name) field = &f;
  }
  // A reference to an unknown field is not this check's business and passes.
  if (field == nullptr) return Ok();
  const std::string cls = model::DesignJavaClass(field->class_, field->dataType);
  const std::string& c = rec.calculation;
  // Pictures can be counted, nothing else: their bytes add up to nothing and have no order.
  if (model::IsByteArrayClass(cls) && c != "Count" && c != "Nothing" && !c.empty()) {
    // The variable's name is the fallback. When an element is bound to the variable or mentions it
    // in its expression, the message names that element instead, which is what the user sees on
    // the page.
    std::string who = "Variable " + strings::Quote(rec.name);
    const std::string ref = "$V{" + rec.name + "}";
    for (const auto& [id, e] : report.elements) {
      if (e.binding.variable == rec.name || e.expression.find(ref) != std::string::npos) {
        who = model::Capitalized(model::ElementLabel(report, e));
        break;
      }
    }
    return Failf("{}: its {} totals field {}, which holds pictures (the bytes of a binary "
                 "column); a picture can only be counted",
                 who, c, strings::Quote(name));
  }
  // These three hand back one of the field's own values, so the variable must have the field's
  // class or java.lang.Object.
  const bool same = c == "Lowest" || c == "Highest" || c == "First";
  // These four do arithmetic, so the field must be numeric and a whole-number total must be at
  // least as wide as the field. Count and DistinctCount are in neither group, as they work for a
  // field of any class.
  const bool numeric = c == "Sum" || c == "Average" || c == "StandardDeviation" || c == "Variance";
  if ((same && cls != rec.class_ && rec.class_ != "java.lang.Object") ||
      (numeric && (!model::IsNumericJavaClass(cls) || NarrowerWhole(rec.class_, cls)))) {
    return Failf("variable {}: field {} is of class {}, the variable of class {}",
                 strings::Quote(rec.name), strings::Quote(name), cls, rec.class_);
  }
  return Ok();
}

// Builds one variable of the design from the model: name, class, calculation, reset, expression,
// then the check against the field it totals. With withResetGroup false, a reset by group turns
// into a reset by report.
Result<Variable> VariableRecord(const model::Variable& v, const ReportEmitter& em,
                                bool withResetGroup) {
  Variable rec;
  rec.name = v.name;
  if (IsBuiltinVariableName(v.name)) {
    return Failf("variable {}: the name is reserved by the report engine", strings::Quote(v.name));
  }
  ORVANE_ASSIGN(rec.class_, KnownClass("variable", v.name, model::DesignJavaClass(v.class_)));
  // A blank calculation leaves the record's own default in place; a word that libraryWord answers
  // with an empty string is refused rather than silently dropped.
  if (!strings::TrimSpace(v.calculation).empty()) {
    rec.calculation = libraryWord(v.calculation, {"Nothing", "Count", "DistinctCount", "Sum",
                                                  "Average", "Lowest", "Highest",
                                                  "StandardDeviation", "Variance", "System",
                                                  "First"});
    if (rec.calculation.empty()) {
      return Failf("variable {}: calculation {} is not known to the report engine",
                   strings::Quote(v.name), strings::Quote(v.calculation));
    }
  }
  rec.resetType = libraryWord(v.resetType, {"Report", "Page", "Column", "Group", "None", "Master"});
  if (rec.resetType == "Group") {
    // A variable whose group is gone counts over the whole report.
    rec.resetGroup = withResetGroup ? em.groupNameOf(v.resetGroup) : std::string();
    if (rec.resetGroup.empty()) rec.resetType = "Report";
  }
  // Set before the check that follows, which reads the expression, class and calculation from the
  // finished record.
  rec.expression = exprCDATA(v.expression);
  ORVANE_TRY(CheckTotalOverField(rec, em.report()));
  return rec;
}

// A name no variable of the design has, from the base: the base, then with more underscores.
std::string FreeVariableName(std::string base, std::unordered_set<std::string>& taken) {
  while (!taken.insert(base).second || IsBuiltinVariableName(base)) base += "_";
  // The name is now in taken, so the next call with the same base gets another one: after
  // "Total_ExactSum" comes "Total_ExactSum_".
  return base;
}

// The exact value in the class the total is declared with.
std::string AsTotalClass(const std::string& cls, const std::string& exact) {
  // Both boxed classes need a conversion because the companion holds a BigDecimal; for any other
  // class the exact expression is used as it is.
  if (cls == "java.lang.Double") return "java.lang.Double.valueOf(" + exact + ".doubleValue())";
  if (cls == "java.lang.Float") return "java.lang.Float.valueOf(" + exact + ".floatValue())";
  return exact;
}

// A sum or average of exact decimals is kept in java.math.BigDecimal beside the total, which
// takes its value from there: the total keeps its class for every expression that reads it,
// and holds the database's figure instead of the binary fractions a double adds up to. An
// average is rounded half up at its field's decimals plus two.
void appendExactTotal(std::vector<Variable>& variables, const model::Report& report,
                      const model::ExactTotal& exact, Variable rec,
                      std::unordered_set<std::string>& taken) {
  // Two expressions over the same field: ref is the field as it stands, value is the same figure
  // as a BigDecimal, which is what the companion sum adds up.
  const std::string ref = model::JasperValueRef(report, exact.field->name);
  const std::string cls = model::DesignJavaClass(exact.field->class_, exact.field->dataType);
  std::string value = ref;
  if (cls != "java.math.BigDecimal") {
    // Whole fields go through longValue because a double loses digits beyond 2^53. For the rest,
    // BigDecimal.valueOf(double) takes the shortest decimal text of the number, so 0.1 is added as
    // 0.1 and not as its long binary expansion. A null stays null.
    value = "(" + ref + " == null ? null : java.math.BigDecimal.valueOf(((java.lang.Number) " +
            ref + ")." + (exact.whole ? "longValue" : "doubleValue") + "()))";
  }
  // Appends a helper variable and returns the reference to it. It copies the total's reset type
  // and group, so that helper and total start again at the same point; a different reset would mix
  // rows of one group into the next.
  auto companion = [&](std::string name, std::string klass, std::string calculation,
                       std::string expression) {
    Variable c;
    c.name = std::move(name);
    c.class_ = std::move(klass);
    c.calculation = std::move(calculation);
    c.resetType = rec.resetType;
    c.resetGroup = rec.resetGroup;
    c.expression = std::move(expression);
    variables.push_back(c);
    return "$V{" + c.name + "}";
  };
  // Written before the total, whose expression reads it.
  const std::string sum = companion(FreeVariableName(rec.name + "_ExactSum", taken),
                                    "java.math.BigDecimal", "Sum", value);
  std::string expression;
  if (rec.calculation == "Sum") {
    expression = "(" + sum + " == null ? null : " + AsTotalClass(rec.class_, sum) + ")";
  } else {
    // The count is taken over the field itself, so rows where it is null do not enter the average:
    // 10.00, null and 5.01 give a sum of 15.01 and a count of 2.
    const std::string count = companion(FreeVariableName(rec.name + "_ExactCount", taken),
                                        "java.lang.Long", "Count", ref);
    // Without fixed places the scale is worked out while the report fills: a sum of 15.01 has
    // scale 2, so the average gets 4 places and comes out as 7.5050.
    const std::string places = exact.averagePlaces ? std::to_string(*exact.averagePlaces)
                                                   : "(" + sum + ".scale() + 2)";
    // The scale and rounding mode must be given, since BigDecimal.divide without them throws when
    // the quotient has no end, as in 10 / 3.
    const std::string mean = sum + ".divide(java.math.BigDecimal.valueOf(" + count +
                             ".longValue()), " + places + ", java.math.RoundingMode.HALF_UP)";
    // The tests for null and zero come first in the generated Java, so the division is never
    // reached without a sum or with a count of 0; the average is then null.
    expression = "(" + count + " == null || " + count + ".longValue() == 0L || " + sum +
                 " == null ? null : " + AsTotalClass(rec.class_, mean) + ")";
  }
  // The expression already yields the finished figure for every row. Leaving "Sum" or "Average"
  // here would total the running totals once more.
  rec.calculation = "Nothing";
  rec.expression = std::move(expression);
  variables.push_back(std::move(rec));
}

// Report variables, then the variables of the calculated fields that compile (the others are
// left out); a name declared twice is written once.
Status appendVariables(Design& d, ReportEmitter& em, std::unordered_set<std::string>& calculated) {
  // Collects the names of both lists before anything is written, so that a helper variable made
  // for an early total cannot take the name of a variable that comes later.
  const auto calculatedVariables = model::CompiledCalculatedVariables(em.report());
  std::unordered_set<std::string> taken;
  for (const auto& v : em.report().variables) taken.insert(v.name);
  for (const auto& v : calculatedVariables) taken.insert(v.name);
  std::unordered_set<std::string> seen;
  auto add = [&](const model::Variable& v, bool withResetGroup) -> Status {
    if (strings::TrimSpace(v.name).empty()) return Ok();
    // One set covers both lists, so a calculated field with the name of a report variable is also
    // dropped with a warning.
    if (!seen.insert(v.name).second) {
      em.warnings().push_back(fmt::format("variable {} is declared twice; the first is written",
                                          strings::Quote(v.name)));
      return Ok();
    }
    // A failure here ends the whole design, unlike the duplicate above, which only warns.
    ORVANE_ASSIGN(Variable rec, VariableRecord(v, em, withResetGroup));
    // Only report variables get exact companions; those of calculated fields are written as they
    // are.
    if (withResetGroup) {
      if (auto exact = model::ExactTotalOf(em.report(), v)) {
        appendExactTotal(d.variables, em.report(), *exact, std::move(rec), taken);
        return Ok();
      }
    }
    d.variables.push_back(std::move(rec));
    return Ok();
  };
  for (const auto& v : em.report().variables) ORVANE_TRY(add(v, true));
  for (const auto& v : calculatedVariables) {
    // Must run before add, which puts the name in seen itself. The caller uses this set to tell
    // whether a group may sort by a calculated field, so a name already taken by a report variable
    // stays out of it.
    if (seen.count(v.name) == 0) calculated.insert(v.name);
    ORVANE_TRY(add(v, false));
  }
  return Ok();
}

// The counters record-count charts count with.
void injectRecordCountChartGroups(Design& d, ReportEmitter& em) { injectChartCountInfra(d, em); }
// The named styles elements use and the conditional styles created while writing them.
std::vector<Style> collectReportStyles(ReportEmitter& em) {
  return jrxml::collectReportStyles(em.report(), em.usedStyleNames(), em.conditionalStyles());
}

// Gives 0 to 15, or -1 for any other character, which the caller tests for before it combines two
// digits.
int HexDigit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  return -1;
}

}  // namespace

// Makes the file-local record builder available to other parts of the writer, with the same checks
// and failures.
Result<Variable> variableXML(const model::Variable& v, const ReportEmitter& em,
                             bool withResetGroup) {
  return VariableRecord(v, em, withResetGroup);
}

// Appends a total to a variable list that the caller owns, with its helper variables in front when
// it needs exact decimals. The fields are looked up in fieldsOf, which may be another report than
// the emitter's. A reset by group becomes a reset by report here.
Status appendTotalRecords(std::vector<Variable>& out, const model::Report& fieldsOf,
                          const model::Variable& total, const ReportEmitter& em,
                          std::unordered_set<std::string>& taken) {
  // The total's own name is reserved first, so that no helper made below can get it.
  taken.insert(total.name);
  ORVANE_ASSIGN(Variable rec, VariableRecord(total, em, false));
  if (auto exact = model::ExactTotalOf(fieldsOf, total)) {
    appendExactTotal(out, fieldsOf, *exact, std::move(rec), taken);
  } else {
    out.push_back(std::move(rec));
  }
  return Ok();
}

// An XML declaration is valid only at the very start of a document, so this text has to be written
// before the design.
std::string Preamble() {
  std::string p;
  p.reserve(84);
  p.append(kXMLDeclaration);
  p.push_back('\n');
  p.append(kGeneratorComment);
  p.push_back('\n');
  return p;
}

// Cuts toward zero and keeps the result in the 32-bit range: 595.9 gives 595, -0.5 gives 0, 1e12
// gives 2147483647. NaN and infinity give 0, as converting them to an integer is undefined in C++.
int64_t WholePoints(double v) {
  if (!std::isfinite(v)) return 0;
  double t = std::trunc(v);
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  if (t > kMax) return static_cast<int64_t>(kMax);
  if (t < kMin) return static_cast<int64_t>(kMin);
  return static_cast<int64_t>(t);
}

// Accepts "#" with six or eight hex digits and returns the first six: "#11223344" becomes
// "#112233". Anything else, such as "red" or "#123", gives an empty string, meaning no colour.
std::string jrColor(std::string_view color) {
  std::string c = strings::TrimSpace(color);
  if ((c.size() != 7 && c.size() != 9) || c[0] != '#') return {};
  for (size_t i = 1; i < c.size(); ++i) {
    // The cast matters: passing a negative char to isxdigit is undefined, and bytes of UTF-8 text
    // are negative where char is signed.
    if (!std::isxdigit(static_cast<unsigned char>(c[i]))) return {};
  }
  c.resize(7);
  return c;
}

// Makes a name from letters, digits and underscores. Spaces and hyphens become "_", other
// characters are dropped except in first place, where they become "_" too: "2024 sales-net" gives
// "R_2024_sales_net" and "(x)" gives "_x". Blank text gives "Report".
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
    // A replacement character decoded from one byte marks broken UTF-8; a real U+FFFD in the text
    // takes three bytes.
    bool invalid = r == 0xFFFD && pos - start == 1;
    if (!invalid && (r == '_' || IsLetterOrDigit(r))) {
      out.append(s, start, pos - start);
    } else if (r == ' ' || r == '-' || first) {
      out.push_back('_');
    }
    first = false;
  }
  // A name must not begin with an ASCII digit, hence the prefix.
  if (out.empty() || (out[0] >= '0' && out[0] <= '9')) out.insert(0, "R_");
  return out;
}

// Blank text means no expression, which is different from an empty one. Other text is kept
// exactly, including its outer spaces.
CData exprCDATA(std::string_view text) {
  if (strings::TrimSpace(text).empty()) return std::nullopt;
  return std::string(text);
}

// Matches without regard to case or outer spaces, and falls back to "Solid" for empty or unknown
// words, so the result is always one of four spellings.
std::string jasperLineStyle(std::string_view text) {
  std::string s = strings::ToLower(strings::TrimSpace(text));
  if (s == "dashed") return "Dashed";
  if (s == "dotted") return "Dotted";
  if (s == "double") return "Double";
  return "Solid";
}

// The explicit field name wins over the expression. Without one, "$F{city}" gives "city", and an
// expression that does not have this form gives an empty string, so the group adds no sort field.
std::string groupSortField(const model::Group& group) {
  std::string field = strings::TrimSpace(group.fieldName);
  if (!field.empty()) return field;
  std::string expr = strings::TrimSpace(group.expression);
  if (expr.size() >= 4 && strings::HasPrefix(expr, "$F{") && strings::HasSuffix(expr, "}")) {
    return expr.substr(3, expr.size() - 4);
  }
  return {};
}

// Describes a parameter's lookup as properties keyed by the parameter's name. A parameter without
// a lookup gets none, and the optional settings appear only when they are filled in.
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
  // The SQL sits in the third member of Property, where the other entries put their text in the
  // second.
  out.push_back(Property{key("sql"), {}, strings::TrimSpace(lookup.sql)});
  return out;
}

std::string defaultValueExpression(const model::Parameter& p) {
  return model::DefaultValueJava(p);
}

bool isCollectionProvider(const Report* report) {
  return report != nullptr && isCollectionProviderID(report->dataSource.provider);
}

// The one list that decides between the collection and the SQL route; queryLanguageFor and the
// choice of query properties both rest on it.
bool isCollectionProviderID(std::string_view provider) {
  static const char* const kCollection[] = {"arcgis", "geoserver", "cassandra", "bigquery",
                                            "csv",    "json",      "excel",     "xml"};
  std::string id = strings::ToLower(strings::TrimSpace(provider));
  for (const char* c : kCollection) {
    if (id == c) return true;
  }
  return false;
}

// Three outcomes: "SQL" for a provider outside the list, "cassandra" for that provider, and
// "collection" for the remaining ones in the list.
std::string queryLanguageFor(std::string_view provider) {
  if (!isCollectionProviderID(provider)) return "SQL";
  return strings::ToLower(strings::TrimSpace(provider)) == "cassandra" ? "cassandra"
                                                                       : "collection";
}

// Reasons for parts of the default that could not be used are collected in skipped, which
// BuildBody turns into warnings; only an unknown class is a failure. An empty default leaves the
// expression unset.
Result<Parameter> parameterXML(const model::Parameter& p, bool withLookups,
                               std::vector<std::string>* skipped) {
  Parameter rec;
  rec.name = p.name;
  ORVANE_ASSIGN(rec.class_, KnownClass("parameter", p.name, model::ResolveJavaClass(p)));
  if (p.hidden) rec.forPrompting = false;
  if (withLookups) rec.properties = parameterLookupProperties(p);
  std::string def = model::DefaultValueJava(p, skipped);
  if (!def.empty()) rec.defaultValueExpression = std::move(def);
  return rec;
}

namespace {
// Puts items after the items they read (by name), each otherwise where it stood; items that
// read each other keep the order the first visit gives them.
template <class T, class Reads>
void orderAfterReads(std::vector<T>& items, Reads reads) {
  // For a name that occurs twice, emplace keeps the first position. The index owns copies of the
  // names, so moving items out later does not disturb it.
  std::unordered_map<std::string, size_t> index;
  for (size_t i = 0; i < items.size(); ++i) index.emplace(items[i].name, i);
  enum class Mark { None, Open, Placed };
  std::vector<Mark> marks(items.size(), Mark::None);
  std::vector<T> out;
  out.reserve(items.size());
  // A depth-first visit: whatever an item reads is placed before the item itself, so [a reads b,
  // b] becomes [b, a]. The lambda gets itself as an argument because it cannot name itself.
  auto place = [&](auto& self, size_t i) -> void {
    // Open stops the recursion when items read each other or themselves, and Placed keeps an item
    // from being moved out twice.
    if (marks[i] != Mark::None) return;
    marks[i] = Mark::Open;
    for (const auto& name : reads(items[i])) {
      if (auto it = index.find(name); it != index.end()) self(self, it->second);
    }
    marks[i] = Mark::Placed;
    // The move comes after the reads, which still need the item's expressions.
    out.push_back(std::move(items[i]));
  };
  for (size_t i = 0; i < items.size(); ++i) place(place, i);
  items = std::move(out);
}
}  // namespace

// A default that reads another parameter has to come after it, so that the value is there when the
// default is evaluated. Parameters without a default read nothing and keep their place unless
// another one pulls them forward.
void orderByDefaults(std::vector<Parameter>& parameters) {
  orderAfterReads(parameters, [](const Parameter& p) {
    return p.defaultValueExpression ? model::ParametersRead(*p.defaultValueExpression)
                                    : std::vector<std::string>{};
  });
}

// Looks in both the expression and the initial value, and lists each name once, in the order
// found.
std::vector<std::string> variablesRead(const Variable& v) {
  std::vector<std::string> out;
  for (const CData* x : {&v.expression, &v.initialValueExpression}) {
    if (!*x) continue;
    for (auto& name : model::VariablesRead(**x)) {
      if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
    }
  }
  return out;
}

void orderByReads(std::vector<Variable>& variables) { orderAfterReads(variables, variablesRead); }

// The description is dropped when blank and otherwise kept untrimmed.
Result<Field> fieldXML(const model::Field& f) {
  Field rec;
  rec.name = f.name;
  ORVANE_ASSIGN(rec.class_, KnownClass("field", f.name, model::ReadClass(f)));
  if (!strings::TrimSpace(f.description).empty()) rec.description = f.description;
  return rec;
}

// Accepts only a relative path under "data/" and returns an empty string for others, so AddIfSet
// then writes no property. "data\sales.json" becomes "data/sales.json"; "data/%2e%2e/x" is refused
// because it decodes to "data/../x".
std::string portableJSONResource(std::string_view text) {
  std::string s = strings::TrimSpace(strings::ReplaceAll(text, "\\", "/"));
  // Checked as the file system and a web server would read it: "%2e%2e" is "..".
  std::string decoded;
  decoded.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text; a "%" too near the end is taken as a plain character.
    int hi = i + 2 < s.size() ? HexDigit(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
    if (s[i] == '%' && hi >= 0 && lo >= 0) {
      decoded.push_back(static_cast<char>(hi * 16 + lo));
      // Skips the two digits just used; the loop's own step passes the "%".
      i += 2;
    } else {
      decoded.push_back(s[i]);
    }
  }
  if (s.size() < 5 || !strings::HasPrefix(s, "data/")) return {};
  // Both spellings are tested because decoding can bring back what the text did not show, such as
  // a backslash from "%5c" or a zero byte from "%00". Any ".." refuses the path, even inside a
  // file name like "a..b".
  for (const std::string& form : {s, decoded}) {
    if (strings::Contains(form, "..") || strings::Contains(form, ":") ||
        strings::Contains(form, "\\") || form.find('\0') != std::string::npos) {
      return {};
    }
  }
  // The undecoded path is returned; the decoded one serves only the test.
  return s;
}

// Describes the data source in properties: the provider and the settings shared by all come first,
// then those of the one file or web format. A null report or a blank provider gives an empty list.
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
    // Without a stated source, a filled-in URL decides for "url", otherwise "file" is taken.
    if (source.empty()) source = trim(ds.jsonUrl).empty() ? "file" : "url";
    out.push_back(Property{"orvane.datasource.json.source", source, {}});
    if (source == "url") {
      // The design text may be stored or passed on, so a user name and password in the URL are
      // taken out before it is written.
      AddIfSet(out, "orvane.datasource.json.url", url::StripURLCredentials(trim(ds.jsonUrl)));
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

// duckdb is queried in SQL and is therefore not a collection provider, yet it gets the same
// properties; other SQL providers get none here.
std::vector<Property> jdbcDataSourceProperties(const Report* report) {
  if (report == nullptr || ProviderID(*report) != "duckdb") return {};
  return collectionDataSourceProperties(report);
}


namespace {

// Fills the design in dependency order: parameters, fields and variables first, since groups need
// to know which names are fields or calculated fields, then the query, groups, charts and bands,
// and last what the emitter has gathered.
Status BuildBody(Design& d, ReportEmitter& em) {
  const Report& report = em.report();

  appendSubDatasets(d, em);

  std::unordered_set<std::string> names;
  for (const auto& p : report.parameters) {
    if (strings::TrimSpace(p.name).empty()) continue;
    if (model::IsBuiltinParameterName(p.name)) {
      return Failf("parameter {}: the name is reserved by the report engine",
                   strings::Quote(p.name));
    }
    // The first declaration wins and later ones are only reported, as the engine does not accept
    // two parameters of one name.
    if (!names.insert(p.name).second) {
      em.warnings().push_back(fmt::format("parameter {} is declared twice; the first is written",
                                          strings::Quote(p.name)));
      continue;
    }
    std::vector<std::string> skipped;
    ORVANE_ASSIGN(Parameter rec, parameterXML(p, true, &skipped));
    for (const auto& why : skipped) {
      em.warnings().push_back(
          fmt::format("parameter {}: {}; left out", strings::Quote(p.name), why));
    }
    d.parameters.push_back(std::move(rec));
  }
  orderByDefaults(d.parameters);
  // The set is used again for fields and stays filled after the loop, because the sorting below
  // asks it whether a name is a field.
  names.clear();
  for (const auto& f : report.fields) {
    if (strings::TrimSpace(f.name).empty()) continue;
    if (!names.insert(f.name).second) {
      em.warnings().push_back(fmt::format("field {} is declared twice; the first is written",
                                          strings::Quote(f.name)));
      continue;
    }
    ORVANE_ASSIGN(Field rec, fieldXML(f));
    d.fields.push_back(std::move(rec));
  }
  std::unordered_set<std::string> calculated;
  ORVANE_TRY(appendVariables(d, em, calculated));

  // Without SQL the design gets neither a query nor the data source properties.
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

  // Sorts pointers, so the report itself stays untouched. Orders 3, 1, 2 go to 1, 3, 2 and then 1,
  // 2, 3. Sort fields and groups are then written from the outermost group inward, which is the
  // nesting the engine needs.
  std::vector<const model::Group*> groups;
  groups.reserve(report.groups.size());
  for (const auto& g : report.groups) groups.push_back(&g);
  for (size_t i = 0; i < groups.size(); ++i) {
    for (size_t j = i + 1; j < groups.size(); ++j) {
      if (groups[j]->order < groups[i]->order) std::swap(groups[i], groups[j]);
    }
  }
  // Each sort field once: a field by its name, a calculated field as the variable it is, and
  // a text by its collation key, so that its groups come in the report locale's order on any
  // machine (the library alone sorts texts in the JVM's rules for its default locale).
  std::unordered_set<std::string> sorted;
  std::unordered_set<std::string> taken;
  // By now the variables include the helpers of exact totals, so a sort key cannot take one of
  // their names.
  for (const auto& v : d.variables) taken.insert(v.name);
  for (const model::Group* g : groups) {
    std::string sortField = groupSortField(*g);
    if (!sortField.empty() && sorted.insert(sortField).second) {
      std::string order = model::NormalizeSortOrder(g->sortOrder);
      if (order.empty()) order = "Ascending";
      const bool field = names.count(sortField) != 0;
      // A name that is neither a field nor a written calculated field gets no sort field, but its
      // group is still appended below.
      if (field || calculated.count(sortField) != 0) {
        const std::string ref = model::JasperValueRef(report, sortField);
        if (model::FieldOrCalcClass(report, sortField) == "java.lang.String") {
          Variable key;
          // Different fields can end up with the same clean name: "a b" and "a-b" both give
          // "ORVANE_SORT_a_b", and the second then gets one more underscore.
          key.name = FreeVariableName(sanitizeName("ORVANE_SORT_" + sortField), taken);
          key.class_ = "com.ibm.icu.text.CollationKey";
          // A null text keeps a null key, since the collator cannot be asked for the key of null.
          key.expression = "(" + ref + " == null ? null : " + textCollatorExpression() +
                           ".getCollationKey(" + ref + "))";
          // Uses the key's name, so it must stand before the line that moves the key away.
          d.sortFields.push_back(SortField{key.name, order, "Variable"});
          d.variables.push_back(std::move(key));
        } else {
          // Numbers, dates and other classes are sorted by their own order. A field leaves the
          // type empty, while a calculated field has to be marked as a variable; a name that is
          // both counts as a field.
          d.sortFields.push_back(SortField{sortField, order, field ? "" : "Variable"});
        }
      }
    }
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
      // Unlike the other sections this one takes no band as an argument; the emitter puts the
      // detail together from the report.
      d.detail = em.detailSectionXML();
    }
  }

  // The emitter's datasets join the list before the run totals are handed out, so they receive
  // theirs as well. The totals are found by dataset name.
  for (auto& ds : em.extraDatasets()) d.datasets.push_back(std::move(ds));
  for (auto& ds : d.datasets) {
    auto totals = em.runTotals().find(ds.name);
    if (totals == em.runTotals().end()) continue;
    for (const auto& v : totals->second) ds.variables.push_back(v);
  }
  // These are finished records and are copied as they are; the footer totals after them are still
  // model variables and pass the same checks as the report's own.
  for (const auto& v : em.returnedTotals()) d.variables.push_back(v);
  for (const auto& v : em.footerTotals()) {
    ORVANE_ASSIGN(Variable rec, VariableRecord(v, em, true));
    d.variables.push_back(std::move(rec));
  }
  // Runs after the last variable is added, so that sort keys, helpers and footer totals are
  // ordered too. A variable evaluated before one it reads would see that one's old value.
  orderByReads(d.variables);
  for (auto& ds : d.datasets) orderByReads(ds.variables);
  d.styles = collectReportStyles(em);
  // A text without a font or style of its own prints in the report fonts, not in the server's.
  Style fonts;
  fonts.name = "Orvane Report Font";
  fonts.default_ = true;
  fonts.fontName = std::string(model::kReportSans);
  // Placed in front of the collected styles, once these are complete.
  d.styles.insert(d.styles.begin(), std::move(fonts));
  // The group and band calls above return no status, so a refusal noted by the emitter has to be
  // asked for here, before the design is handed out.
  if (!em.refusal().empty()) return Fail(em.refusal());
  return Ok();
}

// Works on a borrowed emitter, which lets Generate use its element index afterwards. The warnings
// replace what the caller's list held, and only on success; after a failure the list is left as it
// was.
Result<Design> BuildDesignWith(ReportEmitter& em, std::vector<std::string>* warnings) {
  Design d;
  FillRoot(d, em.report());
  ORVANE_TRY(BuildBody(d, em));
  if (warnings != nullptr) *warnings = std::move(em.warnings());
  return d;
}

}  // namespace

// Gives the design without the checks Generate adds, so band heights and failing calculated fields
// are not looked at here.
Result<Design> BuildDesign(const Report& report, std::vector<std::string>* warnings) {
  ReportEmitter em(report);
  return BuildDesignWith(em, warnings);
}

namespace {

using NamedHeight = std::pair<std::string, int64_t>;

// JasperReports refuses bands and margins that overflow the page with a message naming no band;
// the same sums, checked first, name them.
Status checkBandSum(const Design& d, const std::vector<NamedHeight>& bands) {
  // With a page height of 842, margins of 20 and 20, a detail of 760 and a page header of 50 come
  // to 850, which is refused as "bands detail 760, page header 50 and margins 40 exceed the page
  // height 842". A sum equal to the page height passes, and empty bands are not named.
  int64_t margins = d.topMargin + d.bottomMargin;
  int64_t sum = margins;
  std::vector<std::string> named;
  for (const auto& [name, height] : bands) {
    sum += height;
    if (height > 0) named.push_back(name + " " + std::to_string(height));
  }
  if (sum <= d.pageHeight) return Ok();
  return Failf("bands {} and margins {} exceed the page height {}", strings::Join(named, ", "),
               margins, d.pageHeight);
}

Status checkBandHeights(const Design& d) {
  // A section that is not in the design counts as height 0.
  auto h = [](const std::optional<BandSection>& s) -> int64_t { return s ? s->height : 0; };
  // The sections that share a page with a title, detail or group band, and so take away from its
  // room.
  const std::vector<NamedHeight> frame = {{"page header", h(d.pageHeader)},
                                          {"column header", h(d.columnHeader)},
                                          {"column footer", h(d.columnFooter)},
                                          {"page footer", h(d.pageFooter)}};
  auto with = [&](std::vector<NamedHeight> bands) {
    // Puts the frame behind the first band, so that the band being checked leads the message.
    bands.insert(bands.begin() + (bands.empty() ? 0 : 1), frame.begin(), frame.end());
    return bands;
  };
  std::vector<NamedHeight> title = {{"title", h(d.title)}};
  ORVANE_TRY(checkBandSum(d, with(title)));
  if (d.detail) {
    // Each detail band is measured alone with the frame, since bands that do not fit together can
    // continue on the next page.
    for (const Band& b : d.detail->bands) ORVANE_TRY(checkBandSum(d, with({{"detail", b.height}})));
  }
  for (const Group& g : d.groups) {
    // Headers and footers differ only in their label, so one loop serves both; a group without
    // such a section is skipped.
    for (const auto& [label, list] : {std::pair{"group header", &g.groupHeader},
                                      std::pair{"group footer", &g.groupFooter}}) {
      if (!*list) continue;
      for (const Band& b : (*list)->bands) {
        ORVANE_TRY(checkBandSum(
            d, with({{std::string(label) + " " + strings::Quote(g.name), b.height}})));
      }
    }
  }
  // The summary shares its page with the page header and footer only when the report asks for it;
  // otherwise just the margins count beside it.
  if (d.summaryWithPageHeaderAndFooter) {
    ORVANE_TRY(checkBandSum(d, {{"page header", h(d.pageHeader)},
                                {"summary", h(d.summary)},
                                {"page footer", h(d.pageFooter)}}));
  } else {
    ORVANE_TRY(checkBandSum(d, {{"summary", h(d.summary)}}));
  }
  return Ok();
}

}  // namespace

// Returns the complete JRXML text, or the first failure met. Nothing is returned in part.
Result<std::string> Generate(const Report* report) {
  if (report == nullptr) return Fail("report is nil");
  std::vector<std::string> warnings;
  // The emitter's index of the elements serves the check at the end too.
  ReportEmitter em(*report);
  ORVANE_ASSIGN(Design design, BuildDesignWith(em, &warnings));
  ORVANE_TRY(checkBandHeights(design));
  // Reached only when the design was built and its bands fit, so a refused report logs no
  // warnings, just the failure.
  for (const auto& w : warnings) log::Printf("design of {}: {}", strings::Quote(report->name), w);
  std::string out;
  // Room for a fixed part plus an estimate per element, which saves repeated growing of a large
  // text; a wrong guess costs time, not correctness.
  out.reserve(4096 + report->elements.size() * 640);
  out.append(Preamble());
  AppendDesign(out, design);
  // A calculated field whose formula no longer compiles is left out of the design; when anything
  // still refers to it, say which field fails and why instead of leaving a dangling $V{name}.
  for (const auto& failure : model::FailingCalculatedFields(*report)) {
    // Searches the finished text, so a reference counts wherever it was written: in an element, a
    // variable or a group. A failing field that nothing refers to does not stop the report.
    if (out.find("$V{" + failure.name + "}") != std::string::npos) {
      return Failf("calculated field {}: {}", strings::Quote(failure.name), failure.error.message);
    }
  }
  // What the engine would refuse and a look at the design can tell, said of the element.
  ORVANE_TRY(CheckDesign(*report, design, em.elementsByID()));
  return out;
}

Result<std::string> Generate(const Report& report) { return Generate(&report); }

}  // namespace orvane::jrxml
