// The data service: the one way from the application to saved connections and providers. It
// owns the provider registry, sees the connection catalogue through storage::ConnectionCatalog
// and keeps secrets in a credentials::SecretStore.
//
// Every operation that takes a connection identifier starts with loadConfigFor, which gives a
// ready configuration: the catalogue entry, its secret as Password, a Snowflake key pair
// unpacked, and database or document files placed inside the open project (fileRoot). Provider
// words are read through sqldialect::NormalizeProviderID on save and on lookup.
//
// Providers are reached only through providerOrErr, which maps a provider word to the
// registered DataProvider; later providers plug in by being registered in DefaultRegistry.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "credentials/store.h"
#include "model/preview_params.h"
#include "model/report.h"
#include "provider/arcgis/client.h"
#include "provider/provider.h"
#include "sqldialect/dialect.h"
#include "storage/connections.h"

namespace orvane::data {

using provider::ConnectionConfig;

// The eighteen providers, in registration order. Providers not built yet are stand-ins whose
// operations fail with "<display name> is not supported yet".
provider::Registry DefaultRegistry();

// What PackageDocumentFile gives: the project-relative path "data/<file>", the file's bytes and
// where they were read.
struct DocumentPackage {
  std::string path;
  std::string bytes;
  std::string source;  // absolute path of the connection's file
  bool packaged = false;
};

struct CompiledQuery {
  model::QueryDefinition query;
  std::vector<model::Parameter> params;
};

class Service {
 public:
  Service(std::shared_ptr<storage::ConnectionCatalog> store,
          std::shared_ptr<credentials::SecretStore> creds, provider::Registry registry);

  // The open project's folder (trimmed); "" when none is open. Replaced as one value: a call
  // that overlaps a project switch sees the old or the new folder, never a mixture.
  void SetFileRoot(std::string_view root);
  std::string FileRoot() const;
  // The folder of managed data-source files (the catalogue's folder), or "".
  std::string DatasourceRoot() const;

  // The saved connection with its secret; "connection id is required" for an empty id.
  Result<ConnectionConfig> GetConnection(const std::string& id) const;
  // The saved connection's name, without reading its secret; "" when it is not saved.
  std::string SavedConnectionName(const std::string& id) const;
  // The loaded connection's provider; "postgis" when it cannot be loaded or is empty.
  std::string ProviderForConnection(const std::string& id) const;
  const sqldialect::Dialect& DialectForConnection(const std::string& id) const;
  // Every entry without password, PasswordSet filled in.
  Result<std::vector<ConnectionConfig>> ListConnections() const;

  // Normalises and stores the connection and its secret; gives it without password. An edit of
  // a connection deleted by another program since this service read it is refused
  // (DeletedElsewhereMessage); saved again without its identifier, it is a new connection.
  Result<ConnectionConfig> SaveConnection(ConnectionConfig config);
  // "<name> (Copy)" under a new identifier, with the same secret.
  Result<ConnectionConfig> DuplicateConnection(const std::string& id);
  // Removes the entry, the connection's data-source folder and its secret.
  Status DeleteConnection(const std::string& id);
  // The provider's test of a configuration as the connection manager sends it. A stored
  // secret is used only while provider, host, port and user name match the saved entry.
  Result<provider::ConnectionTestResult> TestConnection(ConnectionConfig config) const;

  // The document file of the report's connection, to be copied into the project; fills the
  // report's data-source fields. Nothing is packaged for other sources or lost connections.
  Result<DocumentPackage> PackageDocumentFile(model::Report& report) const;

  // Browsing: the saved connection's provider answers, its result and error unchanged.
  Result<std::vector<provider::SchemaInfo>> ListSchemas(const std::string& id) const;
  Result<std::vector<provider::TableInfo>> ListTables(const std::string& id,
                                                      const std::string& schema) const;
  Result<std::vector<provider::ColumnInfo>> ListColumns(const std::string& id,
                                                        const std::string& schema,
                                                        const std::string& table) const;
  Result<std::vector<provider::ForeignKeyInfo>> ListForeignKeys(const std::string& id,
                                                                const std::string& schema,
                                                                const std::string& table) const;
  // Spatial lookups through the geometry adapters; other sources fail with
  // "spatial reporting for <provider> is not supported".
  Result<std::vector<provider::GeometryLayerInfo>> ListGeometryLayers(const std::string& id) const;
  Result<provider::GeometryLayerInfo> LayerExtent(const std::string& id, const std::string& schema,
                                                  const std::string& table,
                                                  const std::string& column) const;
  // The layers with the extents their provider reads for them in one go (geometry::Provider).
  Result<std::vector<provider::GeometryLayerInfo>> LayerExtents(
      const std::string& id, std::vector<provider::GeometryLayerInfo> layers) const;
  // INNER joins, marked auto-detected, from the foreign keys between the added table and the
  // query's tables (names compared without regard to case), each once.
  Result<std::vector<model::QueryJoin>> SuggestJoins(const std::string& id,
                                                     const std::vector<model::QueryTable>& tables,
                                                     const model::QueryTable& added) const;
  // The layers of an ArcGIS service as the connection editor shows them (the stored secret only
  // for the saved endpoint).
  Result<provider::arcgis::ServiceInfo> BrowseArcGISLayers(ConnectionConfig config) const;

