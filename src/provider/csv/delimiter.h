// The delimiter name a report's data source records for a CSV connection.
#pragma once

#include <string>
#include <string_view>

#include "provider/provider.h"

namespace orvane::provider::csv {

// "tab", "auto", "comma", "semicolon" or "pipe": the option delimiter by name, else by the
// path's extension (".tsv" tab, ".txt" auto, anything else comma).
std::string StoredDelimiter(const ConnectionConfig& config, std::string_view path);

}  // namespace orvane::provider::csv
