// Keeping a report's data source in step with the saved connection it is bound to.

#include "base/paths.h"
#include "base/strings.h"
#include "data/internal.h"
#include "data/service.h"
#include "provider/cassandra/astra.h"
#include "provider/csv/delimiter.h"
#include "provider/duckdb/files.h"
#include "provider/json/options.h"
#include "storage/file_locations.h"

namespace orvane::data {
namespace {

using Exts = std::vector<std::string_view>;

// The union of the extensions that the branches of bindResourceFile accept. An extension added to
// a branch must be added here too, or its file would stay on the data source after a switch to
// another connection.
const Exts& OwnedDataExts() {
  static const Exts exts = {".sqlite", ".db",   ".gpkg", ".duckdb", ".csv",
                            ".tsv",    ".txt",  ".json", ".xlsx",   ".xml"};
  return exts;
}

std::string Canon(std::string_view provider) {
  return strings::ToLower(strings::TrimSpace(provider));
}

// The connection method a binding or a name lookup compares; "" for providers without one
// unless keepOption asks for their option connectionMethod.
std::string MethodOf(const ConnectionConfig& config, bool keepOption) {
  // DuckDB answers with its own mode before the option is read. Cassandra gives "astra" for an
  // Astra configuration, whatever the option says, and "standard" when the option is blank. For
  // other providers an option "x" gives "x" with keepOption and "" without it.
  const std::string p = Canon(config.provider);
  if (p == "duckdb") return provider::duckdb::ConnectionMode(config);
  std::string method = strings::TrimSpace(provider::Option(config, "connectionMethod"));
  if (p == "cassandra") {
    if (provider::cassandra::IsAstra(config)) return "astra";
    return method.empty() ? "standard" : method;
  }
  return keepOption ? method : "";
}

// Blank values are skipped, but the chosen one is returned untrimmed; logicalOwnedData trims it
// later.
std::string FirstNonBlank(std::initializer_list<std::string> values) {
  for (const auto& v : values) {
    if (!strings::TrimSpace(v).empty()) return v;
  }
  return "";
}

void ClearDocumentSettings(model::DataSource& ds) {
  ds.delimiter.clear();
  ds.jsonSource.clear();
  ds.jsonUrl.clear();
  ds.jsonCollection.clear();
  ds.excelSheet.clear();
  ds.xmlCollection.clear();
}

// The resource file becomes the owned path; without one a stale file of the report's data
// folder is dropped, and a file elsewhere is left alone.
void OwnedOrDropStale(model::DataSource& ds, const std::string& owned) {
  if (!owned.empty()) {
    ds.resourceFile = owned;
  } else if (!logicalOwnedData(ds.resourceFile, OwnedDataExts()).empty()) {
    ds.resourceFile.clear();
  }
}

}  // namespace

std::string savedConnectionMethod(const ConnectionConfig& config) { return MethodOf(config, true); }

std::string logicalOwnedData(std::string_view path, const std::vector<std::string_view>& exts) {
  // The path is cleaned before the checks, so the folder test sees its final form. "
  // data/Towns.CSV " with ".csv" gives "data/Towns.CSV": only the extension is lowered for the
  // comparison, so the entries of exts must be lower case and start with a dot.
  const std::string cleaned = paths::Clean(paths::ToSlash(strings::TrimSpace(path)));
  if (!storage::SafeRelative(cleaned) || !strings::HasPrefix(cleaned, "data/")) return "";
  // The last dot may belong to a folder: "data/v1.2/towns" yields the extension ".2/towns", which
  // matches no entry and gives "".
  const size_t dot = cleaned.rfind('.');
  if (dot == std::string::npos) return "";
  const std::string ext = strings::ToLower(cleaned.substr(dot));
  for (std::string_view e : exts) {
    if (ext == e) return cleaned;
  }
  return "";
}

// Each branch settles the resource file, then clears the settings of all document types, then
// writes those of its own type. Clearing last would erase the values just set; not clearing would
// leave, say, an old sheet name on a CSV source.
void bindResourceFile(model::Report& report, const ConnectionConfig& config) {
  model::DataSource& ds = report.dataSource;
  const std::string p = Canon(config.provider);
  const std::string resourceOption = provider::Option(config, "resourceFile");
  auto owned = [&](std::initializer_list<std::string> candidates, const Exts& exts) {
    return logicalOwnedData(FirstNonBlank(candidates), exts);
  };
  if (p == "csv") {
    const std::string candidate = FirstNonBlank({resourceOption, config.database});
    const std::string path = logicalOwnedData(candidate, {".csv", ".tsv", ".txt"});
    OwnedOrDropStale(ds, path);
    ClearDocumentSettings(ds);
    // The delimiter is worked out from the configured path even when that path is not an owned
    // file, since the connection still reads it from there.
    ds.delimiter = provider::csv::StoredDelimiter(config, path.empty() ? candidate : path);
  } else if (p == "xml") {
    OwnedOrDropStale(ds, owned({resourceOption, config.database}, {".xml"}));
    ClearDocumentSettings(ds);
    ds.xmlCollection = strings::TrimSpace(provider::Option(config, "collection"));
  } else if (p == "json") {
    const bool web = provider::json::IsURL(config);
    // A web document has no local file, so the resource file is cleared even when it lies outside
    // the data folder, which OwnedOrDropStale would have kept.
    if (web) {
      ds.resourceFile.clear();
    } else {
      OwnedOrDropStale(ds, owned({resourceOption, config.database}, {".json"}));
    }
    ClearDocumentSettings(ds);
    ds.jsonSource = provider::json::SourceMode(config);
    ds.jsonCollection = provider::json::CollectionPath(config);
    if (web) ds.jsonUrl = provider::json::DocumentURL(config);
  } else if (p == "excel") {
    OwnedOrDropStale(ds, owned({resourceOption, config.database}, {".xlsx"}));
    ClearDocumentSettings(ds);
    ds.excelSheet = strings::TrimSpace(provider::Option(config, "sheet"));
  } else if (p == "duckdb") {
    // Here and for the SQLite family, a path that is not owned leaves the current resource file as
    // it is.
    if (provider::duckdb::ConnectionMode(config) == provider::duckdb::ModeDatabase) {
      if (auto path = owned({config.database}, {".duckdb"}); !path.empty()) ds.resourceFile = path;
    }
    ClearDocumentSettings(ds);
  } else if (sqliteFamily(p)) {
    // The host is used only when the database is blank; a database that is filled in but not owned
    // does not fall back to it.
    if (auto path = owned({config.database, config.host}, {".sqlite", ".db", ".gpkg"});
        !path.empty())
      ds.resourceFile = path;
    ClearDocumentSettings(ds);
  } else {
    OwnedOrDropStale(ds, "");
    ClearDocumentSettings(ds);
  }
}

// The identifier is recorded before the connection is loaded, so the binding holds even when
// loading fails; the other fields then keep their earlier values. A query that already names a
// connection keeps it. Blank saved names and providers do not overwrite, while the method is
// replaced even by "".
void Service::BindReportConnection(model::Report* report, std::string_view rawID) const {
  const std::string id = strings::TrimSpace(rawID);
  if (report == nullptr || id.empty()) return;
  report->dataSource.connectionId = id;
  if (strings::TrimSpace(report->query.connectionId).empty()) report->query.connectionId = id;
  auto config = GetConnection(id);
  if (!config) return;
  if (std::string p = strings::TrimSpace(config->provider); !p.empty())
    report->dataSource.provider = p;
  if (std::string n = strings::TrimSpace(config->name); !n.empty())
    report->dataSource.connectionName = n;
  report->dataSource.connectionMethod = MethodOf(*config, false);
  bindResourceFile(*report, *config);
}

ExecutionRef ReportExecutionRef(const model::Report* report) {
  if (report == nullptr) return {};
  const model::DataSource& ds = report->dataSource;
  ExecutionRef ref;
  ref.id = strings::TrimSpace(ds.connectionId);
  ref.name = strings::TrimSpace(ds.connectionName);
  if (ref.id.empty()) {
    // Only the query names the connection: its provider and method are unknown.
    ref.id = strings::TrimSpace(report->query.connectionId);
    if (!ref.id.empty()) return ref;
  }
  // Reached with the data source's own identifier, or with none at all; in the second case the
  // name, provider and method are what is left to find the connection by.
  ref.provider = strings::TrimSpace(ds.provider);
  ref.method = strings::TrimSpace(ds.connectionMethod);
  return ref;
}

}  // namespace orvane::data
