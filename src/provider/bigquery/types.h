// BigQuery type names to the Java classes of report fields.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::bigquery {

// The bare lower-case name of a type text: "REPEATED INTEGER" -> "integer",
// "ARRAY<INT64>" -> "array", "NUMERIC(10, 2)" -> "numeric".
std::string normalizeTypeName(std::string_view type);

// The Java class of a BigQuery type text; never empty.
std::string MapJavaClass(std::string_view type);

}  // namespace orvane::provider::bigquery
