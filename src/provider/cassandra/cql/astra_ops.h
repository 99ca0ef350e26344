// The Astra Data API way of the Cassandra source.
#pragma once

#include <string>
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

}  // namespace orvane::provider::cassandra
