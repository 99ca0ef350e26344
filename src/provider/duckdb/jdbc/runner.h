// The DuckDB runner: one Java process per operation (the program holds no DuckDB engine), a JSON
// request on its standard input and one JSON reply on its standard output. The source's read-only
// guard and parameter binding run here, before any process starts.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "jasper/runtime.h"
#include "provider/provider.h"

namespace orvane::provider::duckdb {

// The reply, every member optional.
struct JDBCResponse {
  bool ok = false;
  std::string error;
  std::string serverVersion;
  std::string database;
  std::string currentSchema;
  int64_t schemaCount = 0;
  int64_t tableCount = 0;
  std::string message;
  int64_t httpStatus = 0;
  std::vector<SchemaInfo> schemas;
  std::vector<TableInfo> tables;
  struct Column {
    std::string name, dataType, udtName;
    bool isNullable = false;
    template <class V>
    void Describe(V& v) {
      v("name", name);
      v("dataType", dataType);
      v("udtName", udtName);
      v("isNullable", isNullable);
    }
  };
  std::vector<Column> columns;

  template <class V>
  void Describe(V& v) {
    v("ok", ok);
    v("error", error);
    v("serverVersion", serverVersion);
    v("database", database);
    v("currentSchema", currentSchema);
    v("schemaCount", schemaCount);
    v("tableCount", tableCount);
    v("message", message);
    v("httpStatus", httpStatus);
    v("schemas", schemas);
    v("tables", tables);
    v("columns", columns);
  }
};

// Where the runtime is and how long each operation may take; tests replace both.
struct RunnerOptions {
  std::optional<jasper::Runtime> runtime;  // else FindRuntime()
  std::optional<std::chrono::milliseconds> timeout;  // else the operation's own limit
};

// The runner class (in the class folder or the runner jar) and the DuckDB JDBC jar.
Status requireRunnerFiles(const jasper::Runtime& runtime);
// "duckdb_jdbc-*.jar" in the library folder.
Status requireDuckDBJDBCJar(const std::string& libDir);

// One run: the reply's text when it says ok, else the redacted failure.
Result<std::string> runJDBCRaw(json::Value request, const ConnectionConfig& config,
                               std::chrono::milliseconds limit, const RunnerOptions& options = {});
Result<JDBCResponse> runJDBC(json::Value request, const ConnectionConfig& config,
                             std::chrono::milliseconds limit, const RunnerOptions& options = {});

Result<ConnectionTestResult> testViaJDBC(const ConnectionConfig& config, const RunnerOptions& options = {});
Result<std::vector<SchemaInfo>> schemasViaJDBC(const ConnectionConfig& config,
                                               const RunnerOptions& options = {});
Result<std::vector<TableInfo>> tablesViaJDBC(const std::string& schema, const ConnectionConfig& config,
                                             const RunnerOptions& options = {});
Result<std::vector<ColumnInfo>> columnsViaJDBC(const std::string& schema, const std::string& table,
                                               const ConnectionConfig& config,
                                               const RunnerOptions& options = {});
Result<PreviewResult> previewViaJDBC(const std::string& sql, const ParamValues& params, int64_t limit,
                                     const ConnectionConfig& config, const RunnerOptions& options = {});
Result<std::vector<ColumnInfo>> describeViaJDBC(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config,
                                                const RunnerOptions& options = {});

// The preview engine's row limit of a DuckDB report query: the source's own preview limit.
std::string WrapSQLLimit(std::string_view sql, int limit);

}  // namespace orvane::provider::duckdb
