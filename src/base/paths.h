// Slash-separated path helpers with the results of Go's path package.
#pragma once

#include <string>
#include <string_view>

namespace orvane::paths {

// path.Clean: "." segments dropped, ".." applied, doubled and trailing slashes removed; "" -> ".".
std::string Clean(std::string_view p);
// path.Base: the last element after trailing slashes are dropped; "" -> ".", all slashes -> "/".
std::string Base(std::string_view p);
// path.Ext: from the last "." of the last element, or "".
std::string Ext(std::string_view p);
// The text with every backslash turned into a slash.
std::string ToSlash(std::string_view p);

}  // namespace orvane::paths
