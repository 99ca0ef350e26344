/*
 * Prepares a report for preview: the query's parameter values and rows, a row cap, map service
 * credentials, and the connections that elements use. PreparePreviewData branches on the
 * connection's provider. Collection providers get parameter values from DocumentQueryValues and
 * have their rows fetched here, DuckDB gets a read-only check and a limited query in a copy of the
 * report, and other providers get the report unchanged. DocumentQueryValues relies on
 * DefaultEvaluator, which works on the same map of known values as its caller. The map service
 * collectors write records keyed by connection id and name, the same two keys CompleteMapServices
 * looks up when it fills blank element fields.
 */
#include <re2/re2.h>

#include <set>
#include <utility>

#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/element_connection.h"
#include "model/parameters.h"
#include "model/preview_params.h"
#include "preview/engine.h"
#include "jaspersql/family.h"
#include "provider/duckdb/jdbc/runner.h"
#include "provider/qgis/project.h"
#include "storage/project_store.h"

namespace orvane::preview {

namespace {

// Providers are compared in this form, so " DuckDB " and "duckdb" select the same branch.
std::string Canon(std::string_view provider) { return strings::ToLower(strings::TrimSpace(provider)); }

// Spaces go first, because a slash followed by blanks would not be at the end of the text and
// would stay.
std::string BaseAddress(std::string_view host) {
  return strings::TrimRight(strings::TrimSpace(host), "/");
}

// One collector for the four map services; make builds the record from the connection.
template <class Cred, class Make>
std::map<std::string, Cred> Collect(const ConnectionLookup* lookup, const model::Report* report,
                                    std::string_view source, Make make) {
  std::map<std::string, Cred> out;
  if (lookup == nullptr || report == nullptr) return out;
  for (const auto& [_, e] : report->elements) {
    if (e.source != source) continue;
    std::string id = strings::TrimSpace(e.connectionId);
    // An element adds nothing when it has no connection id, when the lookup finds no connection,
    // or when the host is blank. None of these is an error here.
    if (id.empty()) continue;
    auto conn = lookup->GetConnection(id);
    if (!conn) continue;
    std::string base = BaseAddress(conn->host);
    if (base.empty()) continue;
    Cred cred = make(*conn, base);
    // The record is stored under the connection's name as well as its id, because Complete tries
    // the id first and then the name. When two connections share a name, the later element's
    // record holds the name, while the ids still keep the two apart.
    std::string key = strings::TrimSpace(conn->name);
    if (key.empty()) key = strings::TrimSpace(e.connectionName);
    if (!key.empty()) out[key] = cred;
    out[id] = cred;
  }
  return out;
}

template <class Cred>
void Complete(model::Report& report, std::string_view source, const std::map<std::string, Cred>& auth) {
  if (auth.empty()) return;
  for (auto& [_, e] : report.elements) {
    if (e.source != source) continue;
    auto it = auth.find(e.connectionId);
    if (it == auth.end()) it = auth.find(e.connectionName);
    if (it == auth.end()) continue;
    std::string base = BaseAddress(it->second.baseUrl);
    // Only a blank address is filled, so one written on the element itself wins over the
    // connection's.
    if (strings::TrimSpace(e.serviceUrl).empty() && !base.empty()) e.serviceUrl = base;
    // The branch is compiled for QGISCred alone, so the other records need no project member.
    if constexpr (std::is_same_v<Cred, QGISCred>) {
      std::string project = strings::TrimSpace(it->second.project);
      if (strings::TrimSpace(e.qgisProject).empty() && !project.empty()) e.qgisProject = project;
    }
  }
}

// The WMS and ArcGIS collectors also use this, so their records must stay constructible from a
// GeoServerCred.
GeoServerCred Plain(const ConnectionConfig& c, const std::string& base) {
  return GeoServerCred{base, c.username, c.password};
}

// The pieces of an expression joined by "+" outside quotes and brackets.
std::vector<std::string> TopLevelTerms(std::string_view expr) {
  // "a+b" + $P{x} gives two terms, because the first plus sign is inside quotes. Only "+" splits:
  // 5 - 3 stays one term, which then matches none of the forms Term knows and is refused.
  std::vector<std::string> out;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < expr.size(); ++i) {
    const char c = expr[i];
    if (quoted) {
      // The character after a backslash is skipped, so an escaped quote does not end the text.
      if (c == '\\') ++i;
      else if (c == '"') quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' || c == '{') {
      ++depth;
    } else if (c == ')' || c == '}') {
      --depth;
    } else if (c == '+' && depth == 0) {
      out.push_back(strings::TrimSpace(expr.substr(start, i - start)));
      start = i + 1;
    }
  }
  // The last term is pushed even when it is empty. An empty expression or a trailing "+" therefore
  // yields an empty term, which Term refuses.
  out.push_back(strings::TrimSpace(expr.substr(start)));
  return out;
}

// One Java string literal as a whole, its escapes read.
std::optional<std::string> StringLiteral(std::string_view t) {
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    char c = t[i];
    // A bare quote inside means the term is not one single literal.
    if (c == '"') return std::nullopt;
    if (c == '\\') {
      // Here the backslash would escape the closing quote, which leaves the literal without an
      // end.
      if (i + 2 >= t.size()) return std::nullopt;
      c = t[++i];
      static const std::map<char, char> kEscapes = {{'n', '\n'}, {'t', '\t'}, {'r', '\r'},
                                                    {'"', '"'},   {'\'', '\''}, {'\\', '\\'}};
      auto it = kEscapes.find(c);
      // Other escapes, such as unicode or octal ones, make the whole literal unreadable rather
      // than yielding a wrong text.
      if (it == kEscapes.end()) return std::nullopt;
      c = it->second;
    }
    out += c;
  }
  return out;
}

// Works out the default expressions the report engine would, for the forms a default is
// written in: texts, numbers, truth values, other parameters ($P{name}), "+" between them,
// the current moment, and the wrappers that build a value of a class from one of those.
class DefaultEvaluator {
 public:
  // Holds a reference to the caller's map, not a copy: results are written into it, and it must
  // outlive the evaluator. Parameters are keyed by trimmed name.
  DefaultEvaluator(const std::vector<model::Parameter>& params, model::PreviewValues& known)
      : known_(known) {
    for (const auto& p : params) params_[strings::TrimSpace(p.name)] = model::NormalizeParameter(p);
  }

