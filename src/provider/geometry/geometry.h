// One shape for the spatial lookups of every database source: the layer catalogue and the
// extent of one layer. ForConnection picks the adapter of a provider identifier; each adapter
// forwards to a new value of its engine's provider, so nothing is shared between calls.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "provider/provider.h"

namespace orvane::provider::geometry {

class Provider {
 public:
  virtual ~Provider() = default;
  virtual Result<GeometryLayerInfo> LayerExtent(const ConnectionConfig& connection,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& geometryColumn) const = 0;
  virtual Result<std::vector<GeometryLayerInfo>> ListGeometryLayers(
      const ConnectionConfig& connection) const = 0;
  // The layers given, each without an extent taking the one its provider reads over one
  // connection, cheap forms first; a layer whose extent cannot be read keeps none. Sources without
  // such a reading give the layers back as they are.
  virtual Result<std::vector<GeometryLayerInfo>> LayerExtents(
      const ConnectionConfig& connection, std::vector<GeometryLayerInfo> layers) const = 0;
};

// "" and "postgis", "mysql", "oracle", "db2", "sqlite", "sqlserver", "snowflake", compared
// exactly; any other gives `no geometry provider for "<id>"`.
Result<std::shared_ptr<const Provider>> ForConnection(std::string_view providerID);

// True exactly for the identifiers ForConnection accepts.
bool SupportsProvider(std::string_view providerID);

}  // namespace orvane::provider::geometry
