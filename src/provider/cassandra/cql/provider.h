// The Cassandra data source as the data service sees it: natively over our CQL client, or
// through the Astra Data API.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "model/datasource.h"
#include "platform/cql/cql.h"
#include "provider/provider.h"

namespace orvane::provider::cassandra {

class Provider final : public DataProvider {
 public:
  Result<std::string> BuildQuery(const DatasetSpec& spec) const override;
  std::string ID() const override { return "cassandra"; }
  Result<std::vector<ColumnInfo>> ListColumns(const ConnectionConfig& config, const std::string& schema,
                                              const std::string& table) const override;
  Result<std::vector<ForeignKeyInfo>> ListForeignKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) const override {
    return std::vector<ForeignKeyInfo>{};
  }
  Result<std::vector<std::string>> ListPrimaryKeys(const ConnectionConfig& config, const std::string& schema,
                                                   const std::string& table) const override;
  Result<std::vector<SchemaInfo>> ListSchemas(const ConnectionConfig& config) const override;
  Result<std::vector<TableInfo>> ListTables(const ConnectionConfig& config,
                                            const std::string& schema) const override;
  std::string Name() const override { return "Apache Cassandra"; }
  Result<std::optional<PreviewResult>> PreviewQuery(const ConnectionConfig& config, const std::string& query,
                                                    const ParamValues& params, int64_t limit) const override;
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;
};

using TypedRow = std::map<std::string, json::Value>;

// Rows for filling a report: each column's value as the report reads it (limit 0: 5000).
Result<std::vector<TypedRow>> FetchTypedRows(const std::string& query, const ParamValues& params, int64_t limit,
                                             const ConnectionConfig& config);
// The result fields of a query: a new id each, the class of the column's type.
Result<std::vector<model::Field>> FieldsFromCQL(const std::string& query, const ParamValues& params,
                                                const ConnectionConfig& config);

// --- shared by the native and the Astra side ---

// Trimmed, cut before "password" (then "[redacted]"), at most 280 bytes and "…".
std::string shortErr(std::string_view text);
std::string friendlyErr(std::string_view text);
std::string friendlyQueryErr(std::string_view text);

std::vector<std::string> ContactPoints(const ConnectionConfig& config);
std::string hostPortLabel(const ConnectionConfig& config);
bool ShowSystemKeyspaces(const ConnectionConfig& config);
bool isSystemKeyspace(std::string_view name);

struct columnMeta {
  std::string name, type, kind;
  int64_t position = 0;
  bool isPrimaryKey = false;
};
std::vector<ColumnInfo> toColumnInfos(const std::vector<columnMeta>& columns);

// Cell text and report value of one decoded value.
std::string formatCell(const cql::Value& v);
json::Value jasperValue(const cql::Value& v);
// Shortest text of a 64-bit or (widened) 32-bit value, exponent below 1e-4 and from 1e6.
std::string formatFloat(double v, bool single);

}  // namespace orvane::provider::cassandra
