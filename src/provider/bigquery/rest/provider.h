// The BigQuery data source over our REST client: connection test, browsing, previews, typed rows
// for report previews and field discovery.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "model/datasource.h"
#include "platform/bigquery/client.h"
#include "provider/provider.h"

namespace orvane::provider::bigquery {

class Provider final : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "bigquery"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return std::vector<ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                   const std::string&) const override {
    return std::vector<std::string>{};
  }
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "Google BigQuery"; }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config,
                                                    const std::string& query, const ParamValues& params,
                                                    int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

using TypedRows = std::vector<std::map<std::string, json::Value>>;

// The rows of a report query (read-only, parameters bound), at most limit of them (5,000 when
// below 1), each a map from column name to report value.
Result<TypedRows> FetchTypedRows(const std::string& sql, const ParamValues& params, int64_t limit,
                                 const ConnectionConfig& config);
// The fields of a query from a dry run's schema, else from a one-row preview.
Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config);

// Columns of a schema, nested records flattened to "a.b.c"; repeated records are not opened.
std::vector<ColumnInfo> flattenSchema(const std::string& prefix, const platform::bigquery::Schema& schema);
// ARRAY<type> for a repeated field, STRUCT for a record with members, else the type.
std::string typeNameFromField(const platform::bigquery::FieldSchema& field);

}  // namespace orvane::provider::bigquery
