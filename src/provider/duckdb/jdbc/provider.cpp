/*
 * Answers metadata, preview and connection test calls by passing the connection and the stored
 * options to the runner functions, whose failures go back to the caller. Building a query is the
 * exception: it only joins text and starts no process. FieldsFromSQL stands outside the class, so
 * its caller supplies the options, and it turns described columns into model fields.
 */
#include "provider/duckdb/jdbc/provider.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/column_types.h"
#include "provider/duckdb/auth.h"
#include "provider/duckdb/files.h"
#include "provider/duckdb/types.h"

namespace orvane::provider::duckdb {

Result<std::string> Provider::BuildQuery(const DatasetSpec& spec) const {
  std::vector<std::string> names;
  for (const auto& f : spec.fields) {
    std::string name = strings::TrimSpace(f);
    // Blank entries are dropped, so a list holding only blanks selects "*" just as an empty list
    // does.
    if (name.empty()) continue;
    // The star must stay bare, since quoted it would name a column. Fields " id " and "*" give
    // quoteIdent("id"), then ", *".
    names.push_back(name == "*" ? name : quoteIdent(name));
  }
  std::string list = names.empty() ? "*" : strings::Join(names, ", ");
  std::string ref = quoteIdent(spec.table);
  std::string schema = strings::TrimSpace(spec.schema);
  // The schema name "files" counts as no schema, so the table stands alone after FROM. With schema
  // "sales" and table "orders" the two names are quoted separately and joined by a dot; quoting
  // them as one would make a single identifier.
  if (!schema.empty() && schema != "files") ref = quoteIdent(schema) + "." + ref;
  std::string sql = "SELECT " + list + "\nFROM " + ref;
  std::string filter = strings::TrimSpace(spec.filter);
  if (!filter.empty()) sql += "\nWHERE " + filter;
  return sql;
}

Result<std::vector<ColumnInfo>> Provider::ListColumns(const ConnectionConfig& config,
                                                      const std::string& schema,
                                                      const std::string& table) const {
  return columnsViaJDBC(schema, table, config, options_);
}

Result<std::vector<SchemaInfo>> Provider::ListSchemas(const ConnectionConfig& config) const {
  return schemasViaJDBC(config, options_);
}

Result<std::vector<TableInfo>> Provider::ListTables(const ConnectionConfig& config,
                                                    const std::string& schema) const {
  return tablesViaJDBC(schema, config, options_);
}

Result<std::optional<PreviewResult>> Provider::PreviewQuery(const ConnectionConfig& config,
                                                            const std::string& query,
                                                            const ParamValues& params,
                                                            int64_t limit) const {
  ORVANE_ASSIGN(PreviewResult r, previewViaJDBC(query, params, limit, config, options_));
  // A successful preview always fills the optional; failure travels in the Result instead.
  return std::optional<PreviewResult>(std::move(r));
}

Result<ConnectionTestResult> Provider::TestConnection(const ConnectionConfig& config) const {
  ORVANE_ASSIGN(ConnectionTestResult r, testViaJDBC(config, options_));
  // Reached only after a successful test, because the assignment above returns early on failure.
  log::Printf("[orvane-duckdb] test ok via jdbc mode={} auth={} schemas={} tables={}",
                  ConnectionMode(config), AuthType(config), r.schemaCount, r.tableCount);
  return r;
}

Result<std::vector<model::Field>> FieldsFromSQL(const std::string& sql, const ParamValues& params,
                                                const ConnectionConfig& config,
                                                const RunnerOptions& options) {
  ORVANE_ASSIGN(auto columns, describeViaJDBC(sql, params, config, options));
  std::vector<model::Field> fields;
  for (const auto& c : columns) {
    model::Field f;
    // Ids are made anew on each call, so describing the same query twice gives fields that match
    // by name but not by id.
    f.id = uuid::NewString();
    f.name = c.name;
    // The order matters: the class comes from the column's type, the data type is then derived
    // from that class, and TypeFieldFromColumn gets the field with both already set.
    f.class_ = MapJavaClass(c.dataType);
    f.dataType = model::DataTypeFromJavaClass(f.class_);
    model::TypeFieldFromColumn(f, c.dataType);
    fields.push_back(std::move(f));
  }
  return fields;
}

}  // namespace orvane::provider::duckdb