  // The first 100 rows.
  Result<provider::PreviewResult> PreviewQuery(const std::string& id, const std::string& sql,
                                               const provider::ParamValues& values) const;
  // limit <= 0 is 100; the context bounds sources that take one.
  Result<provider::PreviewResult> PreviewQueryLimitContext(const provider::Context& ctx,
                                                           const std::string& id,
                                                           const std::string& sql,
                                                           const provider::ParamValues& values,
                                                           int64_t limit) const;
  // Rows as records of column name to value (limit <= 0 is 5000): typed for the sources that
  // read their own rows, texts for the others; the other document and service sources are not
  // supported yet here. sourceRows, when given, gets the rows the query matches in a document
  // source (CSV, Excel, JSON, XML), cap or not; the others leave it.
  Result<std::vector<std::map<std::string, json::Value>>> FetchCollectionRows(
      const std::string& id, const std::string& query, const provider::ParamValues& values,
      int64_t limit, int64_t* sourceRows = nullptr) const;

  // The fields of a query. Hand-written SQL: the connection's own discovery of the statement
  // (parameters at their sample values), its failure returned. A visual query: its selected
  // columns, typed from each table's column listing (read once per table), "java.lang.String"/
  // "text" where unknown; with none selected, the discovery of its generated SQL.
  Result<std::vector<model::Field>> FieldsFromQueryWithParams(
      const std::string& id, const std::vector<model::Parameter>& params,
      const model::QueryDefinition& query) const;
  // Before a preview: the classes of an SQLite report's fields in "sql" mode from a fresh
  // discovery, only where it is conclusive, and only when its names match the fields one for
  // one; otherwise (or on any failure) the report is left as it was.
  void SyncSQLiteExpressionFields(model::Report& report, const ConnectionConfig& config,
                                  const model::PreviewValues& values) const;

  // The query made ready for its connection, and the report parameters brought in step with
  // it: manual text for Cassandra, BigQuery and SQL-mode DuckDB (DuckDB data files marked);
  // a visual query's SQL generated for the connection's dialect; SQL mode elsewhere unchanged.
  // The report's fields tell the columns the SQL reads in a form the report engine takes
  // (PostgreSQL money as numeric).
  Result<CompiledQuery> CompileQuery(model::QueryDefinition query,
                                     std::vector<model::Parameter> params,
                                     const std::vector<model::Field>& fields = {}) const;

  // Points the report's data source (and its query, when that names none) at the connection
  // and, when the connection loads, copies its provider, name, connection method, file and
  // document settings. Nothing for a null report or a blank identifier.
  void BindReportConnection(model::Report* report, std::string_view id) const;

  // A dataset completed before the report stores it: connection and provider filled in, an
  // analysis dataset's SQL and fields generated over the report's query, a custom dataset's
  // fields discovered on its connection (read-only, sample values bound). On an error the
  // caller keeps the report as it was.
  Result<model::Dataset> PrepareDataset(const model::Report* report, model::Dataset dataset) const;
  Result<model::Dataset> prepareAnalysisDataset(const model::Report& report,
                                                model::Dataset dataset) const;
  Result<model::Dataset> prepareCustomDataset(const model::Report& report,
                                              model::Dataset dataset) const;
  // The provider that decides whether the report may carry analyses; "" counts as PostGIS.
  std::string reportAnalysisProvider(const model::Report& report) const;
  Result<std::vector<model::Field>> fieldsFromDatasetSQL(
      const std::string& sql, const std::vector<model::Parameter>& params,
      const ConnectionConfig& config) const;

  // The provider of a provider word ("" is postgis); "unknown provider: %s" otherwise.
  Result<std::shared_ptr<provider::DataProvider>> providerOrErr(std::string_view id) const;
  // A saved connection made ready for a provider (see above).
  Result<ConnectionConfig> loadConfigFor(const std::string& id) const;
  // A configuration from the page completed with the stored secret (when the endpoint still
  // matches the saved entry), the provider, default port and SSL mode, and placed files.
  Result<ConnectionConfig> resolve(ConnectionConfig config) const;
  bool passwordSet(const std::string& id) const;