  // The parameter's value once its default is worked out; nothing when it cannot be.
  std::optional<model::PreviewValue> Value(const std::string& name) {
    // A value already known wins, whether it was supplied, merged from a plain default or worked
    // out earlier.
    if (auto it = known_.find(name); it != known_.end()) return it->second;
    auto p = params_.find(name);
    // A name still in busy_ is being worked out further up the call chain. If the default of A
    // reads B and that of B reads A, the second request for A gives nothing, so both fail instead
    // of recursing forever.
    if (p == params_.end() || !busy_.insert(name).second) return std::nullopt;
    std::optional<model::PreviewValue> v = Default(p->second);
    busy_.erase(name);
    // Only successes are stored. A parameter that failed stays absent from the map, and
    // DocumentQueryValues tests for that.
    if (v) known_[name] = *v;
    return v;
  }

 private:
  std::optional<model::PreviewValue> Default(const model::Parameter& p) {
    if (model::DefaultIsNow(p)) return model::CurrentTimeValue(p);
    if (model::IsMultiple(p)) {
      std::vector<std::string> items;
      for (const std::string& d : model::EffectiveDefaults(p)) {
        if (!model::IsExpressionDefault(d)) {
          items.push_back(d);
          continue;
        }
        auto item = Expression(d, 0);
        // One entry that cannot be worked out fails the whole list, so the query never runs on a
        // shortened selection.
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
      }
      return items;
    }
    auto text = Expression(strings::TrimSpace(p.defaultValue), 0);
    if (!text) return std::nullopt;
    return *text;
  }

