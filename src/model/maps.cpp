/*
 * Brings map settings to known values, fills map elements from their stored connections and
 * explains why a legend or scale bar cannot be drawn. The normalizers start from a complete set of
 * defaults and take over just the input values they accept, so bad input falls back instead of
 * failing. The Enrich functions share one routine and differ in the source they match and the
 * extra field they fill. The decoration check resolves the linked map first and then judges its
 * source.
 */
#include "model/maps.h"

#include <algorithm>
#include <initializer_list>

#include "base/strings.h"
#include "model/constants.h"

namespace orvane::model {

namespace {

// The comparison is exact, so callers that accept any case or outer spaces must pass folded text.
bool OneOf(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), s) != words.end();
}

std::string Folded(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

}  // namespace

std::string NormalizeMapLocationSource(std::string_view text) {
  return Folded(text) == "coordinates" ? "coordinates" : "geometry";
}

bool UsesCoordinateLocations(const Element& e) {
  // An empty source stands for the report dataset, as it does in MapDecorationProblem. For other
  // sources the location setting is ignored, even if it says coordinates.
  return (e.source.empty() || e.source == MapSourceReportDataset) &&
         NormalizeMapLocationSource(e.locationSource) == "coordinates";
}

std::string NormalizeMapBasemap(std::string_view text) {
  const std::string k = Folded(text);
  if (OneOf(k, {"osm", "openstreetmap"})) return "osm";
  if (OneOf(k, {"satellite", "esri imagery", "esri_imagery", "esri satellite", "esri_satellite"})) {
    return "esri_imagery";
  }
  // The carto and positron names are aliases that come out as the openfreemap styles. Unknown
  // names end as "none", not as an error.
  if (OneOf(k, {"carto", "positron", "carto light", "carto_light", "openfreemap light",
                "openfreemap_light", "openfreemap_positron"})) {
    return "openfreemap_light";
  }
  if (OneOf(k, {"carto dark", "carto_dark", "openfreemap dark", "openfreemap_dark"})) {
    return "openfreemap_dark";
  }
  return "none";
}

MapLabelConfig DefaultMapLabelConfig() {
  MapLabelConfig l;
  l.fontFamily = "SansSerif";
  l.fontSize = 10;
  l.fontColor = "#000000";
  l.haloColor = "#FFFFFF";
  l.haloWidth = 2;
  l.placement = std::string(MapLabelRight);
  return l;
}

// Switches and offsets are copied as they are, since false and zero are valid choices there. Sizes
// and scales count as unset unless positive.
MapLabelConfig NormalizeMapLabelConfig(const MapLabelConfig& in) {
  MapLabelConfig out = DefaultMapLabelConfig();
  out.enabled = in.enabled;
  out.bold = in.bold;
  out.italic = in.italic;
  out.halo = in.halo;
  out.avoidOverlap = in.avoidOverlap;
  out.offsetX = in.offsetX;
  out.offsetY = in.offsetY;
  out.field = strings::TrimSpace(in.field);
  // Blank text keeps the default already in dst.
  auto takeText = [](std::string& dst, std::string_view src) {
    std::string t = strings::TrimSpace(src);
    if (!t.empty()) dst = std::move(t);
  };
  takeText(out.fontFamily, in.fontFamily);
  takeText(out.fontColor, in.fontColor);
  takeText(out.haloColor, in.haloColor);
  // Sizes 2 and 100 become 4 and 72, while 0 or less keeps the default 10.
  if (in.fontSize > 0) out.fontSize = std::clamp(in.fontSize, 4.0, 72.0);
  // A width of 0 keeps the default 2, so it does not turn the halo off; the halo switch is carried
  // separately.
  if (in.haloWidth > 0) out.haloWidth = std::min(in.haloWidth, 20.0);
  if (in.minScale > 0) out.minScale = in.minScale;
  if (in.maxScale > 0) out.maxScale = in.maxScale;
  // Placement is trimmed but case-sensitive. Hyphen and underscore spellings are mapped to the
  // camel case names, and anything else keeps the default.
  const std::string p = strings::TrimSpace(in.placement);
  if (OneOf(p, {"left", "above", "below", "right", "center", "lowerLeft", "upperLeft",
                "lowerRight", "upperRight"})) {
    out.placement = p;
  } else if (p == "upper-left" || p == "upper_left") {
    out.placement = "upperLeft";
  } else if (p == "lower-left" || p == "lower_left") {
    out.placement = "lowerLeft";
  } else if (p == "upper-right" || p == "upper_right") {
    out.placement = "upperRight";
  } else if (p == "lower-right" || p == "lower_right") {
    out.placement = "lowerRight";
  }
  return out;
}

