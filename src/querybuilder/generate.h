// SQL of a visual query, written for a dialect, with report parameters as the report engine's
// expressions ($P{name}, $X{IN, column, name}).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"
#include "model/report.h"
#include "sqldialect/dialect.h"

namespace orvane::querybuilder {

// The SQL of the definition's tables, joins, selected columns, filters, grouping and ordering;
// empty without tables. No dialect: PostgreSQL. Fails when a part of the definition would change
// what the statement does (an unknown join type, aggregate or operator, an invalid parameter
// name, a name or value holding a report expression).
// On PostgreSQL a selected column whose report field (by alias, else column name) is read as
// java.math.BigDecimal is selected as numeric: the driver reads money's text ("1,234.56") as no
// number, its numeric form exactly. A filter on that column compares the same numeric form, and
// so does a filter on a money column the list does not select: one of moneyColumns (table id,
// column; the caller reads the tables' columns), or one the definition's generated SQL already
// compares as numeric (a regeneration without the database keeps what the last compile knew).
using ColumnKeys = std::set<std::pair<std::string, std::string>>;
Result<std::string> GenerateSQLDialect(const model::QueryDefinition& definition,
                                       const std::vector<model::Parameter>& parameters,
                                       const sqldialect::Dialect* dialect,
                                       const std::vector<model::Field>& fields = {},
                                       const ColumnKeys& moneyColumns = {});

}  // namespace orvane::querybuilder
