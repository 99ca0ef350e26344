// The IBM Db2 source. Metadata is asked of the Db2 metadata runner (a JVM per request, JDBC
// DatabaseMetaData) first, and read from the SYSCAT views over the "db2" driver of the generic
// SQL interface (IBM's JDBC driver in the JDBC helper) when the runner fails. Schema, table and
// column answers are cached per connection for the provider's life.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "jasper/runtime.h"
#include "model/datasource.h"
#include "platform/sqldb/sqldb.h"
#include "provider/provider.h"

namespace orvane::provider::db2 {

inline constexpr std::string_view kMetadataRunnerClass = "com.orvane.studio.Db2MetadataRunner";

// The metadata runner's answer; absent keys read as empty.
struct JdbcSchema {
  std::string name;
  template <class V>
  void Describe(V& v) {
    v("name", name);
  }
};
struct JdbcTable {
  std::string schema, name, type;
  template <class V>
  void Describe(V& v) {
    v("schema", schema);
    v("name", name);
    v("type", type);
  }
};
struct JdbcColumn {
  std::string name, dataType, udtName;
  bool isNullable = false, isPrimaryKey = false, isGeometry = false;
  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("dataType", dataType);
    v("udtName", udtName);
    v("isNullable", isNullable);
    v("isPrimaryKey", isPrimaryKey);
    v("isGeometry", isGeometry);
  }
};
struct JdbcLayer {
  std::string schema, table, geometryColumn, geometryType, udtName;
  int64_t srid = 0;
  template <class V>
  void Describe(V& v) {
    v("schema", schema);
    v("table", table);
    v("geometryColumn", geometryColumn);
    v("geometryType", geometryType);
    v("udtName", udtName);
    v("srid", srid);
  }
};
struct JdbcMetaResponse {
  bool ok = false;
  std::string error, source, currentUser, currentSchema, databaseProductVersion, driverName;
  int64_t schemaCount = 0, tableCount = 0;
  std::vector<JdbcSchema> schemas;
  std::vector<JdbcTable> tables;
  std::vector<JdbcColumn> columns;
  std::vector<JdbcLayer> layers;
  std::vector<std::string> primaryKeys;
  std::vector<ForeignKeyInfo> foreignKeys;
  std::vector<std::string> debug;
  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("error", error);
    v("source", source);
    v("currentUser", currentUser);
    v("currentSchema", currentSchema);
    v("databaseProductVersion", databaseProductVersion);
    v("driverName", driverName);
    v("schemaCount", schemaCount);
    v("tableCount", tableCount);
    v("schemas", schemas);
    v("tables", tables);
    v("columns", columns);
    v("layers", layers);
    v("primaryKeys", primaryKeys);
    v("foreignKeys", foreignKeys);
    v("debug", debug);
  }
};

class Provider final : public DataProvider {
 public:
  std::string ID() const override { return "db2"; }
  std::string Name() const override { return "IBM Db2"; }
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config,
                                              const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;

  Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(const ConnectionConfig& config) const;
  Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& config, const std::string& schema,
                                        const std::string& table,
                                        const std::string& column) const;

 private:
  struct MetaCache {
    std::optional<std::vector<SchemaInfo>> schemas;
    std::map<std::string, std::vector<TableInfo>> tables;
    std::map<std::string, std::vector<ColumnInfo>> columns;
  };
  std::shared_ptr<MetaCache> sessionCache(const ConnectionConfig& config) const;

  mutable std::mutex mu_;
  mutable std::map<std::string, std::shared_ptr<MetaCache>> cache_;
};

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// The driver settings: the JDBC address, driver class, the login apart and the login limit
// (db2ConnectTimeout, else 30 s).
platform::sqldb::Params connectionParams(const ConnectionConfig& config);
std::string cacheKey(const ConnectionConfig& config);
// The connection's settings as they may be logged: "hostname=…;port=…;database=…;uid=…;pwd=***".
std::string dsnForLog(const ConnectionConfig& config);

// "DB2 SQL Error: SQLCODE=…" for a server's error, else the text by its words.
std::string formatDb2Err(const Error& err);
Error connectErr(const Error& err);
Error friendlyErr(const Error& err);
std::string friendlyPreviewErr(const Error& err);

// Runs one metadata request in the runner. `limit` bounds the JVM (its group is killed after).
Result<JdbcMetaResponse> runJDBCMeta(std::string_view op, const std::string& schema,
                                     const std::string& table, const ConnectionConfig& config,
                                     std::chrono::milliseconds limit);
std::vector<SchemaInfo> schemasFromJDBC(const JdbcMetaResponse& answer);
std::vector<TableInfo> tablesFromJDBC(const JdbcMetaResponse& answer);
std::vector<ColumnInfo> columnsFromJDBC(const JdbcMetaResponse& answer);

std::string normalizeDb2TypeName(std::string_view name);
bool isDb2GeometryType(std::string_view name);
std::string normalizeDb2GeometryType(std::string_view name);
std::string mapDb2TableType(std::string_view type);

// Tests: the runtime the runner starts from (a folder of stand-in scripts); nullopt restores
// runtime discovery.
void UseRuntimeForTesting(std::optional<jasper::Runtime> runtime);

}  // namespace orvane::provider::db2
