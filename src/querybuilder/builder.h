// The pieces of visual query SQL shared by generation, parameter listing and filter injection.
// Module-internal.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "model/report.h"
#include "sqldialect/dialect.h"

namespace orvane::querybuilder {

using TableIndex = std::map<std::string, const model::QueryTable*, std::less<>>;
// Parameters by name, normalised.
using ParamIndex = std::map<std::string, model::Parameter, std::less<>>;

TableIndex indexTables(const std::vector<model::QueryTable>& tables);
ParamIndex indexParams(const std::vector<model::Parameter>& params);

// A letter or underscore, then letters, digits or underscores (ASCII).
bool IsParamName(std::string_view name);
// Whether a text holds something the report engine reads as a parameter expression
// ("$P{", "$P!{" or "$X{"), which it would expand even inside a literal or quoted name.
bool HasReportExpression(std::string_view text);

// The whole trimmed text is a decimal number literal (sign, digits, point, exponent).
bool isNumeric(std::string_view text);
// a without one leading colon when a is not blank, else b without one leading colon.
std::string firstNonEmpty(std::string_view a, std::string_view b);
// The filter's parameter name: paramName, else its value, without one leading colon.
std::string resolveParamName(const model::FilterClause& filter);

// Writes one generation's pieces for a dialect. A piece that could change what the SQL does
// (a name or text holding a report expression, a parameter name that is no name, a word outside
// the fixed lists) is not written; the first such fault is kept and reported by err().
class sqlBuilder {
 public:
  // No dialect: PostgreSQL.
  explicit sqlBuilder(const sqldialect::Dialect* dialect);

  const sqldialect::Dialect& dialect() const { return *dialect_; }

  // The dialect's quoted name.
  std::string q(std::string_view ident);
  // A string literal by the dialect's rules.
  std::string literal(std::string_view text);

  std::string aliasOf(const model::QueryTable& table);
  std::string tableRef(const model::QueryTable& table);
  std::string columnRef(std::string_view tableID, std::string_view column,
                        const TableIndex& tables);
  // asNumeric: the column cast to numeric (PostgreSQL), inside its aggregate.
  std::string renderSelect(const model::SelectField& field, const TableIndex& tables,
                           bool asNumeric = false);
  std::string renderJoin(const model::QueryJoin& join, const model::QueryTable& left,
                         const model::QueryTable& right);
  // asNumeric: the column compared as numeric, as renderSelect reads it.
  Result<std::string> renderFilter(const model::FilterClause& filter, const TableIndex& tables,
                                   const ParamIndex& params, bool asNumeric = false);
  std::string filterValue(std::string_view value, bool isParam, std::string_view paramName);

  // "$P{name}" and "$X{IN, column, name}".
  std::string paramRef(std::string_view name);
  std::string collectionRef(std::string_view column, std::string_view name, bool notIn = false);

  // Keeps the first fault.
  void fail(Error error);
  const std::optional<Error>& err() const { return error_; }

 private:
  std::string inList(std::string_view value);

  const sqldialect::Dialect* dialect_;
  std::optional<Error> error_;
};

}  // namespace orvane::querybuilder
