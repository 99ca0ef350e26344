#include <utility>

#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/element_connection.h"
#include "preview/engine.h"
#include "jaspersql/family.h"
#include "provider/duckdb/jdbc/runner.h"
#include "provider/qgis/project.h"
#include "storage/project_store.h"

namespace orvane::preview {

namespace {

std::string Canon(std::string_view provider) { return strings::ToLower(strings::TrimSpace(provider)); }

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
    // A multiple selection goes as its list: its joined text would split at every comma and
    // never be promoted to a collection comparison.
    std::map<std::string, json::Value> texts;
    for (const auto& [name, v] : values) {
      texts[name] = v.values.empty() ? json::Value(v.value) : json::Value(v.values);
    }
    // One row past the cap tells whether it left any out.
    int64_t sourceRows = -1;
    auto rows = fetch(connection->id, model::AuthoritativeSQL(*report), texts,
                      kPreviewRowLimit + 1, &sourceRows);
    if (!rows) return Failf("{} failed: {}", label, rows.error().message());
    if (rows->size() > static_cast<size_t>(kPreviewRowLimit)) {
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
      ORVANE_TRY(jaspersql::EnsureReadOnly(jaspersql::DuckDBMember(), sql));
    }
    // The query reads one row past the cap, which the runner holds the fill to and looks at.
    out.report = ReportWithDuckDBRowLimit(*report, kPreviewRowLimit + 1);
    out.rowLimit = kPreviewRowLimit;
    out.isolatedCompile = true;
  }
  return out;
}

model::Report ReportWithDuckDBRowLimit(const model::Report& report, int limit) {
  if (limit <= 0) return report;
  std::string sql = strings::TrimSpace(model::AuthoritativeSQL(report));
  if (sql.empty()) return report;
  std::string limited = provider::duckdb::WrapSQLLimit(sql, limit);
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
    if (auto order = storage::CollectCompileOrder(projectDir, report)) {
      for (const std::string& key : order->order) {
        if (auto s = storage::LoadSiblingReport(projectDir, key)) {
          siblings[key] = std::make_shared<const model::Report>(std::move(*s));
        }
      }
    }
  }
  std::vector<const model::Report*> reports{report};
  for (const auto& [_, s] : siblings) reports.push_back(s.get());
  for (const model::Report* r : reports) {
    model::Report seen = *r;
    model::SetSubreportTargets(seen, siblings);
    for (const auto& [_, e] : seen.elements) {
      auto other = model::ForeignConnection(seen, e);
      if (!other || out.contains(other->id)) continue;
      auto conn = lookup->GetConnection(other->id);
      if (!conn) return Fail(model::MissingConnectionMessage(seen, e, *other));
      out[other->id] = std::move(*conn);
    }
  }
  return out;
}

void CompleteMapServices(model::Report& report, const Options& options) {
  Complete(report, model::MapSourceGeoServer, options.geoserverAuth);
  Complete(report, model::MapSourceQGISServer, options.qgisAuth);
  Complete(report, model::MapSourceWMS, options.wmsAuth);
  Complete(report, model::MapSourceArcGIS, options.arcgisAuth);
}

}  // namespace orvane::preview
