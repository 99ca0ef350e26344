// The DuckDB data source as the data service sees it, over the DuckDB runner.
#pragma once

#include <vector>

#include "model/datasource.h"
#include "provider/duckdb/jdbc/runner.h"
#include "provider/provider.h"

namespace orvane::provider::duckdb {

// Holds no connection: each call receives its ConnectionConfig and, where the database is needed,
// leads to a separate runner process. The methods are const and change no member, so calls share
// nothing but the options.
class Provider final : public DataProvider {
 public:
  // With the default options the runner finds the runtime itself and each operation keeps its own
  // time limit.
  explicit Provider(RunnerOptions options = {}) : options_(std::move(options)) {}

  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "duckdb"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  // Succeeds with an empty list whatever the arguments, without starting a process, so callers
  // can't tell "no keys" from "keys not looked up".
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return std::vector<ForeignKeyInfo>{};
  }
  // Like the foreign keys, an empty success for every table; nothing is read from the database.
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "DuckDB"; }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query, const ParamValues& params,
                                                    int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;

 private:
  // Set once at construction and passed to every runner call; a timeout set here therefore
  // replaces the limit of each operation, short or long.
  RunnerOptions options_;
};

// The fields of a query, described (never run) by the runner: a new id each, the class of the
// column's type.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config,
                                                const RunnerOptions& options = {});

}  // namespace orvane::provider::duckdb
