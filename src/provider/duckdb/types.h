// DuckDB type names to the Java classes of report fields.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::duckdb {

// Lower-cased and trimmed; "decimal(18, 3)" -> "decimal", "varchar(20)" -> "varchar"; other
// parameterised names are kept whole.
std::string normalizeTypeName(std::string_view type);

// The Java class of a DuckDB type text; never empty.
std::string MapJavaClass(std::string_view type);

}  // namespace orvane::provider::duckdb
