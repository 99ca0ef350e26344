// CSV files as a data source: one schema "data" holding one table, the file itself, queried
// with the in-program SQL subset.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/datasource.h"
#include "provider/csv/delimiter.h"
#include "provider/document/frame.h"
#include "provider/provider.h"

namespace orvane::provider::csv {

class Provider final : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "csv"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const override;
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config,
                                                   const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "CSV"; }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query,
                                                    const ParamValues& params,
                                                    int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

// The rows of the query, typed (dates as their JSON texts).
// matched, when given, gets the rows of the document the query matches, cap or not.
Result<std::vector<document::TypedRow>> FetchTypedRows(const ConnectionConfig& config,
                                                       const std::string& sql,
                                                       const ParamValues* params, int64_t limit,
                                                       int64_t* matched = nullptr);
// The report fields of the query's columns, each with a new id.
Result<std::vector<model::Field>> FieldsFromSQL(const ConnectionConfig& config,
                                                const std::string& sql, const ParamValues* params);
// The table name of a document label: "data/Sales 2024.csv" gives Sales_2024.
std::string TableName(std::string_view label);

}  // namespace orvane::provider::csv
