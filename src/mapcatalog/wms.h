// The catalogue of the three WMS sources (GeoServer, QGIS Server, any WMS) from the service's
// GetCapabilities document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "mapcatalog/catalog.h"

namespace orvane::mapcatalog {

struct WMSBox {
  std::string crs, srs;
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

struct WMSLayer {
  std::string name, title, abstract;
  std::vector<std::string> srs, crs;
  std::optional<model::MapExtent> latLon, exGeo;
  std::vector<WMSBox> boxes;
  std::vector<StyleInfo> styles;  // name and title as written
  std::vector<WMSLayer> layers;
};

struct WMSCapabilities {
  std::string version;
  std::vector<std::string> getMapFormats;
  std::optional<WMSLayer> root;
};

Result<Catalog> DiscoverGeoServer(const data::Service* service, const Request& request);
Result<Catalog> DiscoverQGIS(const data::Service* service, const Request& request);
Result<Catalog> DiscoverGenericWMS(const data::Service* service, const Request& request);

// version "" keeps the address's VERSION (1.3.0 when none); "auto" sends none.
Result<WMSCapabilities> FetchWMSCapabilities(const std::string& address, const std::string& authorization,
                                             const std::optional<std::string>& version);
// No DTD is loaded and no declared entity expanded.
Result<WMSCapabilities> ParseWMSCapabilities(std::string_view body);
Catalog PopulateWMSCatalog(Catalog catalog, const WMSCapabilities& capabilities);

}  // namespace orvane::mapcatalog
