// A DuckDB query definition made ready to run: its data-file tables marked, and its SQL text.
#pragma once

#include "model/datasource.h"
#include "provider/provider.h"

namespace orvane::provider::duckdb {

// On a "files" connection, every table whose name (else alias) is one of the connection's data
// files becomes an EXTERNAL_FILE table with the file's source, and its format and alias where
// those are empty. Other connections: the query unchanged.
model::QueryDefinition EnrichExternalTables(model::QueryDefinition query,
                                            const ConnectionConfig& config);

// The query in "sql" mode; a blank manual text over tables becomes the SELECT of the selected
// columns from the first table (a data file read through its reader function). The generated
// text always equals the manual text.
model::QueryDefinition CompileManualSQL(model::QueryDefinition query);

}  // namespace orvane::provider::duckdb
