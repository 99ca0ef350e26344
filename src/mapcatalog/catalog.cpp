/*
 * Answers what a map source can offer: its layers, styles, projections, extent modes and, where
 * one can be read, a starting extent. Discover picks the branch from the request's source.
 * Database sources and the report dataset list geometry layers, measure them in AddLayers, may
 * fall back to the one layer the request names, and end in EnrichSpatialCatalog, which needs the
 * final layer order because it takes the first layer as the map's start. ArcGIS builds its layers
 * from a service browse, and tile sources get one fixed layer without any data service. In these
 * branches a missing connection or an empty layer list is a successful catalogue with a message,
 * not an error.
 */
#include "mapcatalog/catalog.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "data/service.h"
#include "mapcatalog/wms.h"
#include "provider/arcgis/client.h"
#include "provider/arcgis/service_url.h"

namespace orvane::mapcatalog {
namespace {

const std::vector<std::string> kAllModes = {"currentRecord", "currentGroup", "currentSelection",
                                            "entireDataset", "fixed",        "sql",
                                            "parameter"};

Catalog WithModes(std::vector<std::string> modes) {
  Catalog c;
  c.extentModes = std::move(modes);
  return c;
}

// The id joins schema, table and column, so two geometry columns of one table stay distinct:
// public, roads and geom give the id "public.roads.geom" and the title "public.roads (geom)". With
// no column the title drops the brackets, but the id keeps its trailing dot. AddLayers and
// EnrichSpatialCatalog both match layers by this id, so its form must stay the same for both.
LayerInfo GeometryToLayer(const provider::GeometryLayerInfo& g) {
  LayerInfo l;
  std::string title = g.schema + "." + g.table;
  if (!g.geometryColumn.empty()) title += " (" + g.geometryColumn + ")";
  l.id = g.schema + "." + g.table + "." + g.geometryColumn;
  l.name = l.title = title;
  l.nativeName = g.table;
  l.schema = g.schema;
  l.table = g.table;
  l.geometryColumn = g.geometryColumn;
  l.geometryType = g.geometryType;
  l.srid = g.srid;
  // Without a reading the extent stays unset, so a reader can tell "not known" from a box at zero.
  if (g.hasExtent) l.extent = model::MapExtent{g.minX, g.minY, g.maxX, g.maxY};
  return l;
}

// The listed layers, each with its extent where the provider reads one for many layers in one
// go (a failed reading leaves them as listed); answers the ids of the layers it measured.
std::set<std::string> AddLayers(Catalog& c, const data::Service& service, const std::string& id,
                                std::vector<provider::GeometryLayerInfo> layers) {
  std::set<std::string> measured;
  if (!layers.empty()) {
    // Results are paired with the listing by position, so an answer of another size is dropped
    // whole.
    if (auto filled = service.LayerExtents(id, layers); filled && filled->size() == layers.size()) {
      for (size_t i = 0; i < layers.size(); ++i) {
        // Only extents that this reading added count as measured. One that came with the listing
        // is left out, so EnrichSpatialCatalog still reads the first layer's extent afresh. The
        // loop has to run before the move below, because it compares the listing with the filled
        // copy.
        if (!layers[i].hasExtent && (*filled)[i].hasExtent) measured.insert(GeometryToLayer(layers[i]).id);
      }
      layers = std::move(*filled);
    }
  }
  for (const auto& g : layers) c.layers.push_back(GeometryToLayer(g));
  return measured;
}

// Gives every layer the default style and a CRS label, and collects the distinct labels as the
// catalogue's projections in order of first appearance. Call it once the layers are in their final
// order, since the front one decides defaultExtent.
void EnrichSpatialCatalog(Catalog& c, const data::Service& service, const std::string& id,
                          std::string_view provider, const std::set<std::string>& measured) {
  c.styles = {DefaultStyle()};
  std::set<std::string> seen;
  for (auto& l : c.layers) {
    l.styles = c.styles;
    // A layer without a positive SRID gets no CRS and adds nothing to the projections.
    if (l.srid <= 0) continue;
    std::string label = CRSLabelForSRID(l.srid, provider);
    l.crs = {label};
    if (seen.insert(label).second) c.projections.push_back(label);
  }
  if (!c.layers.empty()) {
    LayerInfo& first = c.layers.front();
    // The first layer's extent starts the map: read now unless the catalogue measured it already.
    if (measured.contains(first.id)) {
      c.defaultExtent = first.extent;
    } else if (!first.schema.empty() && !first.table.empty() && !first.geometryColumn.empty()) {
      // One extra query, for the first layer only. If it fails or finds no extent, defaultExtent
      // stays unset and the layer keeps whatever extent it was listed with.
      auto e = service.LayerExtent(id, first.schema, first.table, first.geometryColumn);
      if (e && e->hasExtent) {
        first.extent = model::MapExtent{e->minX, e->minY, e->maxX, e->maxY};
        c.defaultExtent = first.extent;
      }
    }
  }
  // Reached when no layer had a usable SRID, so that there is still a projection to choose.
  if (c.projections.empty()) c.projections = {"EPSG:4326", "EPSG:3857"};
}

// The one layer a request names when the listing gave none.
std::optional<LayerInfo> FallbackLayer(const data::Service& service, const Request& r, bool sqlite) {
  if (r.geometryColumn.empty()) return std::nullopt;
  std::string schema = r.schema, table = r.table;
  if (schema.empty() && table.empty() && !r.tables.empty()) {
    schema = r.tables.front().schema;
    table = r.tables.front().name;
  }
  if (sqlite) {
    if (table.empty()) return std::nullopt;
    // SQLite calls its primary database "main", so a table name alone is enough there, while other
    // databases must be given a schema too.
    if (schema.empty()) schema = "main";
  } else if (schema.empty() || table.empty()) {
    return std::nullopt;
  }
  auto e = service.LayerExtent(r.connectionId, schema, table, r.geometryColumn);
  if (e && e->hasExtent) return GeometryToLayer(*e);
  // Without an extent the layer is still offered, by name alone. Its SRID stays 0, so it gets no
  // CRS label and the default projections apply.
  provider::GeometryLayerInfo bare;
  bare.schema = schema;
  bare.table = table;
  bare.geometryColumn = r.geometryColumn;
  return GeometryToLayer(bare);
}

// One database source's settings, filled by position in the table in Discover, so the order of the
// fields matters. `labels` is the provider name that CRSLabelForSRID receives, `fallback` allows
// FallbackLayer when the listing is empty, and `sqlite` lets that fallback do without a schema.
struct SpatialRow {
  const char* provider;  // "" for none required
  const char* labels;
  bool fallback;
  bool sqlite;
  const char* noConnection;
  const char* otherDatabase;
  const char* noLayers;
};

Result<Catalog> DiscoverSpatial(const data::Service& service, const Request& r, const SpatialRow& row) {
  Catalog c = WithModes(kAllModes);
  if (r.connectionId.empty()) {
    c.message = row.noConnection;
    return c;
  }
  // An empty provider in the row skips this check, so otherDatabase is then never shown.
  if (*row.provider != '\0' && service.ProviderForConnection(r.connectionId) != row.provider) {
    c.message = row.otherDatabase;
    return c;
  }
  ORVANE_ASSIGN(auto layers, service.ListGeometryLayers(r.connectionId));
  const auto measured = AddLayers(c, service, r.connectionId, std::move(layers));
  if (row.fallback && c.layers.empty()) {
    if (auto l = FallbackLayer(service, r, row.sqlite)) c.layers.push_back(std::move(*l));
  }
  if (c.layers.empty()) {
    c.message = row.noLayers;
    return c;
  }
  EnrichSpatialCatalog(c, service, r.connectionId, row.labels, measured);
  return c;
}

Result<Catalog> DiscoverReportDataset(const data::Service& service, const Request& r) {
  Catalog c = WithModes(kAllModes);
  if (r.connectionId.empty()) {
    c.message = "The current report has no data connection. Configure a query on the Data tab first.";
    return c;
  }
  // Goes on if the request has a geometry column, any query table, or a schema and table together;
  // a schema or a table alone is not enough.
  if (r.geometryColumn.empty() && r.tables.empty() && (r.schema.empty() || r.table.empty())) {
    c.message = "The current report has no geometry field. Add a spatial table on the Data tab.";
    return c;
  }
  ORVANE_ASSIGN(auto layers, service.ListGeometryLayers(r.connectionId));
  // Tables the report uses, as "schema.table", compared with exact case. If the set is empty, as
  // when only a geometry column was given, the filter below keeps every layer.
  std::set<std::string> wanted;
  for (const auto& t : r.tables) wanted.insert(t.schema + "." + t.name);
  if (!r.schema.empty() && !r.table.empty()) wanted.insert(r.schema + "." + r.table);
  std::erase_if(layers, [&](const provider::GeometryLayerInfo& g) {
    return !wanted.empty() && !wanted.contains(g.schema + "." + g.table);
  });
  const auto measured = AddLayers(c, service, r.connectionId, std::move(layers));
  if (c.layers.empty()) {
    if (auto l = FallbackLayer(service, r, false)) c.layers.push_back(std::move(*l));
  }
  if (c.layers.empty()) {
    c.message = "No geometry layers found for the current report dataset.";
    return c;
  }
  // Brings the report's own geometry column to the front, ignoring case, so that its extent starts
  // the map. This must come before EnrichSpatialCatalog. `measured` holds ids rather than
  // positions, so the swap does not upset it.
  if (!r.geometryColumn.empty()) {
    auto it = std::find_if(c.layers.begin(), c.layers.end(), [&](const LayerInfo& l) {
      return strings::EqualFold(l.geometryColumn, r.geometryColumn);
    });
    if (it != c.layers.end()) std::iter_swap(c.layers.begin(), it);
  }
  // No provider name is passed, so an SRID outside the known ranges gets the neutral label, such
  // as "Spatial Reference 40000".
  EnrichSpatialCatalog(c, service, r.connectionId, "", measured);
  return c;
}

Result<Catalog> DiscoverArcGIS(const data::Service* service, const Request& r) {
  Catalog c = WithModes({"currentGroup", "entireDataset", "fixed", "parameter"});
  if (r.connectionId.empty()) {
    c.message = "Select an ArcGIS Feature Server connection to load available layers.";
    return c;
  }
  if (service == nullptr) return Fail("data service is required");
  ORVANE_ASSIGN(auto config, service->GetConnection(r.connectionId));
  if (!config.provider.empty() && config.provider != "arcgis") {
    return Fail("connection is not an ArcGIS Feature Server connection");
  }
  // One 60-second limit covers the browse and all the field requests after it, not each request
  // separately.
  const auto ctx = provider::arcgis::Context::Background().WithTimeout(std::chrono::seconds(60));
  provider::arcgis::TokenCell token;
  ORVANE_ASSIGN(auto info, provider::arcgis::BrowseService(ctx, provider::arcgis::CleanServiceURL(config.host),
                                                           config.username, config.password, &token));
  c.serviceUrl = info.serviceUrl;
  for (const auto& entry : info.layers) {
    if (!entry.supportsQuery) continue;
    std::string name = strings::TrimSpace(entry.name);
    if (name.empty()) name = "layer_" + std::to_string(entry.id);
    // Each layer's own fields, inside the one browse and token: a name two layers share cannot
    // lend one the other's geometry column.
    std::string column = "SHAPE";
    int64_t srid = 0;
    if (auto fields = provider::arcgis::FetchLayerFields(ctx, entry.layerUrl, info.serviceUrl, config.username,
                                                         &token, config.password)) {
      for (const auto& f : fields->columns) {
        if (!f.isGeometry) continue;
        column = f.name;
        srid = f.srid > 0 ? f.srid : 0;
        // The first geometry field wins.
        break;
      }
    }
    LayerInfo l;
    l.id = l.nativeName = std::to_string(entry.id);
    l.name = l.title = entry.geometryType.empty() ? name : name + " (" + entry.geometryType + ")";
    l.schema = "layers";
    l.table = name;
    l.geometryColumn = column;
    l.srid = srid;
    l.geometryType = entry.geometryType;
    l.styles = {DefaultStyle()};
    l.crs = {srid >= 1 ? "EPSG:" + std::to_string(srid) : std::string("EPSG:4326")};
    c.layers.push_back(std::move(l));
  }
  if (c.layers.empty()) {
    c.message = "No queryable feature layers found on this ArcGIS service.";
    return c;
  }
  c.styles = {DefaultStyle()};
  c.projections = {"EPSG:4326", "EPSG:3857"};
  // Adds each layer's CRS after the two standard ones, skipping those already present, so the
  // standard pair stays first.
  for (const auto& l : c.layers) {
    for (const auto& crs : l.crs) {
      if (!crs.empty() && std::find(c.projections.begin(), c.projections.end(), crs) == c.projections.end()) {
        c.projections.push_back(crs);
      }
    }
  }
  return c;
}

// Works from the request alone and contacts nothing: the URL is only tested for being blank, with
// no check that it answers.
Catalog DiscoverTileSource(const Request& r) {
  Catalog c = WithModes({"currentGroup", "fixed", "parameter", "sql"});
  if (strings::TrimSpace(r.serviceUrl).empty()) {
    c.message = "Enter a service URL to configure this tile source.";
    return c;
  }
  LayerInfo l;
  l.id = "tiles";
  l.name = l.title = l.nativeName = r.source == "vectorTiles" ? "Vector tile layer" : "Tile layer";
  l.styles = {DefaultStyle()};
  c.layers = {l};
  c.styles = {DefaultStyle()};
  c.projections = {"EPSG:3857", "EPSG:4326"};
  c.preferredCrs = "EPSG:3857";  // the tiles' own grid
  return c;
}

}  // namespace

// Collects the chain from the nearest ancestor outwards, then reads it backwards so the outermost
// codes come first. With entry 0 holding A, entry 1 holding B with parent 0, and a layer that
// inherits entry 1 and adds C, the chain is 1, 0 and the result A, B, C. An index out of range, or
// a parent not before its child, ends the walk without an error. Repeated codes are kept.
std::vector<std::string> LayerCRS(const Catalog& c, const LayerInfo& l) {
  std::vector<int64_t> chain;
  // Each entry's parent comes before it, so the walk ends.
  for (auto at = l.inheritsCrs; at && *at >= 0 && static_cast<size_t>(*at) < c.inheritedCrs.size() &&
                                (chain.empty() || *at < chain.back());
       at = c.inheritedCrs[static_cast<size_t>(*at)].parent) {
    chain.push_back(*at);
  }
  std::vector<std::string> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const auto& codes = c.inheritedCrs[static_cast<size_t>(*it)].codes;
    out.insert(out.end(), codes.begin(), codes.end());
  }
  out.insert(out.end(), l.crs.begin(), l.crs.end());
  return out;
}

