// SQL of a visual query, written for a dialect, with report parameters as the report engine's
// expressions ($P{name}, $X{IN, column, name}).
#pragma once

#include <string>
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
// number, its numeric form exactly. A filter on that column compares the same numeric form.
Result<std::string> GenerateSQLDialect(const model::QueryDefinition& definition,
                                       const std::vector<model::Parameter>& parameters,
                                       const sqldialect::Dialect* dialect,
                                       const std::vector<model::Field>& fields = {});

}  // namespace orvane::querybuilder
