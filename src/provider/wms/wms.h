// WMS connections: map-only; the connection test reads the service's GetCapabilities.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "netsafe/netsafe.h"
#include "provider/map_only.h"
#include "provider/wms/version.h"

namespace orvane::provider::wms {

// The host, trimmed, without trailing "/".
std::string ServiceURL(const ConnectionConfig& config);
// NormalizeVersion of the option wmsVersion, "auto" when it gives nothing.
std::string Version(const ConnectionConfig& config);
// The GetCapabilities address: SERVICE and REQUEST set, VERSION set or (for "auto") removed.
Result<std::string> CapabilitiesURL(std::string_view serviceURL, std::string_view version);

std::string BasicAuthHeader(const ConnectionConfig& config);
void ApplyBasicAuth(netsafe::Request& request, const ConnectionConfig& config);

// The text of an OGC exception report (ExceptionText or ServiceException elements, joined by
// one blank); "" when the body holds none. A report without text gives a fixed sentence.
std::string ExceptionText(std::string_view body, std::string_view server = "GeoServer");
// The local name of the document's root element ("" when none is found).
std::string RootElement(std::string_view body);

// Reads a GetCapabilities address with the connection's login. Only a capabilities document
// passes: a refused login, an HTTP failure and an exception report at 200 (the server refusing,
// its text read as `server`'s) fail with their texts.
Status ReadCapabilities(const std::string& address, const ConnectionConfig& config, std::string_view server);

class Provider final : public MapOnlyProvider {
 public:
  std::string ID() const override { return "wms"; }
  std::string Name() const override { return "Web Map Service (WMS)"; }
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;

 protected:
  std::string Unsupported(const std::string& phrase) const override {
    return "WMS connections do not support " + phrase +
           " (use a spatial database for query datasets)";
  }
};

}  // namespace orvane::provider::wms
