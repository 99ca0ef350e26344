// The guarded download of a JSON document named by a web address.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::docsource::jsonurl {

inline constexpr std::string_view kRequestFailed = "JSON URL request failed";
inline constexpr std::string_view kTooLarge = "JSON response is too large";
inline constexpr size_t kMaxBytes = 33554432;

// One GET of the document: the address screened first, every connection's address screened
// when it is dialled (redirects included, at most 5), 30 seconds in all, at most 32 MiB.
// Messages carry neither the address nor its host.
Result<std::string> Get(std::string_view rawURL);

}  // namespace orvane::docsource::jsonurl
