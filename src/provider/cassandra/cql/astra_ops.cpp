#include "provider/cassandra/cql/astra_ops.h"

namespace orvane::provider::cassandra {

namespace {
std::unexpected<Error> NotYet() { return Fail("the Astra Data API is not supported yet"); }
}  // namespace

Result<ConnectionTestResult> astraTestConnection(const ConnectionConfig&) { return NotYet(); }
Result<std::vector<SchemaInfo>> astraListSchemas(const ConnectionConfig&) { return NotYet(); }
Result<std::vector<TableInfo>> astraListTables(const ConnectionConfig&, const std::string&) { return NotYet(); }
Result<std::vector<ColumnInfo>> astraListColumns(const ConnectionConfig&, const std::string&, const std::string&) {
  return NotYet();
}
Result<std::vector<std::string>> astraListPrimaryKeys(const ConnectionConfig&, const std::string&,
                                                      const std::string&) {
  return NotYet();
}
Result<PreviewResult> astraPreview(const ConnectionConfig&, const std::string&, const ParamValues&, int64_t) {
  return NotYet();
}
Result<std::vector<TypedRow>> astraFetchTypedRows(const ConnectionConfig&, const std::string&, const ParamValues&,
                                                  int64_t) {
  return NotYet();
}
Result<std::vector<model::Field>> astraFieldsFromCQL(const ConnectionConfig&, const std::string&,
                                                     const ParamValues&) {
  return NotYet();
}

}  // namespace orvane::provider::cassandra
