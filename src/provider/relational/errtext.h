// Server and client error texts made fit for a message: one helper for every source.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::relational {

// The text trimmed, invalid UTF-8 replaced, and when longer than limit bytes cut at the last
// character boundary within limit and followed by "…".
std::string CutErrorText(std::string_view text, size_t limit = 240);

}  // namespace orvane::provider::relational
