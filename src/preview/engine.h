// Previews of the report being edited: its map services completed, compiled with the compile
// engine, then filled and exported to PDF by the report runtime's preview runner. Every failure
// is a Result with a category, never an error value.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/process.h"
#include "compile/engine.h"
#include "jasper/runtime.h"
#include "model/report.h"
#include "provider/provider.h"

namespace orvane::preview {

using provider::ConnectionConfig;

// The most rows a preview reads: of the fetched rows, and of a DuckDB query's (whose SQL limit is
// one more, so that the runner sees whether there were more).
inline constexpr int kPreviewRowLimit = 5000;

// The rows a preview's cap left out of its source.
struct RowCap {
  bool reached = false;     // the source had rows past the cap
  int64_t sourceRows = -1;  // the rows the source has for the query, when that is known
};

// What a preview whose rows stopped at the cap says beside its PDF ("" when they did not): the
// totals it prints cover only the rows it read.
std::string RowCapNotice(const RowCap& cap);

struct ParamValue {
  std::string type;
  std::string value;
  // A multiple selection's items; when set they travel as a JSON list instead of the text, so
  // an item may hold a comma.
  std::vector<std::string> values;
  template <class V>
  void Describe(V& v) {
    v("type", type);
    v("value", value);
    v("values", values, json::Omit);
  }
};

// A row of an in-program source: column name to a JSON scalar (dates as text).
using CollectionRow = std::map<std::string, json::Value>;

struct GeoServerCred {
  std::string baseUrl;
  std::string username;
  std::string password;
  template <class V>
  void Describe(V& v) {
    v("baseUrl", baseUrl);
    v("username", username);
    v("password", password);
  }
};
using WMSCred = GeoServerCred;
using ArcGISCred = GeoServerCred;
struct QGISCred {
  std::string baseUrl;
  std::string username;
  std::string password;
  std::string project;
  template <class V>
  void Describe(V& v) {
    v("baseUrl", baseUrl);
    v("username", username);
    v("password", password);
    v("project", project, json::Omit);
  }
};

struct Options {
  std::map<std::string, ParamValue> parameters;
  std::optional<ConnectionConfig> connection;  // password: the saved secret
  // The project folder: the report's sub-reports and resources (images, data) come from it.
  // Nothing is written there; the render compiles in a scratch folder of its own.
  std::string projectDir;
  std::map<std::string, GeoServerCred> geoserverAuth;
  std::map<std::string, QGISCred> qgisAuth;
  std::map<std::string, WMSCred> wmsAuth;
  std::map<std::string, ArcGISCred> arcgisAuth;
  std::optional<std::vector<CollectionRow>> collectionRows;
  // The other database connections the design reads (maps, datasets, sub-reports), by the key
  // its elements name them by; each with its saved secret.
  std::map<std::string, ConnectionConfig> connections;
  // Whether the collection rows stopped at the cap.
  RowCap rowCap;
  // Above 0: the most rows of the report's SQL query the runner fills (it tells when there were
  // more), as for a DuckDB source.
  int rowLimit = 0;
  // Renders of one key replace each other: a new one ends the one still running (its runner's
  // process group with it). Empty: the render stands alone.
  std::string runKey;
  // The PDF stays a file in the work folder (Result::pdfFile) for the window host to send from the
  // disk, instead of travelling in the result; the engine keeps the two latest.
  bool keepPdfFile = false;
};

// The compile engine's record: same keys, same text form.
using Error = compile::Error;

struct Result {
  bool ok = false;
  std::string pdf;  // bytes; Base64 in JSON
  // With Options::keepPdfFile: the PDF's file and size instead of the bytes, and the address the
  // window host serves it at (set by the caller that serves it); JSON "pdfUrl", "pdfBytes".
  std::string pdfFile;
  int64_t pdfBytes = 0;
  std::string pdfUrl;
  int64_t pageCount = 0;
  std::string jasperPath;
  std::optional<Error> error;
  int64_t durationMs = 0;
  // What the PDF does not show of the data (the row cap), for every caller to say.
  std::string notice;
  // Written by hand: the PDF goes out as Base64, or as its address.
  std::string JSON() const;
  // The PDF's bytes, read from its file when it was kept as one.
  std::string PdfBytes() const;
};

// The WMS request log's file name in the engine's logs folder.
inline constexpr std::string_view kWMSLogName = "orvane-wms-getmap.log";

class Engine {
 public:
  // logsDir: a private folder for the WMS request log (empty: no log).
  static orvane::Result<std::unique_ptr<Engine>> Make(std::optional<jasper::Runtime> runtime,
                                                      std::string logsDir);
  ~Engine();

  // No time limit: the render waits until the runner ends, or until it is ended (a newer render
  // of its key, EndRuns, Close).
  Result Render(const model::Report* report, const Options& options);
  // Ends every render still running; each answers "The preview was ended: <reason>".
  void EndRuns(const std::string& reason);
  // Ends every render ("the program is closing") and removes the work folder.
  Status Close();