  // A piece of an expression: its text, and whether Java reads it as a String (a "+" then
  // joins texts; between two numbers it would add them, which is left to the engine).
  struct Piece {
    std::string text;
    bool isText = false;
  };

  std::optional<std::string> Expression(std::string_view expr, int depth) {
    auto piece = Joined(expr, depth);
    if (!piece) return std::nullopt;
    return piece->text;
  }

  std::optional<Piece> Joined(std::string_view expr, int depth) {
    // Depth grows with brackets and wrappers, which bounds the recursion on nested input.
    // References to other parameters start again at zero and are bounded by busy_ instead.
    if (depth > 16) return std::nullopt;
    const std::vector<std::string> terms = TopLevelTerms(expr);
    Piece out;
    for (size_t i = 0; i < terms.size(); ++i) {
      auto v = Term(terms[i], depth);
      if (!v) return std::nullopt;
      // Checking the second term is enough, since once one of the first two is a text, every later
      // "+" joins texts. So "a" + 1 + 2 gives a12 as in Java, while 1 + 2 + "a" is refused,
      // because Java would add the numbers first and give 3a.
      if (i == 1 && !out.isText && !v->isText) return std::nullopt;
      out.isText = out.isText || v->isText;
      out.text += v->text;
    }
    return out;
  }

  std::optional<Piece> Term(const std::string& t, int depth) {
    if (t.empty()) return std::nullopt;
    if (auto s = StringLiteral(t)) return Piece{*s, true};
    static const RE2 kParam(R"(\$P\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*\})");
    static const RE2 kNumber(R"(([-+]?[0-9]+(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?)[lLdDfF]?)");
    static const RE2 kTruth(R"((?:(?:java\.lang\.)?Boolean\.)?(TRUE|FALSE|true|false))");
    // new X(inner), X.valueOf(inner) and the like, for the classes a parameter is of.
    static const RE2 kWrapped(
        R"((?:new\s+)?(?:java\.(?:lang|math|sql|util)\.)?)"
        R"((String|Integer|Long|Short|Double|Float|BigDecimal|BigInteger|Boolean|Date|Timestamp))"
        R"((?:\.valueOf|\.parse[A-Za-z]*)?\s*\((.+)\))");
    std::string name, inner;
    if (RE2::FullMatch(t, kParam, &name)) {
      // Goes back through Value, so a referenced parameter is worked out on demand and the order
      // in which parameters are declared does not matter.
      auto v = Value(name);
      if (!v) return std::nullopt;
      auto p = params_.find(name);
      // The declared type decides, not the stored form: a number held as a string still counts as
      // a number, so a "+" between two such parameters is refused rather than joined.
      const bool text = p != params_.end() && !model::IsMultiple(p->second) &&
                        model::Normalized(model::ParamType{p->second.type}) == model::ParamText;
      if (const auto* s = std::get_if<std::string>(&*v)) return Piece{*s, text};
      json::Value j = model::PreviewValueJSON(*v);
      if (j.is_string()) return Piece{j.get<std::string>(), text};
      if (j.is_number() || j.is_boolean()) return Piece{j.dump(), text};
      // Lists, nulls and objects have no single text to join.
      return std::nullopt;
    }
    // The capture leaves out the Java type suffix, so 10L becomes 10 and 2.5f becomes 2.5.
    if (RE2::FullMatch(t, kNumber, &inner)) return Piece{inner, false};
    if (RE2::FullMatch(t, kTruth, &inner)) return Piece{strings::ToLower(inner), false};
    if (t.front() == '(' && t.back() == ')') {
      return Joined(std::string_view(t).substr(1, t.size() - 2), depth + 1);
    }
    std::string cls;
    if (RE2::FullMatch(t, kWrapped, &cls, &inner)) {
      auto v = Joined(inner, depth + 1);
      if (!v) return std::nullopt;
      // The wrapper's class replaces the type of what is inside. String.valueOf(4) + 1 therefore
      // gives 41, while Integer.valueOf("4") + 1 is refused as a sum of numbers.
      v->isText = cls == "String";
      return v;
    }
    return std::nullopt;
  }

