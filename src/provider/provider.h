// The contract every data source fulfils, the records that travel between the data service, the
// providers and the page, and the registry from provider identifier to implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/datasource.h"
#include "platform/sqldb/context.h"

namespace orvane::provider {

using Context = platform::sqldb::Context;

// One connection as the page edits it and as providers receive it. The password never goes to
// the connection catalogue.
struct ConnectionConfig {
  std::string id;
  std::string name;
  std::string provider;  // empty means postgis
  std::string host;
  int64_t port = 0;  // 0: not set
  std::string database;
  std::string username;
  std::string password;
  bool passwordSet = false;
  std::string sslMode;
  std::map<std::string, std::string> options;

  template <class V>
  void Describe(V& v) {
    v("id", id);
    v("name", name);
    v("provider", provider);
    v("host", host, json::Omit);
    v("port", port, json::Omit);
    v("database", database, json::Omit);
    v("username", username, json::Omit);
    v("password", password, json::Omit);
    v("passwordSet", passwordSet, json::Omit);
    v("sslMode", sslMode, json::Omit);
    v("options", options, json::Omit);
  }
};

// The option's value as stored, or "" when the connection has no such option.
std::string Option(const ConnectionConfig& config, std::string_view key);
// An ASCII letter or "_" first, then ASCII letters, digits or "_": written without quotes.
bool IsPlainIdentifier(std::string_view name);

// The query in SQL mode, its manual text also the generated one. An empty manual text is first
// built from the first table and the selected columns by the source's own select.
model::QueryDefinition CompileManualQuery(
    model::QueryDefinition query,
    const std::function<std::string(const model::QueryTable& table,
                                    const std::vector<std::string>& columns)>& select);

struct SchemaInfo {
  std::string name;

  template <class V>
  void Describe(V& v) {
    v("name", name);
  }
};

struct TableInfo {
  std::string schema;
  std::string name;
  std::string type;  // "table", "view", ...
  std::string source;
  std::string format;

  template <class V>
  void Describe(V& v) {
    v("schema", schema);
    v("name", name);
    v("type", type);
    v("source", source, json::Omit);
    v("format", format, json::Omit);
  }
};

struct ColumnInfo {
  std::string name;
  std::string dataType;
  std::string udtName;
  bool isNullable = false;
  bool isPrimaryKey = false;
  bool isGeometry = false;
  std::string geometryType;
  int64_t srid = 0;
  // The decimals of an exact decimal column, where its type text does not carry them.
  std::optional<int64_t> scale;

  template <class V>
  void Describe(V& v) {
    v("name", name);
    v("dataType", dataType);
    v("udtName", udtName, json::Omit);
    v("isNullable", isNullable);
    v("isPrimaryKey", isPrimaryKey);
    v("isGeometry", isGeometry);
    v("geometryType", geometryType, json::Omit);
    v("srid", srid, json::Omit);
    v("scale", scale, json::Omit);
  }
};

// One column pair of a foreign key; a key over several columns gives one record per pair.
struct ForeignKeyInfo {
  std::string constraintName;
  std::string sourceSchema;
  std::string sourceTable;
  std::string sourceColumn;
  std::string targetSchema;
  std::string targetTable;
  std::string targetColumn;

  template <class V>
  void Describe(V& v) {
    v("constraintName", constraintName);
    v("sourceSchema", sourceSchema);
    v("sourceTable", sourceTable);
    v("sourceColumn", sourceColumn);
    v("targetSchema", targetSchema);
    v("targetTable", targetTable);
    v("targetColumn", targetColumn);
  }
};

struct GeometryLayerInfo {
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::string geometryType;
  int64_t srid = 0;
  double minX = 0;
  double minY = 0;
  double maxX = 0;
  double maxY = 0;
  bool hasExtent = false;  // the four bounds are meaningful