 private:
  Result<ConnectionConfig> LoadConfig(const std::string& id, const std::string& root) const;
  Result<ConnectionConfig> Resolve(ConnectionConfig config, const std::string& root) const;
  Result<ConnectionConfig> expandFileDatabase(ConnectionConfig config,
                                              const std::string& root) const;
  Result<ConnectionConfig> placeFileDatabase(ConnectionConfig config,
                                             const std::string& root) const;
  // The full path of the local file the connection reads; "" when it reads none.
  std::string dataFile(const ConnectionConfig& config, const std::string& root) const;
  std::string documentFile(const ConnectionConfig& config, const std::string& root) const;
  // The stored secret when the configuration still names the saved entry's endpoint, else "".
  Result<std::string> StoredSecretFor(const ConnectionConfig& config) const;
  Result<ConnectionConfig> SaveLocked(ConnectionConfig config, const std::string& root);
  Status prepareDocumentFile(ConnectionConfig& config, const std::string& root) const;
  Result<ConnectionConfig> expandDocumentFile(ConnectionConfig config,
                                              const std::string& root) const;

  provider::Registry registry_;
  std::shared_ptr<storage::ConnectionCatalog> store_;
  std::shared_ptr<credentials::SecretStore> creds_;
  mutable std::mutex rootMu_;
  std::string fileRoot_;
  // Saves, duplicates and deletes (catalogue and secret together) run one at a time.
  std::mutex changeMu_;
  // The connections this service has read or saved: one of them missing from the catalogue at
  // save time was deleted by another program.
  void noteKnown(const std::string& id, bool known) const;
  bool wasKnown(const std::string& id) const;
  mutable std::mutex knownMu_;
  mutable std::set<std::string> known_;
};

// The Java class and data type a report field over a listed column takes: "java.lang.Object"
// and "geometry" for a geometry column, else the dialect's type map; with the scale and
// temporal kind its type texts give (model::Field).
struct FieldType {
  std::string class_, dataType;
  std::optional<int64_t> scale;
  std::string temporal;
};
FieldType FieldTypeOfColumn(const provider::ColumnInfo& column, const sqldialect::Dialect& dialect);

// True without fields, else when the trimmed effective SQL of the two queries differs.
bool ShouldRediscoverFields(const std::vector<model::Field>& fields,
                            const model::QueryDefinition& previous,
                            const model::QueryDefinition& next);
// sqlite, gpkg or geopackage (trimmed, any case).
bool sqliteFamily(std::string_view provider);

// The providers whose connections may carry custom datasets (trimmed, any case).
bool allowsCustomDataset(std::string_view providerID);
std::string customDatasetProviderMessage(std::string_view providerID);
// The parameters' preview defaults (a text parameter without one as ""), typed for the
// providers that bind typed values; none when no parameter gives a value.
std::optional<provider::ParamValues> datasetSampleParams(
    std::string_view providerID, const std::vector<model::Parameter>& params);

// How a report's connection was found at preview time.
enum ResolveStatus {
  ResolveNone = 0,
  ResolveByID = 1,
  ResolveByName = 2,
  ResolveUnavailable = 3,
  ResolveAmbiguous = 4,
};

struct ResolvedConnection {
  ConnectionConfig config;  // with its secret; empty unless found
  ResolveStatus status = ResolveNone;
  // Why a saved connection that was found cannot be used (its data file is missing); the
  // caller says this instead of "Connection unavailable".
  std::string failure;
};

// "The file <path> of connection "<name>" is missing": a file-backed connection whose file is
// gone, wherever it is used (previews, field discovery, browsing). A file that is there but not
// what the connection reads is named the same way ("… is not a CSV file (…)",
// provider::document::WrongKindMessage); IsDataFileFault tells either.
std::string MissingDataFileMessage(std::string_view path, std::string_view connectionName);
bool IsDataFileFault(const Error& error);

// "The connection "<name>" was deleted in another window. …": a save of a connection that
// another program deleted since this one read it.
std::string DeletedElsewhereMessage(std::string_view name);
bool IsDeletedElsewhere(const Error& error);

// The saved connection a report runs against: by identifier (with a compatible provider), else
// by a unique name with compatible provider and connection method.
ResolvedConnection ResolveSavedConnection(const Service* service, std::string_view id,
                                          std::string_view name, std::string_view provider,
                                          std::string_view method);
// Which saved connection a report names: trimmed identifier, name, provider and method.
struct ExecutionRef {
  std::string id, name, provider, method;
};
// The data source's identifier, else the query's (then without provider and method).
ExecutionRef ReportExecutionRef(const model::Report* report);

// The trimmed name, or the trimmed identifier when the name is blank.
std::string ConnectionLabel(std::string_view name, std::string_view id);
std::string UnavailableConnectionMessage(std::string_view name, std::string_view id,
                                         bool ambiguous);

std::unique_ptr<Service> NewService(std::shared_ptr<storage::ConnectionCatalog> store,
                                    std::shared_ptr<credentials::SecretStore> creds);

// The four document providers (trimmed, any case): csv, json, excel, xml.
bool DocumentBacked(std::string_view provider);

// Copies the report's document file into projectFolder/data (0644, folders 0755), atomically.
// The same file is left alone; a file from outside the project never replaces different data
// already in the project.
Status InstallDocumentPackage(const Service* service, model::Report& report,
                              std::string_view projectFolder);

}  // namespace orvane::data
