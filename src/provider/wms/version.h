// WMS protocol versions as connections store them.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::wms {

// "1.1"/"1.1.1" -> "1.1.1", "1.3"/"1.3.0" -> "1.3.0", empty/"auto" -> "auto"; anything else
// trimmed, its letter case kept.
std::string NormalizeVersion(std::string_view version);

}  // namespace orvane::provider::wms
