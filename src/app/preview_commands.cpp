// Preview of the live report, and the preparation that makes the live report ready for saving,
// compiling and previewing: its map elements and data source completed from the saved
// connections, and the saved connection it runs against. The preparation changes the live
// report in place, without an undo step and without touching the dirty flag.
#include <utility>

#include "app/app.h"
#include "app/assets.h"
#include "app/bindings.h"
#include "base/strings.h"
#include "data/service.h"
#include "model/element_connection.h"
#include "model/maps.h"
#include "model/preview_params.h"
#include "provider/bigquery/options.h"
#include "provider/cassandra/astra.h"
#include "provider/duckdb/files.h"
#include "provider/qgis/project.h"

namespace orvane::app {
namespace {

std::string Canon(std::string_view text) { return strings::ToLower(strings::TrimSpace(text)); }

// The saved connections as the preview's credential collectors read them.
class SavedConnections final : public preview::ConnectionLookup {
 public:
  explicit SavedConnections(const data::Service& service) : service_(service) {}
  Result<provider::ConnectionConfig> GetConnection(const std::string& id) const override {
    return service_.GetConnection(id);
  }

 private:
  const data::Service& service_;
};

// One map source completed from its saved connections; extra is the QGIS project or the WMS
// version where the source has one.
template <class Extra>
model::MapConnectionLookup LookupOf(const data::Service& service, Extra extra) {
  return [&service, extra](std::string_view id) {
    model::MapConnectionInfo info;
    auto c = service.GetConnection(std::string(id));
    if (!c) return info;
    info.found = true;
    info.name = c->name;
    info.baseUrl = c->host;
    info.extra = extra(*c);
    return info;
  };
}

void EnrichMaps(model::Report& report, const data::Service& service) {
  auto none = [](const provider::ConnectionConfig&) { return std::string(); };
  model::EnrichGeoServerMaps(&report, LookupOf(service, none));
  model::EnrichQGISMaps(&report, LookupOf(service, [](const provider::ConnectionConfig& c) {
                          return provider::qgis::DefaultProject(c);
                        }));
  model::EnrichWMSMaps(&report, LookupOf(service, [](const provider::ConnectionConfig& c) {
                         return provider::Option(c, "wmsVersion");
                       }));
  model::EnrichArcGISMaps(&report, LookupOf(service, none));
}

// The datasets and maps on other saved connections take those connections' names.
void RecordConnectionNames(model::Report& report, const data::Service& service) {
  model::RecordConnectionNames(report, [&service](std::string_view id) {
    return service.SavedConnectionName(std::string(id));
  });
}

// The data source of a Cassandra, BigQuery or DuckDB report completed from its connection.
void EnrichDataSource(model::Report& report, const data::Service& service,
                      std::string_view source) {
  const std::string id = ReportConnectionID(&report);
  if (id.empty()) return;
  auto c = service.GetConnection(id);
  if (!c) return;
  if (Canon(c->provider) != source && Canon(report.dataSource.provider) != source) return;
  model::DataSource& ds = report.dataSource;
  ds.provider = std::string(source);
  ds.connectionId = id;
  if (report.query.connectionId.empty()) report.query.connectionId = id;
  if (std::string name = strings::TrimSpace(c->name); !name.empty()) ds.connectionName = name;
  if (source == "cassandra") {
    if (provider::cassandra::IsAstra(*c)) {
      ds.connectionMethod = "astra";
    } else {
      std::string method = strings::TrimSpace(provider::Option(*c, "connectionMethod"));
      ds.connectionMethod = method.empty() ? "standard" : method;
    }
    if (std::string db = strings::TrimSpace(c->database); !db.empty()) ds.keyspace = db;
    if (std::string host = strings::TrimSpace(c->host); !host.empty()) ds.host = host;
  } else if (source == "bigquery") {
    if (std::string project = provider::bigquery::ProjectID(*c); !project.empty()) {
      ds.project = project;
    }
    if (std::string dataset = strings::TrimSpace(provider::Option(*c, "defaultDataset")); !dataset.empty()) {
      ds.dataset = dataset;
    }
  } else if (source == "duckdb") {
    ds.connectionMethod = provider::duckdb::ConnectionMode(*c);
    if (ds.connectionMethod == "files") {
      std::vector<std::string> files = provider::duckdb::LogicalFileNames(*c);
      if (!files.empty()) ds.files = strings::Join(files, ",");
    }
  }
}

void EnrichDataSources(model::Report& report, const data::Service& service) {
  for (std::string_view source : {"cassandra", "bigquery", "duckdb"}) {
    EnrichDataSource(report, service, source);
  }
}

// The preview values as the data service takes them: name to value text (a multiple
// selection's items as a list).
model::PreviewValues ValueTexts(const std::map<std::string, preview::ParamValue>& values) {
  model::PreviewValues out;
  for (const auto& [name, v] : values) {
    if (v.values.empty()) {
      out[name] = v.value;
    } else {
      out[name] = v.values;
    }
  }
  return out;
}

preview::Result EarlyFailure(std::string category, std::string message) {
  preview::Result r;
  r.error = preview::Error{};
  r.error->category = std::move(category);
  r.error->message = std::move(message);
  return r;
}

}  // namespace

std::string ReportConnectionID(const model::Report* report) {
  return report == nullptr ? "" : model::ReportConnectionID(*report);
}

data::ResolvedConnection App::executionConnection(const model::Report& report) {
  auto service = dataService();
  if (!service) return {};
  service->SetFileRoot(strings::TrimSpace(design_.Path()));
  const data::ExecutionRef ref = data::ReportExecutionRef(&report);
  data::ResolvedConnection resolved =
      data::ResolveSavedConnection(service.get(), ref.id, ref.name, ref.provider, ref.method);
  if (resolved.status != data::ResolveByID && resolved.status != data::ResolveByName) {
    resolved.config = {};
  }
  return resolved;
}

void App::enrichForExport(model::Report& report) {
  auto service = dataService();
  if (!service) return;
  EnrichMaps(report, *service);
  EnrichDataSources(report, *service);
  RecordConnectionNames(report, *service);
}

void App::prepareReportForSave(model::Report& report) {
  auto service = dataService();
  if (!service) return;
  service->BindReportConnection(&report, ReportConnectionID(&report));
  EnrichMaps(report, *service);
  EnrichDataSources(report, *service);
  RecordConnectionNames(report, *service);
}

void App::enrichCassandraDataSource(model::Report& report) {
  if (auto service = dataService()) EnrichDataSource(report, *service, "cassandra");
}

void App::syncSQLiteExpressionFields(model::Report& report,
                                     const std::map<std::string, preview::ParamValue>& values) {
  auto service = dataService();
  if (!service) return;
  data::ResolvedConnection resolved = executionConnection(report);
  if (resolved.status != data::ResolveByID && resolved.status != data::ResolveByName) return;
  service->SyncSQLiteExpressionFields(report, resolved.config, ValueTexts(values));
}

// The one report being edited: each preview of it replaces the one still running.
constexpr std::string_view kLiveReportRun = "live report";

void App::endPreviews(const std::string& reason) {
  std::shared_ptr<preview::Engine> engine;
  {
    std::lock_guard<std::mutex> lock(startMu_);
    engine = preview_;
  }
  if (engine) engine->EndRuns(reason);
}

preview::Result App::PreviewReport(std::map<std::string, preview::ParamValue> values) {
  std::shared_ptr<preview::Engine> engine;
  {
    std::lock_guard<std::mutex> lock(startMu_);
    engine = preview_;
  }
  if (!engine) {
    Result<jasper::Runtime> runtime = locateRuntime();
    if (!runtime) return EarlyFailure("runtime", runtime.error().message());
    const std::string config = ConfigDir();
    auto made = preview::Engine::Make(*runtime, config.empty() ? "" : config + "/logs");
    if (!made) return EarlyFailure("runtime", made.error().message());
    std::lock_guard<std::mutex> lock(startMu_);
    if (!preview_) preview_ = std::move(*made);
    engine = preview_;
  }

  auto service = dataService();
  preview::Options options;
  options.parameters = values;
  options.runKey = std::string(kLiveReportRun);
  model::Report prepared;
  {
    Lock lock(design_.Mutex());
    model::Report& live = design_.MutableReport();
    enrichForExport(live);
    options.projectDir = design_.Path();
    data::ResolvedConnection resolved = executionConnection(live);
    // A connection only resolves through a data service; the service is checked before use
    // all the same.
    if (service &&
        (resolved.status == data::ResolveByID || resolved.status == data::ResolveByName)) {
      service->SyncSQLiteExpressionFields(live, resolved.config, ValueTexts(values));
      preview::RowFetcher fetch = [service](const std::string& id, const std::string& sql,
                                            const std::map<std::string, json::Value>& params,
                                            int limit, int64_t* sourceRows) {
        return service->FetchCollectionRows(id, sql, params, limit, sourceRows);
      };
      auto data = preview::PreparePreviewData(&live, &resolved.config, values, fetch);
      if (!data) return EarlyFailure("sql", data.error().message());
      prepared = data->report ? std::move(*data->report) : live;
      options.collectionRows = std::move(data->rows);
      options.rowCap = data->rowCap;
      options.rowLimit = data->rowLimit;
      if (data->isolatedCompile) options.projectDir.clear();
      options.connection = std::move(resolved.config);
    } else if (!resolved.failure.empty()) {
      return EarlyFailure("sql", resolved.failure);
    } else if (resolved.status == data::ResolveUnavailable ||
               resolved.status == data::ResolveAmbiguous) {
      return EarlyFailure("sql", data::UnavailableConnectionMessage(
                                     live.dataSource.connectionName, ReportConnectionID(&live),
                                     resolved.status == data::ResolveAmbiguous));
    } else {
      prepared = live;
    }
    if (service) {
      SavedConnections lookup(*service);
      options.geoserverAuth = preview::CollectGeoServerAuth(&lookup, &live);
      options.qgisAuth = preview::CollectQGISAuth(&lookup, &live);
      options.wmsAuth = preview::CollectWMSAuth(&lookup, &live);
      options.arcgisAuth = preview::CollectArcGISAuth(&lookup, &live);
      auto connections = preview::CollectDataConnections(&lookup, &prepared, options.projectDir);
      if (!connections) return EarlyFailure("sql", connections.error().message());
      options.connections = std::move(*connections);
    }
  }
  // The PDF goes to the page from its file, sent by the window host as the page reads it.
  options.keepPdfFile = true;
  // Rendering runs the report runtime for seconds: it works on its own copy, so editing goes
  // on meanwhile.
  preview::Result r = engine->Render(&prepared, options);
  if (!r.pdfFile.empty()) r.pdfUrl = ServePreviewPdf(r.pdfFile);
  return r;
}

namespace {
void BindPreviewCommands(BindingTable& t) {
  t.Bind("PreviewReport", &App::PreviewReport, {"params"});
}
const Registrar previewCommands(BindPreviewCommands);
}  // namespace

}  // namespace orvane::app
