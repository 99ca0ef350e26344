// ArcGIS REST service addresses as users type them and as connections store them.
#pragma once

#include <string>
#include <string_view>

namespace orvane::provider::arcgis {

// The service address: "https://" added when no http(s) scheme is given, query and fragment
// dropped, anything below /FeatureServer or /MapServer cut off, no trailing "/". Never fails.
std::string CleanServiceURL(std::string_view text);

}  // namespace orvane::provider::arcgis
