// ArcGIS REST service addresses as users type them and as connections store them, and where a
// service's logins go. The map library applies the same rules (shared case table in testdata/).
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace orvane::provider::arcgis {

// The service address: "https://" added when no http(s) scheme is given, query and fragment
// dropped, anything below /FeatureServer or /MapServer cut off, no trailing "/". Never fails.
std::string CleanServiceURL(std::string_view text);

// Where ArcGIS Online logins go, its domain and the referer a token is issued for. The values are
// the map library's; tests point the endpoint at a loopback server.
struct OnlineSettings {
  std::string tokenURL = "https://www.arcgis.com/sharing/rest/generateToken";
  std::string domain = "arcgis.com";
  std::string referer = "https://orvane.app/report-designer";
};
OnlineSettings Online();
void SetOnline(OnlineSettings settings);

// The token service of a service: ArcGIS Online's for its domain and every subdomain (and for an
// address that does not parse), else "<scheme>://<host[:port]>/arcgis/tokens/".
std::string TokenEndpointFromServiceURL(std::string_view serviceURL);

// A login (user name and password, or a token) travels only over https, or to a loopback host:
// "an ArcGIS login is sent only over https".
Status CheckLoginTransport(std::string_view address);

}  // namespace orvane::provider::arcgis