// The labels of a database's own numbering below are read by the map library as the rows' own
// system (MapCanvas.SOURCE_NUMBERING): a change here changes there.
std::string CRSLabelForSRID(int64_t srid, std::string_view rawProvider) {
  if (srid <= 0) return "";
  // The aliases must be tested before the general range: 3785 and 8307 lie inside 2000 to 32767
  // and would otherwise be labelled with their own numbers.
  if (srid == 3785 || srid == 3857 || srid == 102100 || srid == 102113) return "EPSG:3857";
  if (srid == 4326 || srid == 8307) return "EPSG:4326";
  if (srid >= 2000 && srid <= 32767) return "EPSG:" + std::to_string(srid);
  // Only numbers outside that range depend on the provider: 2154 is "EPSG:2154" everywhere, while
  // 40000 is "Oracle SRID 40000" for oracle and "Spatial Reference 40000" for a name not listed
  // here.
  const std::string p = strings::ToLower(strings::TrimSpace(rawProvider));
  if (p == "db2") return "IBM Spatial Reference " + std::to_string(srid);
  if (p == "mssql" || p == "sqlserver") return "SQL Server SRID " + std::to_string(srid);
  if (p == "oracle") return "Oracle SRID " + std::to_string(srid);
  return "Spatial Reference " + std::to_string(srid);
}