  template <class V>
  void Describe(V& v) {
    v("schema", schema);
    v("table", table);
    v("geometryColumn", geometryColumn);
    v("geometryType", geometryType, json::Omit);
    v("srid", srid, json::Omit);
    v("minX", minX, json::Omit);
    v("minY", minY, json::Omit);
    v("maxX", maxX, json::Omit);
    v("maxY", maxY, json::Omit);
    v("hasExtent", hasExtent, json::Omit);
  }
};

struct PreviewResult {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  bool truncated = false;
  int64_t bytesProcessed = 0;
  std::string message;

  template <class V>
  void Describe(V& v) {
    v("columns", columns);
    v("rows", rows);
    v("truncated", truncated);
    v("bytesProcessed", bytesProcessed, json::Omit);
    v("message", message, json::Omit);
  }
};

struct ConnectionTestResult {
  bool connected = false;
  std::string serverVersion;
  std::string database;
  std::string driver;
  std::string currentUser;
  std::string currentSchema;
  int64_t schemaCount = 0;
  int64_t tableCount = 0;
  std::string message;
  std::vector<std::string> collections;

  template <class V>
  void Describe(V& v) {
    v("connected", connected);
    v("serverVersion", serverVersion, json::Omit);
    v("database", database, json::Omit);
    v("driver", driver, json::Omit);
    v("currentUser", currentUser, json::Omit);
    v("currentSchema", currentSchema, json::Omit);
    v("schemaCount", schemaCount);
    v("tableCount", tableCount);
    v("message", message, json::Omit);
    v("collections", collections, json::Omit);
  }
};

// The argument of BuildQuery.
struct DatasetSpec {
  std::string connectionId;
  std::string schema;
  std::string table;
  std::string geometryColumn;
  std::vector<std::string> fields;
  std::string filter;

  template <class V>
  void Describe(V& v) {
    v("connectionId", connectionId);
    v("schema", schema);
    v("table", table);
    v("geometryColumn", geometryColumn, json::Omit);
    v("fields", fields);
    v("filter", filter, json::Omit);
  }
};

// Report parameter values by name: texts, booleans, numbers, lists or null.
using ParamValues = std::map<std::string, json::Value>;

// Every data source. Implementations are called from several threads at once; each call opens
// and closes its own connection.
class DataProvider {
 public:
  virtual ~DataProvider() = default;

  virtual Result<std::string> BuildQuery(const DatasetSpec& spec) const = 0;
  virtual std::string ID() const = 0;
  virtual Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const = 0;
  virtual Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                              const std::string& schema,
                                                              const std::string& table) const = 0;
  virtual Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                           const std::string& schema,
                                                           const std::string& table) const = 0;
  virtual Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const = 0;
  virtual Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const = 0;
  virtual std::string Name() const = 0;
  // The result may be absent without an error.
  virtual Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const = 0;
  virtual Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const = 0;
};

// Optional capability: a preview bounded by the caller's context.
class ContextPreviewer {
 public:
  virtual ~ContextPreviewer() = default;
  virtual Result<std::optional<PreviewResult>> PreviewQueryContext(const Context& ctx,
                                                                   const ConnectionConfig& config,
                                                                   const std::string& query,
                                                                   const ParamValues& params,
                                                                   int64_t limit) const = 0;
};

// Provider identifier to implementation. Filled while the data service is built and only read
// afterwards, so it takes no lock.
class Registry {
 public:
  // Stores p under p->ID(); a later provider with the same identifier replaces the earlier one.
  void Register(std::shared_ptr<DataProvider> p);
  // The provider registered under exactly id (case-sensitive, untrimmed), or null.
  std::shared_ptr<DataProvider> Get(std::string_view id) const;
  // Every registered provider once, in no defined order.
  std::vector<std::shared_ptr<DataProvider>> All() const;

 private:
  std::map<std::string, std::shared_ptr<DataProvider>, std::less<>> providers_;
};

}  // namespace orvane::provider