  std::map<std::string, model::Parameter> params_;
  model::PreviewValues& known_;
  // Names whose defaults are being worked out at this moment, removed again as each one finishes.
  std::set<std::string> busy_;
};

// Whether the query text reads the parameter, as a value or in a collection clause.
bool QueryReads(std::string_view sql, const std::string& name) {
  for (const std::string& n : model::ParametersRead(sql)) {
    if (strings::TrimSpace(n) == name) return true;
  }
  // Matches both $X{IN, city, p} and $X{NOTIN, city, p}. The name is quoted so that its characters
  // are not read as pattern syntax, and the closing brace keeps p from matching a longer name such
  // as p2. The case-insensitive flag covers the name too.
  const RE2 clause("(?i)\\$X\\{\\s*(?:NOT)?IN\\s*,[^,}]+,\\s*" + RE2::QuoteMeta(name) + "\\s*\\}");
  return RE2::PartialMatch(sql, clause);
}

}  // namespace

orvane::Result<std::map<std::string, json::Value>> DocumentQueryValues(
    const model::Report& report, const std::map<std::string, ParamValue>& values,
    std::string_view sql) {
  // Trimmed names of the parameters that have a default. The set decides whether an empty value is
  // dropped, whether a null is kept out, and which parameters are evaluated.
  std::set<std::string> withDefault;
  for (const auto& raw : report.parameters) {
    const model::Parameter p = model::NormalizeParameter(raw);
    if (!model::EffectiveDefaults(p).empty()) withDefault.insert(strings::TrimSpace(p.name));
  }
  // A multiple selection goes as its list: its joined text would split at every comma and
  // never be promoted to a collection comparison. An empty value leaves the default to apply,
  // as the report engine does.
  model::PreviewValues supplied;
  for (const auto& [name, v] : values) {
    if (!v.values.empty()) {
      supplied[name] = v.values;
    } else if (!v.value.empty() || !withDefault.contains(strings::TrimSpace(name))) {
      // An empty value is passed on as empty text only when there is no default to fall back on.
      supplied[name] = v.value;
    }
  }
  model::PreviewValues known = model::MergePreviewDefaults(report.parameters, supplied);
  // A parameter without a default is null, as the report engine fills it, not an empty text.
  std::erase_if(known, [&](const auto& entry) {
    return !supplied.contains(entry.first) && !withDefault.contains(entry.first);
  });
  // Shares known, so working out one default also stores the values of the parameters it reads,
  // and the loop then skips those.
  DefaultEvaluator evaluate(report.parameters, known);
  for (const auto& raw : report.parameters) {
    const std::string name = strings::TrimSpace(raw.name);
    if (name.empty() || known.contains(name) || !withDefault.contains(name)) continue;
    // The evaluation runs first, so a value that can be worked out is sent even if the query does
    // not read it. A failure matters only when the query does read the parameter; otherwise it is
    // simply left out of the result.
    if (!evaluate.Value(name) && QueryReads(sql, name)) {
      return Failf("the default of parameter \"{}\" is an expression this preview cannot work "
                   "out for the document query; give the parameter a value or a plain default",
                   name);
    }
  }
  std::map<std::string, json::Value> out;
  for (const auto& [name, v] : known) out[name] = model::PreviewValueJSON(v);
  return out;
}

