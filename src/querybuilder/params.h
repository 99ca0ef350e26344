// The report parameters a query refers to, and keeping the report's parameter list in step.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/datasource.h"
#include "model/report.h"

namespace orvane::querybuilder {

// A copy of the filters in which a filter bound to a multi-valued parameter uses "IN" and one
// bound to a single-valued parameter does not.
std::vector<model::FilterClause> NormalizeFiltersForParams(
    const std::vector<model::FilterClause>& filters,
    const std::vector<model::Parameter>& parameters);

// Every parameter name the query refers to, in order of first use, without repeats: its
// parameter filters, the markers (":name") of its other filters' values, then the markers,
// $P{name} and $X{IN|NOTIN, column, name} of its active SQL.
std::vector<std::string> ExtractParameters(const model::QueryDefinition& definition);

// The parameters with a single-valued Text parameter appended for every name they lack.
std::vector<model::Parameter> SyncParameters(const std::vector<model::Parameter>& parameters,
                                             const std::vector<std::string>& names);

// The parameters with every one the query uses as a collection made multi-valued.
std::vector<model::Parameter> MarkMultiValueParams(const std::vector<model::Parameter>& parameters,
                                                   const model::QueryDefinition& definition);

// The ":name" markers of an SQL text or value in order; a colon after or before another colon
// (a cast), or one inside a literal, comment or quoted name, is no marker.
std::vector<std::string> namedMarkers(std::string_view text);
// The names of $P{name}, and of $X{IN, column, name} / $X{NOTIN, column, name}.
std::vector<std::string> valueParameters(std::string_view text);
std::vector<std::string> collectionClauses(std::string_view text);

}  // namespace orvane::querybuilder
