// CQL type names to the Java classes of report fields.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::cassandra {

// The bare lower-case name: frozen<...> unwrapped, collections kept whole ("list<int>"), any
// other text cut before its first blank, tab or "(".
std::string normalizeTypeName(std::string_view type);

// The Java class of a CQL type text; never empty.
std::string MapJavaClass(std::string_view type);

}  // namespace orvane::provider::cassandra