// Source names are matched exactly, including case. `service` may be null: without a connection
// the user still gets the prompt to select one.
Result<Catalog> Discover(const data::Service* service, const Request& r) {
  static const std::map<std::string, SpatialRow, std::less<>> kSpatial = {
      {"postgis", {"", "postgis", false, false, "Select a PostGIS connection to load available layers.", "",
                   "No geometry layers found on this connection."}},
      {"oracle_spatial", {"oracle", "oracle", false, false,
                          "Select an Oracle connection to load available spatial layers.",
                          "The selected connection is not an Oracle database.",
                          "No SDO_GEOMETRY layers found on this connection."}},
      {"mysql_spatial", {"mysql", "mysql", false, false,
                         "Select a MySQL connection to load available spatial layers.",
                         "The selected connection is not a MySQL or MariaDB database.",
                         "No spatial geometry layers found on this connection."}},
      {"db2_spatial", {"db2", "db2", true, false,
                       "Select an IBM Db2 connection to load available spatial layers.",
                       "The selected connection is not an IBM Db2 database.",
                       "No Db2 Spatial Extender geometry layers found on this connection."}},
      {"sqlserver_spatial", {"sqlserver", "sqlserver", true, false,
                             "Select a Microsoft SQL Server connection to load available spatial layers.",
                             "The selected connection is not a Microsoft SQL Server database.",
                             "No SQL Server geometry/geography layers found on this connection."}},
      {"snowflake_spatial", {"snowflake", "snowflake", true, false,
                             "Select a Snowflake connection to load available spatial layers.",
                             "The selected connection is not a Snowflake database.",
                             "No Snowflake GEOGRAPHY/GEOMETRY layers found on this connection."}},
      {"sqlite_spatial", {"sqlite", "sqlite", true, true,
                          "Select a SQLite / GeoPackage connection to load available spatial layers.",
                          "The selected connection is not a SQLite / GeoPackage database.",
                          "No GeoPackage geometry layers found on this connection (open a .gpkg with "
                          "gpkg_geometry_columns)."}},
  };
  const std::string& source = r.source;
  if (source.empty() || source == "reportDataset") {
    if (r.connectionId.empty() || service == nullptr) {
      Catalog c = WithModes(kAllModes);
      c.message = "The current report has no data connection. Configure a query on the Data tab first.";
      return c;
    }
    return DiscoverReportDataset(*service, r);
  }
  if (auto it = kSpatial.find(source); it != kSpatial.end()) {
    if (service == nullptr) {
      // A chosen connection cannot be looked up without the service, so this is an error and not a
      // message.
      if (!r.connectionId.empty()) return Fail("data service not initialized");
      Catalog c = WithModes(kAllModes);
      c.message = it->second.noConnection;
      return c;
    }
    return DiscoverSpatial(*service, r, it->second);
  }
  if (source == "arcgis") return DiscoverArcGIS(service, r);
  if (source == "geoserver") return DiscoverGeoServer(service, r);
  if (source == "qgisServer") return DiscoverQGIS(service, r);
  if (source == "wms") return DiscoverGenericWMS(service, r);
  if (source == "xyz" || source == "vectorTiles") return DiscoverTileSource(r);
  return Failf("unsupported map source: {}", source);
}

}  // namespace orvane::mapcatalog
