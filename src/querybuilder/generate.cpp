/*
 * Builds one SELECT statement from a visual query definition by appending clauses to a string in
 * SQL order, with sqlBuilder writing each name, value and condition for the dialect. Before any
 * text is written, it works out which columns PostgreSQL must read as numeric, so the select list
 * and the filters agree on the cast. Faults met while writing names collect in the builder and are
 * checked once at the end, so text built along the way counts only if that check passes.
 */
#include "querybuilder/generate.h"

#include <set>

#include "base/strings.h"
#include "querybuilder/builder.h"

namespace orvane::querybuilder {

Result<std::string> GenerateSQLDialect(const model::QueryDefinition& definition,
                                       const std::vector<model::Parameter>& parameters,
                                       const sqldialect::Dialect* dialect,
                                       const std::vector<model::Field>& fields,
                                       const ColumnKeys& moneyColumns) {
  // Must come before the FROM clause, which reads tables.front(). An empty definition is a success
  // with empty SQL, not an error.
  if (definition.tables.empty()) return std::string();
  sqlBuilder b(dialect);
  TableIndex tables = indexTables(definition.tables);
  ParamIndex params = indexParams(parameters);
  std::set<std::string, std::less<>> numeric;
  if (b.dialect().ID() == "postgis") {
    for (const auto& f : fields) {
      if (strings::TrimSpace(f.class_) == "java.math.BigDecimal") numeric.insert(f.name);
    }
  }
  // A filter compares the column in the form the select list reads it: money as numeric, so
  // that it compares with a number or a numeric parameter.
  ColumnKeys castColumns;
  // Fields are matched by output name but filters by table and column, so this translates one into
  // the other: amount of table t, aliased total and read as BigDecimal, adds {t, amount}.
  for (const auto& field : definition.select) {
    const std::string& name = field.alias.empty() ? field.column : field.alias;
    if (field.selected && numeric.contains(name)) castColumns.insert({field.tableId, field.column});
  }
  if (b.dialect().ID() == "postgis") {
    for (const auto& filter : definition.filters) {
      std::pair<std::string, std::string> key{filter.tableId, filter.column};
      if (castColumns.contains(key)) continue;
      // The earlier SQL is searched for the exact reference this run would write, such as
      // "items"."amount"::numeric, so a changed alias no longer matches.
      const std::string cast = b.columnRef(filter.tableId, filter.column, tables) + "::numeric";
      if (moneyColumns.contains(key) || strings::Contains(definition.generatedSql, cast)) {
        castColumns.insert(std::move(key));
      }
    }
  }

  std::string sql = "SELECT ";
  std::string items;
  for (const auto& field : definition.select) {
    if (!field.selected) continue;
    if (!items.empty()) items += ", ";
    const std::string& name = field.alias.empty() ? field.column : field.alias;
    items += b.renderSelect(field, tables, numeric.contains(name));
  }
  sql += items.empty() ? "*" : items;

  sql += "\nFROM " + b.tableRef(definition.tables.front());
  for (const auto& join : definition.joins) {
    auto left = tables.find(join.leftTableId);
    auto right = tables.find(join.rightTableId);
    if (left == tables.end() || right == tables.end()) continue;
    sql += b.renderJoin(join, *left->second, *right->second);
  }

  if (!definition.filters.empty()) {
    sql += "\nWHERE ";
    bool first = true;
    for (const auto& filter : definition.filters) {
      // The logic is not trimmed: "or" joins with OR, while " OR " or an unknown word falls back
      // to AND.
      if (!first) sql += strings::ToUpper(filter.logic) == "OR" ? " OR " : " AND ";
      first = false;
      ORVANE_ASSIGN(std::string condition,
                    b.renderFilter(filter, tables, params,
                                   castColumns.contains({filter.tableId, filter.column})));
      sql += condition;
    }
  }

  if (!definition.groupBy.empty()) {
    sql += "\nGROUP BY ";
    for (size_t i = 0; i < definition.groupBy.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += b.columnRef(definition.groupBy[i].tableId, definition.groupBy[i].column, tables);
    }
  }
  if (!definition.orderBy.empty()) {
    sql += "\nORDER BY ";
    for (size_t i = 0; i < definition.orderBy.size(); ++i) {
      const auto& o = definition.orderBy[i];
      if (i > 0) sql += ", ";
      sql += b.columnRef(o.tableId, o.column, tables) + (o.descending ? " DESC" : " ASC");
    }
  }
  // The builder keeps its first fault while writing goes on, so returning sql without this check
  // would hand out a statement with refused pieces.
  if (b.err()) return Fail(*b.err());
  return sql;
}

}  // namespace orvane::querybuilder
