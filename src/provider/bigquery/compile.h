// BigQuery statements built from a query definition or a table: the SELECT of selected columns
// and the quoting of names and table paths.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/datasource.h"

namespace orvane::provider::bigquery {

// A name ready for standard SQL: dotted names quoted piece by piece, plain names as they are,
// any other name in backticks with "\`" for a backtick inside it.
std::string quoteIdent(std::string_view name);
// The non-blank parts of project, dataset and table joined with "." in one pair of backticks;
// "`table`" when all are blank.
std::string quoteTableRef(std::string_view project, std::string_view dataset,
                          std::string_view table);
// "SELECT <names>\nFROM <table path>"; blank names dropped, "*" kept, none left is "*".
std::string BuildSelectSQL(std::string_view project, std::string_view dataset,
                           std::string_view table, const std::vector<std::string>& fields);

// The query in "sql" mode; a blank manual text over tables becomes the SELECT of the selected
// columns from the first table. The generated text always equals the manual text.
model::QueryDefinition CompileManualSQL(model::QueryDefinition query);

}  // namespace orvane::provider::bigquery
