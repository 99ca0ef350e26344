// Query compilation: a report query made ready for its connection, with the report's
// parameters kept in step.
#include <algorithm>
#include <set>

#include "base/strings.h"
#include "data/service.h"
#include "provider/bigquery/compile.h"
#include "provider/cassandra/compile.h"
#include "provider/duckdb/compile.h"
#include "querybuilder/generate.h"
#include "querybuilder/params.h"

namespace orvane::data {
namespace {

std::vector<model::Parameter> Synced(const std::vector<model::Parameter>& params,
                                     const model::QueryDefinition& query) {
  auto synced = querybuilder::SyncParameters(params, querybuilder::ExtractParameters(query));
  return querybuilder::MarkMultiValueParams(synced, query);
}

// One table and its own columns as they stand: the short SELECT of the selected names says all
// such a query means. Anything more needs the full generator.
bool PlainOneTable(const model::QueryDefinition& q) {
  if (q.tables.size() != 1 || !q.joins.empty() || !q.filters.empty() || !q.groupBy.empty() ||
      !q.orderBy.empty())
    return false;
  for (const auto& s : q.select) {
    if (!s.selected) continue;
    if (!s.alias.empty() || !s.aggregate.empty()) return false;
    if (!s.tableId.empty() && s.tableId != q.tables[0].id) return false;
  }
  return true;
}

// The money columns of the tables that a filter on a column the query does not select reads:
// PostgreSQL compares money with no number, so such a filter compares the column as numeric.
querybuilder::ColumnKeys MoneyFilterColumns(const Service& service, const std::string& id,
                                            const model::QueryDefinition& q) {
  querybuilder::ColumnKeys out;
  std::set<std::string> listed;
  for (const auto& f : q.filters) {
    const bool selected = std::any_of(q.select.begin(), q.select.end(), [&](const auto& s) {
      return s.selected && s.tableId == f.tableId && s.column == f.column;
    });
    if (selected || !listed.insert(f.tableId).second) continue;
    auto table = std::find_if(q.tables.begin(), q.tables.end(),
                              [&](const auto& t) { return t.id == f.tableId; });
    if (table == q.tables.end()) continue;
    auto columns = service.ListColumns(id, table->schema, table->name);
    if (!columns) continue;
    for (const auto& c : *columns) {
      if (strings::EqualFold(strings::TrimSpace(c.udtName), "money")) out.insert({table->id, c.name});
    }
  }
  return out;
}

}  // namespace

Result<CompiledQuery> Service::CompileQuery(model::QueryDefinition query,
                                            std::vector<model::Parameter> params,
                                            const std::vector<model::Field>& fields) const {
  const std::string id = query.connectionId;
  const std::string provider = ProviderForConnection(id);
  auto done = [](model::QueryDefinition q, const std::vector<model::Parameter>& p) {
    auto synced = Synced(p, q);
    return CompiledQuery{std::move(q), std::move(synced)};
  };
  auto enrich = [&](model::QueryDefinition q) {
    // A connection that does not load leaves the tables as they are.
    if (auto config = loadConfigFor(id))
      return provider::duckdb::EnrichExternalTables(std::move(q), *config);
    return q;
  };
  if (provider == "cassandra") {
    ORVANE_TRY(provider::cassandra::CheckVisualCQL(query));
    return done(provider::cassandra::CompileManualCQL(query), params);
  }
  const bool bigQueryVisual = provider == "bigquery" &&
                              strings::TrimSpace(query.manualSql).empty() && !query.tables.empty() &&
                              !PlainOneTable(query);
  if (provider == "bigquery" && !bigQueryVisual)
    return done(provider::bigquery::CompileManualSQL(query), params);
  if (provider == "duckdb" && query.mode == "sql")
    return done(provider::duckdb::CompileManualSQL(enrich(std::move(query))), params);

  const sqldialect::Dialect& dialect = DialectForConnection(id);
  if (query.mode == "sql" && !bigQueryVisual) return done(std::move(query), params);
  if (provider == "duckdb") query = enrich(std::move(query));

  const querybuilder::ColumnKeys money =
      dialect.ID() == "postgis" ? MoneyFilterColumns(*this, id, query) : querybuilder::ColumnKeys{};
  query.filters = querybuilder::NormalizeFiltersForParams(query.filters, params);
  ORVANE_ASSIGN(query.generatedSql,
                querybuilder::GenerateSQLDialect(query, params, &dialect, fields, money));
  params = Synced(params, query);
  // Generated again so that filters on parameters the first pass added follow their kind.
  query.filters = querybuilder::NormalizeFiltersForParams(query.filters, params);
  ORVANE_ASSIGN(query.generatedSql,
                querybuilder::GenerateSQLDialect(query, params, &dialect, fields, money));
  if (bigQueryVisual) {
    // BigQuery queries run as SQL text; the generated statement becomes that text.
    query.mode = "sql";
    query.manualSql = query.generatedSql;
  }
  return CompiledQuery{std::move(query), std::move(params)};
}

}  // namespace orvane::data