  // Tests: sees each request just before the runner gets it.
  void SetRequestHook(std::function<void(const std::string&)> hook);

  std::string workDir() const;

 private:
  Engine() = default;
  // A render's compile folder is done with: the one finished before it is removed.
  void finishCompileFolder(const std::string& folder);

  mutable std::mutex mu_;
  std::string workDir_;
  std::string logsDir_;
  std::string lastCompileDir_;
  std::optional<jasper::Runtime> rt_;
  std::shared_ptr<compile::Engine> compiler_;
  std::function<void(const std::string&)> hook_;
  // The renders running now: their stop signals, by run key ("" for those without one).
  std::multimap<std::string, std::shared_ptr<process::StopSignal>> runs_;
  // The PDFs kept as files, oldest first.
  std::vector<std::string> keptPdfs_;
};

// Appends the captured "WMS GetMap URL:" lines, logins stripped from the addresses, to the log in
// logsDir (created 0600; a link in its place is refused). Nothing when none match.
void AppendWMSLog(const std::string& logsDir, const std::string& captured);

// Makes the project's resources (every top-level entry but its build files and "reports")
// reachable from a scratch compile folder, as links, so that the report finds its images and
// data files by the same relative paths as in the project. Entries that cannot be linked are
// left out.
void LinkProjectResources(const std::string& projectDir, const std::string& compileDir);

// Finds the runtime and makes the engine.
orvane::Result<std::unique_ptr<Engine>> NewEngine(std::string logsDir);

// The parameter values the runner gets: each report parameter with its defaults, then the
// supplied values over them. A parameter whose default is an expression is left out unless a
// value is supplied that is not empty, so the report engine works its default out.
std::map<std::string, ParamValue> CoerceParameters(const std::vector<model::Parameter>& params,
                                                   const std::map<std::string, ParamValue>& supplied);

// Whether the runner can reach the connection over JDBC with what it holds.
bool UsableOverJDBC(const ConnectionConfig& c);

// ---- data preparation and map service credentials

class ConnectionLookup {
 public:
  virtual ~ConnectionLookup() = default;
  virtual orvane::Result<ConnectionConfig> GetConnection(const std::string& id) const = 0;
};

// values: each parameter's text, or a multiple selection's items as a JSON list. sourceRows,
// when not null, is set to the rows the source has for the query where the source knows them.
using RowFetcher = std::function<orvane::Result<std::vector<CollectionRow>>(
    const std::string& connectionId, const std::string& sql,
    const std::map<std::string, json::Value>& values, int limit, int64_t* sourceRows)>;

struct PreparedPreview {
  std::optional<model::Report> report;
  std::optional<std::vector<CollectionRow>> rows;
  bool isolatedCompile = false;
  // The collection rows' cap, and the runner's limit for a query the runner reads itself.
  RowCap rowCap;
  int rowLimit = 0;
};

bool IsCollectionProvider(std::string_view provider);
std::string CollectionErrorLabel(std::string_view provider);

// The parameter values a query the program runs itself reads: those handed over (an empty one
// leaves a default to apply), then every other parameter's default, hidden ones included, with
// expression defaults worked out. Fails naming a parameter the query reads whose default is an
// expression of a form it cannot work out.
orvane::Result<std::map<std::string, json::Value>> DocumentQueryValues(
    const model::Report& report, const std::map<std::string, ParamValue>& values,
    std::string_view sql);

orvane::Result<PreparedPreview> PreparePreviewData(const model::Report* report,
                                                   const ConnectionConfig* connection,
                                                   const std::map<std::string, ParamValue>& values,
                                                   const RowFetcher& fetch);

// The report with " LIMIT <limit>" added to its query unless it already has one.
model::Report ReportWithDuckDBRowLimit(const model::Report& report, int limit);

std::map<std::string, GeoServerCred> CollectGeoServerAuth(const ConnectionLookup* lookup,
                                                          const model::Report* report);
std::map<std::string, QGISCred> CollectQGISAuth(const ConnectionLookup* lookup,
                                                const model::Report* report);
std::map<std::string, WMSCred> CollectWMSAuth(const ConnectionLookup* lookup,
                                              const model::Report* report);
std::map<std::string, ArcGISCred> CollectArcGISAuth(const ConnectionLookup* lookup,
                                                    const model::Report* report);

// The saved connections, other than each report's own, that the report and the sibling reports
// it runs read, by the key the writer names them by. Fails naming the element whose connection
// is no longer saved.
orvane::Result<std::map<std::string, ConnectionConfig>> CollectDataConnections(
    const ConnectionLookup* lookup, const model::Report* report, const std::string& projectDir);

// Fills blank service addresses (and QGIS projects) of the map elements from the credentials.
void CompleteMapServices(model::Report& report, const Options& options);

}  // namespace orvane::preview
