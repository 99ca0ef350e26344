// The Astra Data API way of the Cassandra source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider/cassandra/cql/provider.h"

namespace orvane::provider::cassandra {

Result<ConnectionTestResult> astraTestConnection(const ConnectionConfig& config);
Result<std::vector<SchemaInfo>> astraListSchemas(const ConnectionConfig& config);
Result<std::vector<TableInfo>> astraListTables(const ConnectionConfig& config, const std::string& keyspace);
Result<std::vector<ColumnInfo>> astraListColumns(const ConnectionConfig& config, const std::string& keyspace,
                                                 const std::string& table);
Result<std::vector<std::string>> astraListPrimaryKeys(const ConnectionConfig& config, const std::string& keyspace,
                                                      const std::string& table);
Result<PreviewResult> astraPreview(const ConnectionConfig& config, const std::string& query,
                                   const ParamValues& params, int64_t limit);
Result<std::vector<TypedRow>> astraFetchTypedRows(const ConnectionConfig& config, const std::string& query,
                                                  const ParamValues& params, int64_t limit);
Result<std::vector<model::Field>> astraFieldsFromCQL(const ConnectionConfig& config, const std::string& query,
                                                     const ParamValues& params);

// A report query read for the find command: the table after FROM and the parameter conditions
// as a filter. Queries over 64 KiB are refused; the reading is linear in the length.
struct AstraQuery {
  std::string keyspace, table;
  json::Value filter = json::Value::object();
  std::optional<int64_t> limit;
};
Result<AstraQuery> parseAstraQuery(std::string_view query, const std::string& defaultKeyspace,
                                   const ParamValues& params);

// Report values of one document by the columns' CQL types (a member without a type keeps its
// JSON kind; integers stay exact).
TypedRow ConvertAstraRow(const std::map<std::string, std::string>& types, const json::Value& doc);
json::Value ConvertAstraValue(const std::string& type, const json::Value& value);

// Tests only: the authority the loopback stand-in's certificate is checked against.
void SetAstraCAFileForTesting(std::string path);

}  // namespace orvane::provider::cassandra
