// Map element settings: the canonical values the writer hands to the map library, and the
// completion of service maps from the saved connections.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace orvane::model {

std::string NormalizeMapLocationSource(std::string_view text);
// A map that takes its points from a latitude and a longitude field of the report's own rows.
bool UsesCoordinateLocations(const Element& element);
std::string NormalizeMapBasemap(std::string_view text);
MapLabelConfig DefaultMapLabelConfig();
MapLabelConfig NormalizeMapLabelConfig(const MapLabelConfig& in);
MapSymbology DefaultMapSymbology();
MapSymbology NormalizeMapSymbology(const MapSymbology& in);
std::string NormalizeWMSVersion(std::string_view text);
std::string NormalizeWMSImageFormat(std::string_view text);
// The projection to offer first from a service's list.
std::string PreferWMSCRS(const std::vector<std::string>& crs);

// What a saved connection says about itself. `extra` is the default QGIS project or the WMS
// version, for the lookups that have one.
struct MapConnectionInfo {
  std::string name;
  std::string baseUrl;
  std::string extra;
  bool found = false;
};
// Called with a trimmed, non-empty connection id. Connections are found by id only: a name
// may be held by several of them.
using MapConnectionLookup = std::function<MapConnectionInfo(std::string_view id)>;

void EnrichArcGISMaps(Report* report, const MapConnectionLookup& lookup);
void EnrichGeoServerMaps(Report* report, const MapConnectionLookup& lookup);
void EnrichQGISMaps(Report* report, const MapConnectionLookup& lookup);
void EnrichWMSMaps(Report* report, const MapConnectionLookup& lookup);

// The map settings a loaded element keeps in canonical form.
void NormalizeMapElement(Element& element);

// The map a legend, scale bar or north arrow is linked to (mapElementId), or null.
const Element* DecorationMap(const Report& report, const Element& decoration);
// Why a legend or scale bar cannot be drawn from its map, so that it prints as a labelled
// frame (a clause after the element's name: "is linked to no map, ..."); empty when it can be
// drawn, and for every other kind.
std::string MapDecorationProblem(const Report& report, const Element& decoration);

}  // namespace orvane::model
