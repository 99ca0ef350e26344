// CQL statements built from a query definition or a table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/datasource.h"

namespace orvane::provider::cassandra {

// Plain names as they are (case kept); any other name in double quotes, inner quotes doubled.
std::string quoteIdent(std::string_view name);
// "SELECT <columns>\nFROM [<keyspace>.]<table>"; blank columns dropped, none left is "*".
std::string BuildSelectCQL(std::string_view keyspace, std::string_view table,
                           const std::vector<std::string>& columns);

// The query in "sql" mode; a blank manual text over tables becomes the SELECT of the selected
// columns from the first table. The generated text always equals the manual text.
model::QueryDefinition CompileManualCQL(model::QueryDefinition query);

// A visual query becomes CQL only as the plain columns of one table: filters, joins, grouping,
// aggregates and further tables would be dropped, so such a query is refused.
Status CheckVisualCQL(const model::QueryDefinition& query);

}  // namespace orvane::provider::cassandra