MapSymbology DefaultMapSymbology() {
  MapSymbology s;
  s.renderer = std::string(MapRendererSingle);
  s.classification = std::string(MapClassQuantile);
  s.classes = 5;
  s.colorRamp = std::string(MapRampBlues);
  s.singleSymbol.fillColor = "#26a69a";
  s.singleSymbol.outlineColor = "#00796b";
  s.singleSymbol.outlineWidth = 1.5;
  s.singleSymbol.opacity = 0.35;
  s.singleSymbol.shape = "circle";
  return s;
}

// Unlike the label settings, these words are compared without trimming, so " single" is not
// recognised and the default renderer stays.
MapSymbology NormalizeMapSymbology(const MapSymbology& in) {
  MapSymbology out = DefaultMapSymbology();
  if (OneOf(in.renderer,
            {"single", "categorized", "graduated", "choropleth", "heatmap", "proportional"})) {
    out.renderer = in.renderer;
  }
  out.field = in.field;
  if (OneOf(in.classification,
            {"quantile", "equal_interval", "natural_breaks", "standard_deviation"})) {
    out.classification = in.classification;
  } else if (in.classification == "stddev" || in.classification == "std_dev") {
    out.classification = "standard_deviation";
  } else if (in.classification == "equalinterval") {
    out.classification = "equal_interval";
  } else if (in.classification == "naturalbreaks") {
    out.classification = "natural_breaks";
  }
  // One class becomes 2 and 40 become 12; zero or less keeps the default 5.
  if (in.classes > 0) out.classes = std::clamp<int64_t>(in.classes, 2, 12);
  if (OneOf(in.colorRamp, {"Reds", "Blues", "Greens", "Viridis", "Spectral"})) {
    out.colorRamp = in.colorRamp;
  }
  const MapSingleSymbol& s = in.singleSymbol;
  if (!s.fillColor.empty()) out.singleSymbol.fillColor = s.fillColor;
  if (!s.outlineColor.empty()) out.singleSymbol.outlineColor = s.outlineColor;
  if (!s.shape.empty()) out.singleSymbol.shape = s.shape;
  if (s.outlineWidth > 0) out.singleSymbol.outlineWidth = std::min(s.outlineWidth, 20.0);
  // Zero opacity is ambiguous, so the fill colour decides. With a fill colour it means fully
  // transparent; without one the symbol counts as unset and keeps 0.35. Values above 1 are capped.
  if (s.opacity > 0) {
    out.singleSymbol.opacity = std::min(s.opacity, 1.0);
  } else if (!s.fillColor.empty()) {
    out.singleSymbol.opacity = 0;
  }
  out.categories = in.categories;
  return out;
}

std::string NormalizeWMSVersion(std::string_view text) {
  std::string t = strings::TrimSpace(text);
  const std::string k = strings::ToLower(t);
  if (k.empty() || k == "auto") return "auto";
  if (k == "1.1" || k == "1.1.1") return "1.1.1";
  if (k == "1.3" || k == "1.3.0") return "1.3.0";
  // Other versions pass through trimmed, in their own case, instead of being forced to a known
  // one.
  return t;
}

std::string NormalizeWMSImageFormat(std::string_view text) {
  return OneOf(Folded(text), {"jpg", "jpeg", "image/jpg", "image/jpeg"}) ? "image/jpeg"
                                                                        : "image/png";
}

std::string PreferWMSCRS(const std::vector<std::string>& crs) {
  std::vector<std::string> kept;
  for (const std::string& c : crs) {
    std::string t = strings::TrimSpace(c);
    if (!t.empty()) kept.push_back(std::move(t));
  }
  // The outer loop runs over the preferences, so their order beats the order of the list: for
  // EPSG:3857 and epsg:4326 the result is "epsg:4326", spelled as the list has it.
  for (std::string_view want : {"EPSG:4326", "CRS:84", "EPSG:3857"}) {
    for (const std::string& c : kept) {
      if (strings::EqualFold(c, want)) return c;
    }
  }
  // With no preferred entry the first non-blank one is used.
  return kept.empty() ? "EPSG:4326" : kept.front();
}

