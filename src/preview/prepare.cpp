#include <utility>

#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "preview/engine.h"

namespace orvane::preview {

namespace {

std::string Canon(std::string_view provider) { return strings::ToLower(strings::TrimSpace(provider)); }

std::string BaseAddress(std::string_view host) {
  return strings::TrimRight(strings::TrimSpace(host), "/");
}

// A bare QGIS project file name, or empty.
std::string QGISProjectName(std::string_view raw) {
  std::string name = strings::TrimSpace(raw);
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string lower = strings::ToLower(name);
  if (name.empty() || name.starts_with(".") || strings::ContainsAny(name, ":*?\"<>|") ||
      !(lower.ends_with(".qgs") || lower.ends_with(".qgz")) || name.size() <= 4) {
    return "";
  }
  return name;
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
    if (id.empty()) continue;
    auto conn = lookup->GetConnection(id);
    if (!conn) continue;
    std::string base = BaseAddress(conn->host);
    if (base.empty()) continue;
    Cred cred = make(*conn, base);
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
    if (strings::TrimSpace(e.serviceUrl).empty() && !base.empty()) e.serviceUrl = base;
    if constexpr (std::is_same_v<Cred, QGISCred>) {
      std::string project = strings::TrimSpace(it->second.project);
      if (strings::TrimSpace(e.qgisProject).empty() && !project.empty()) e.qgisProject = project;
    }
  }
}

GeoServerCred Plain(const ConnectionConfig& c, const std::string& base) {
  return GeoServerCred{base, c.username, c.password};
}

}  // namespace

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
    std::map<std::string, std::string> texts;
    for (const auto& [name, v] : values) texts[name] = v.value;
    auto rows = fetch(connection->id, model::AuthoritativeSQL(*report), texts, kPreviewRowLimit);
    if (!rows) return Failf("{} failed: {}", label, rows.error().message());
    out.rows = std::move(*rows);
    return out;
  }
  if (Canon(connection->provider) == "duckdb") {
    out.report = ReportWithDuckDBRowLimit(*report, kPreviewRowLimit);
    out.isolatedCompile = true;
  }
  return out;
}

model::Report ReportWithDuckDBRowLimit(const model::Report& report, int limit) {
  if (limit <= 0) return report;
  std::string sql = strings::TrimSpace(model::AuthoritativeSQL(report));
  if (sql.empty()) return report;
  // Comments removed: "--" to the line end and "/* */".
  std::string bare;
  for (size_t i = 0; i < sql.size(); ++i) {
    if (sql.compare(i, 2, "--") == 0) {
      while (i < sql.size() && sql[i] != '\n') ++i;
      bare += ' ';
    } else if (sql.compare(i, 2, "/*") == 0) {
      size_t end = sql.find("*/", i + 2);
      i = end == std::string::npos ? sql.size() : end + 1;
      bare += ' ';
    } else {
      bare += sql[i];
    }
  }
  std::string upper = strings::ToUpper(strings::TrimSpace(bare));
  std::string limited = sql;
  if (!strings::Contains(upper, " LIMIT ") && !upper.ends_with("LIMIT")) {
    limited = strings::TrimSpace(strings::TrimRight(sql, "; \t\r\n")) + " LIMIT " + std::to_string(limit);
  }
  if (limited == sql) return report;
  model::Report copy = report;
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
                             auto it = c.options.find("defaultProject");
                             return QGISCred{base, c.username, c.password,
                                             QGISProjectName(it == c.options.end() ? "" : it->second)};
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

void CompleteMapServices(model::Report& report, const Options& options) {
  Complete(report, model::MapSourceGeoServer, options.geoserverAuth);
  Complete(report, model::MapSourceQGISServer, options.qgisAuth);
  Complete(report, model::MapSourceWMS, options.wmsAuth);
  Complete(report, model::MapSourceArcGIS, options.arcgisAuth);
}

}  // namespace orvane::preview
