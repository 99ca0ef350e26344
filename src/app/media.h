// Pictures as data addresses for the page.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "netsafe/netsafe.h"

namespace orvane::app {

// The media type of a path by its extension (the part before the first "?").
std::string MediaTypeForPath(std::string_view path);

inline constexpr size_t kImagePreviewLimit = 8u << 20;

// A web picture as a data address: one GET under the outbound rules, 8 s, a 2xx status and at
// most 8 MiB.
Result<std::string> FetchImageDataURL(std::string_view url,
                                      const netsafe::AddressPolicy& allow = netsafe::IsPublicAddress);

// A local picture as a data address: a regular file of at most 8 MiB, examined before it is read.
Result<std::string> ReadImageDataURL(const std::string& path, std::string_view mediaPath);

}  // namespace orvane::app