// Decides whether PreparePreviewData fetches the rows itself. A provider added here also needs an
// entry in CollectionErrorLabel, or its errors will start with the plain "Query".
bool IsCollectionProvider(std::string_view provider) {
  static const char* const kIds[] = {"csv",      "xml",      "json",      "excel",
                                     "arcgis",   "bigquery", "cassandra", "geoserver"};
  std::string id = Canon(provider);
  for (const char* k : kIds) {
    if (id == k) return true;
  }
  return false;
}

std::string CollectionErrorLabel(std::string_view provider) {
  static const std::map<std::string, std::string> kLabels = {
      {"csv", "CSV"},           {"xml", "XML"},           {"json", "JSON"},
      {"excel", "Excel"},       {"arcgis", "ArcGIS query"}, {"bigquery", "BigQuery"},
      {"cassandra", "Cassandra CQL"}, {"geoserver", "GeoServer WFS"}};
  auto it = kLabels.find(Canon(provider));
  return it == kLabels.end() ? "Query" : it->second;
}

// Without a report the result is empty, and without a connection it holds just a copy of the
// report. Neither case is an error.
orvane::Result<PreparedPreview> PreparePreviewData(const model::Report* report,
                                                   const ConnectionConfig* connection,
                                                   const std::map<std::string, ParamValue>& values,
                                                   const RowFetcher& fetch) {
  PreparedPreview out;
  if (report == nullptr) return out;
  out.report = *report;
  if (connection == nullptr) return out;
  if (IsCollectionProvider(connection->provider)) {
    std::string label = CollectionErrorLabel(connection->provider);
    if (!fetch) return Failf("{} failed: collection fetch is not available", label);
    // The same text is used to work out the values and to fetch the rows, so the check for
    // unreadable defaults judges the query that really runs.
    const std::string sql = model::AuthoritativeSQL(*report);
    auto texts = DocumentQueryValues(*report, values, sql);
    if (!texts) return Failf("{} failed: {}", label, texts.error().message());
    // One row past the cap tells whether it left any out.
    int64_t sourceRows = -1;
    // sourceRows stays at -1 unless the fetcher sets it, and that value is passed on in the row
    // cap.
    auto rows = fetch(connection->id, sql, *texts, kPreviewRowLimit + 1, &sourceRows);
    if (!rows) return Failf("{} failed: {}", label, rows.error().message());
    if (rows->size() > static_cast<size_t>(kPreviewRowLimit)) {
      // Drops the extra row. A result of exactly kPreviewRowLimit rows does not come this way and
      // carries no cap.
      rows->resize(kPreviewRowLimit);
      out.rowCap = RowCap{true, sourceRows};
    }
    out.rows = std::move(*rows);
    return out;
  }
  if (Canon(connection->provider) == "duckdb") {
    // The report's own query must only read; the engine's locks hold too, but nothing that
    // writes should reach it.
    std::string sql = model::AuthoritativeSQL(*report);
    if (!strings::TrimSpace(sql).empty()) {
      // Checks the report's own text before the limit is wrapped around it, and returns the error
      // without preparing anything further. A blank query has nothing to check.
      ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::DuckDBMember(), sql));
    }
    // The query reads one row past the cap, which the runner holds the fill to and looks at.
    out.report = ReportWithDuckDBRowLimit(*report, kPreviewRowLimit + 1);
    // The cap itself, one less than the limit written into the query, so a full result can be told
    // from a cut one.
    out.rowLimit = kPreviewRowLimit;
    out.isolatedCompile = true;
  }
  return out;
}

model::Report ReportWithDuckDBRowLimit(const model::Report& report, int limit) {
  // The report comes back unchanged when the limit is not positive, when the query is blank, or
  // when wrapping leaves the text as it was.
  if (limit <= 0) return report;
  std::string sql = strings::TrimSpace(model::AuthoritativeSQL(report));
  if (sql.empty()) return report;
  std::string limited = provider::duckdb::WrapSQLLimit(sql, limit);
  if (limited == sql) return report;
  model::Report copy = report;
  // The mode and all three query texts are set together, so the limit holds whichever of them is
  // read later. The caller's report is not touched, as the changes go into a copy.
  copy.query.mode = std::string(model::QueryModeSQL);
  copy.query.manualSql = limited;
  copy.query.generatedSql = limited;
  copy.queryString = limited;
  return copy;
}

