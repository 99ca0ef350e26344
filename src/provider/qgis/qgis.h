// QGIS Server connections: map-only; the connection test reads the WMS GetCapabilities of the
// connection's project.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "netsafe/netsafe.h"
#include "provider/map_only.h"
#include "provider/qgis/project.h"

namespace orvane::provider::qgis {

// The WMS GetCapabilities address: SERVICE and REQUEST set, VERSION 1.3.0 unless one is given,
// MAP the project when there is one.
Result<std::string> CapabilitiesURL(std::string_view baseURL, std::string_view project);

std::string BasicAuthHeader(const ConnectionConfig& config);
void ApplyBasicAuth(netsafe::Request& request, const ConnectionConfig& config);

class Provider final : public MapOnlyProvider {
 public:
  std::string ID() const override { return "qgis"; }
  std::string Name() const override { return "QGIS Server"; }
  Result<ConnectionTestResult> TestConnection(const ConnectionConfig& config) const override;

 protected:
  std::string Unsupported(const std::string& phrase) const override {
    return "QGIS Server connections do not support " + phrase + " (use PostGIS for query datasets)";
  }
};

}  // namespace orvane::provider::qgis
