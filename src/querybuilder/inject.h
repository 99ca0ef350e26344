// Binding a report parameter to a column of the report's query, and refreshing the generated
// SQL of a visual query.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "model/datasource.h"
#include "model/report.h"
#include "sqldialect/dialect.h"

namespace orvane::querybuilder {

struct RefreshResult {
  model::QueryDefinition definition;
  Status status;
};

// A visual query with its filters normalised for the parameters and its generated SQL
// regenerated (no dialect: PostgreSQL). A query in "sql" mode comes back unchanged. On failure
// the definition keeps its old generated SQL.
RefreshResult RefreshSQLDialect(const model::QueryDefinition& definition,
                                const std::vector<model::Parameter>& parameters,
                                const sqldialect::Dialect* dialect,
                                const std::vector<model::Field>& fields = {});

// Adds, or updates, the visual filter that binds the parameter to the column (an empty table
// identifier means the first table). Nothing changes for a blank column, a parameter name that
// is no name, or a query without tables.
model::QueryDefinition EnsureParamFilter(std::string_view tableID, std::string_view column,
                                         std::string_view paramName, bool multi,
                                         const model::QueryDefinition& definition);

// In "sql" mode, adds a condition on the column to the manual SQL unless that already refers to
// the parameter (or the mode, column, name or SQL leaves nothing to do). Fails when the column
// or the name cannot be written into the condition, or the SQL cannot take it
// (InjectParamPredicateIntoSQL).
Result<model::QueryDefinition> InjectParamFilter(std::string_view tableID, std::string_view column,
                                                 std::string_view paramName, bool multi,
                                                 const sqldialect::Dialect* dialect,
                                                 const model::QueryDefinition& definition);

// Whether the SQL holds $P{name} or a collection clause for the name.
bool SQLContainsParam(std::string_view sql, std::string_view name);

// "$X{IN, column, name}" (multi) or "column = $P{name}". Fails for a name that is no parameter
// name, or a column that cannot stand in that expression.
Result<std::string> ParamFilterPredicate(std::string_view column, std::string_view name,
                                         bool multi);

// The dialect's quoted column, qualified by the table's alias when the table is in the query;
// empty for a blank column. Fails for a name the report engine would read as an expression.
Result<std::string> QualifiedColumnRef(std::string_view tableID, std::string_view column,
                                       const sqldialect::Dialect* dialect,
                                       const model::QueryDefinition& definition);

// Adds the predicate to every SELECT of the statement (each branch of UNION, INTERSECT, EXCEPT
// and MINUS, and inside a parenthesised query): to its own WHERE (the existing condition in
// parentheses, joined by AND), or as a WHERE before its tail clauses (GROUP BY, ORDER BY,
// LIMIT, FOR UPDATE, ...). Trailing semicolons go first; literals, comments, quoted names and
// parenthesised parts are not searched, by the dialect's rules (no dialect: the generic ones).
// Fails for SQL with an unclosed comment, literal or quoted name, or several statements.
Result<std::string> InjectParamPredicateIntoSQL(std::string_view sql, std::string_view predicate,
                                                const sqldialect::Dialect* dialect);

// Byte positions of a keyword (any case, words apart by any white space or comment, outside
// literals, comments and parentheses, not after AS or a point) from a start position: -1 when
// there is none; for the tail clauses (set operators included) the length of the text.
int64_t findSQLKeyword(std::string_view sql, std::string_view keyword, int64_t from,
                       const sqldialect::Dialect* dialect = nullptr);
int64_t findSQLTailClause(std::string_view sql, int64_t from,
                          const sqldialect::Dialect* dialect = nullptr);

}  // namespace orvane::querybuilder