std::map<std::string, GeoServerCred> CollectGeoServerAuth(const ConnectionLookup* lookup,
                                                          const model::Report* report) {
  return Collect<GeoServerCred>(lookup, report, model::MapSourceGeoServer, Plain);
}

std::map<std::string, QGISCred> CollectQGISAuth(const ConnectionLookup* lookup,
                                                const model::Report* report) {
  return Collect<QGISCred>(lookup, report, model::MapSourceQGISServer,
                           [](const ConnectionConfig& c, const std::string& base) {
                             // Unlike the other services, the record also carries a default
                             // project, which Complete copies to elements that name none.
                             return QGISCred{base, c.username, c.password,
                                             provider::qgis::DefaultProject(c)};
                           });
}

std::map<std::string, WMSCred> CollectWMSAuth(const ConnectionLookup* lookup,
                                              const model::Report* report) {
  return Collect<WMSCred>(lookup, report, model::MapSourceWMS, Plain);
}

std::map<std::string, ArcGISCred> CollectArcGISAuth(const ConnectionLookup* lookup,
                                                    const model::Report* report) {
  return Collect<ArcGISCred>(lookup, report, model::MapSourceArcGIS, Plain);
}

orvane::Result<std::map<std::string, ConnectionConfig>> CollectDataConnections(
    const ConnectionLookup* lookup, const model::Report* report, const std::string& projectDir) {
  std::map<std::string, ConnectionConfig> out;
  if (lookup == nullptr || report == nullptr) return out;
  // The sibling reports the compile runs, each seeing the others as it does there.
  std::map<std::string, std::shared_ptr<const model::Report>> siblings;
  if (!strings::TrimSpace(projectDir).empty()) {
    // A compile order or sibling that cannot be loaded is passed over here, and its elements then
    // add no connections.
    if (auto order = storage::CollectCompileOrder(projectDir, report)) {
      for (const std::string& key : order->order) {
        if (auto s = storage::LoadSiblingReport(projectDir, key)) {
          siblings[key] = std::make_shared<const model::Report>(std::move(*s));
        }
      }
    }
  }
  std::vector<const model::Report*> reports{report};
  // These are plain pointers into siblings, which owns the reports, so the map must outlive the
  // list and keep its entries during the loop below.
  for (const auto& [_, s] : siblings) reports.push_back(s.get());
  for (const model::Report* r : reports) {
    // SetSubreportTargets changes the report it is given, so it works on a copy; the caller's
    // report and the shared siblings stay as they are.
    model::Report seen = *r;
    model::SetSubreportTargets(seen, siblings);
    for (const auto& [_, e] : seen.elements) {
      auto other = model::ForeignConnection(seen, e);
      // Skips elements without a connection of their own, and looks up a connection shared by
      // several elements or reports only once.
      if (!other || out.contains(other->id)) continue;
      auto conn = lookup->GetConnection(other->id);
      // One missing connection fails the whole collection, with a message that names the report
      // and element at hand.
      if (!conn) return Fail(model::MissingConnectionMessage(seen, e, *other));
      out[other->id] = std::move(*conn);
    }
  }
  return out;
}

// Changes the report in place. Each pass touches only elements of its own source and fills only
// blank fields, so running it again changes nothing more.
void CompleteMapServices(model::Report& report, const Options& options) {
  Complete(report, model::MapSourceGeoServer, options.geoserverAuth);
  Complete(report, model::MapSourceQGISServer, options.qgisAuth);
  Complete(report, model::MapSourceWMS, options.wmsAuth);
  Complete(report, model::MapSourceArcGIS, options.arcgisAuth);
}

}  // namespace orvane::preview