namespace {

// Fills the maps of one source from their connections. A connection name replaces the stored one,
// while the service URL and the extra field are filled only where blank, so values set on the
// element win. extraField names the member that receives info.extra, or is null when the source
// has none.
void EnrichMaps(Report* report, const MapConnectionLookup& lookup, std::string_view source,
                std::string Element::* extraField) {
  if (report == nullptr || !lookup || report->elements.empty()) return;
  for (auto& [key, stored] : report->elements) {
    if (stored.source != source) continue;
    const std::string id = strings::TrimSpace(stored.connectionId);
    if (id.empty()) continue;
    const MapConnectionInfo info = lookup(id);
    if (!info.found) continue;
    // Edits go to a copy, which is written back only if something changed.
    Element e = stored;
    bool changed = false;
    if (std::string name = strings::TrimSpace(info.name); !name.empty() && name != e.connectionName) {
      e.connectionName = std::move(name);
      changed = true;
    }
    // Trailing slashes are removed from the base URL before it is stored.
    std::string base = strings::TrimRight(strings::TrimSpace(info.baseUrl), "/");
    if (!base.empty() && strings::TrimSpace(e.serviceUrl).empty()) {
      e.serviceUrl = std::move(base);
      changed = true;
    }
    if (extraField != nullptr) {
      std::string extra = strings::TrimSpace(info.extra);
      if (!extra.empty() && strings::TrimSpace(e.*extraField).empty()) {
        e.*extraField = std::move(extra);
        changed = true;
      }
    }
    if (changed) stored = std::move(e);
  }
}

}  // namespace

void EnrichArcGISMaps(Report* report, const MapConnectionLookup& lookup) {
  EnrichMaps(report, lookup, MapSourceArcGIS, nullptr);
}
void EnrichGeoServerMaps(Report* report, const MapConnectionLookup& lookup) {
  EnrichMaps(report, lookup, MapSourceGeoServer, nullptr);
}
void EnrichQGISMaps(Report* report, const MapConnectionLookup& lookup) {
  EnrichMaps(report, lookup, MapSourceQGISServer, &Element::qgisProject);
}
// A stored version of "auto" is not blank, so the connection's version does not replace it.
void EnrichWMSMaps(Report* report, const MapConnectionLookup& lookup) {
  EnrichMaps(report, lookup, MapSourceWMS, &Element::wmsVersion);
}

// Absent symbology, labels and basemap stay absent, which keeps an unset basemap distinct from an
// explicit "none".
void NormalizeMapElement(Element& e) {
  if (e.type != ElementMap) return;
  if (e.symbology) e.symbology = NormalizeMapSymbology(*e.symbology);
  if (e.labels) e.labels = NormalizeMapLabelConfig(*e.labels);
  if (!e.basemap.empty()) e.basemap = NormalizeMapBasemap(e.basemap);
}

// Returns null for a blank id, an unknown id or an element that is not a map. The pointer leads
// into the report's own elements, so it must not outlive them.
const Element* DecorationMap(const Report& report, const Element& decoration) {
  const std::string id = strings::TrimSpace(decoration.mapElementId);
  if (id.empty()) return nullptr;
  auto it = report.elements.find(id);
  return it != report.elements.end() && it->second.type == ElementMap ? &it->second : nullptr;
}

// An empty result means no problem, or an element that is neither legend nor scale bar. The
// messages start with a verb, so the caller has to supply the subject.
std::string MapDecorationProblem(const Report& report, const Element& decoration) {
  if (decoration.type != ElementLegend && decoration.type != ElementScaleBar) return {};
  // The blank id is handled first, so that a null map below can only mean a missing element or one
  // of another type.
  if (strings::TrimSpace(decoration.mapElementId).empty()) {
    return "is linked to no map, so it prints as a labelled frame; choose its map";
  }
  const Element* map = DecorationMap(report, decoration);
  if (map == nullptr) {
    return "is linked to a map that is not in the report, so it prints as a labelled frame";
  }
  const std::string source =
      map->source.empty() ? std::string(MapSourceReportDataset) : map->source;
  // A source missing from both lists is reported as not drawn, so a newly supported source has to
  // be added to one of them.
  const bool sql = OneOf(source, {MapSourceReportDataset, MapSourcePostGIS, MapSourceOracleSpatial,
                                  MapSourceMySQLSpatial, MapSourceDb2Spatial,
                                  MapSourceSQLServerSpatial, MapSourceSnowflakeSpatial,
                                  MapSourceSQLiteSpatial});
  const bool service =
      OneOf(source, {MapSourceWMS, MapSourceGeoServer, MapSourceQGISServer, MapSourceArcGIS});
  if (sql || service) return {};
  return "belongs to a map (source " + strings::Quote(source) +
         ") that no renderer draws, so it prints as a labelled frame";
}

}  // namespace orvane::model
