// The GeoPackage catalogue: detection, layers and their extents.
#include <algorithm>
#include <map>
#include <optional>

#include "base/strings.h"
#include "provider/envelope.h"
#include "provider/relational/preview.h"
#include "provider/sqlite/internal.h"
#include "provider/sqlite/sqlite.h"

namespace orvane::provider::sqlite {

using platform::sqldb::DB;
using platform::sqldb::Value;
using namespace std::chrono_literals;

// The presence of a gpkg_contents table is the whole test; its columns and the other catalogue
// tables are not looked at, so a true result does not promise a complete catalogue. SQLite reads a
// file's content only when first queried, so a file that is no database can first show itself
// here.
Result<bool> detectGeoPackage(const Context& ctx, platform::sqldb::DB& db) {
  auto fail = [](const Error& err) -> std::unexpected<Error> {
    std::string lower = strings::ToLower(err.message());
    if (strings::Contains(lower, "malformed") || strings::Contains(lower, "corrupt") ||
        strings::Contains(lower, "not a database")) {
      return Fail("Unable to open SQLite database");
    }
    return std::unexpected(friendlyErr(err));
  };
  auto rows = db.Query(ctx,
                       "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                       "name = 'gpkg_contents' LIMIT 1");
  if (!rows) return fail(rows.error());
  auto more = rows->Next();
  if (!more) return fail(more.error());
  return *more;
}

// A plain SQLite file gives an empty list, but in a GeoPackage a single unusable row fails the
// whole listing.
Result<std::vector<GeometryLayerInfo>> Provider::ListGeometryLayers(
    const ConnectionConfig& config) const {
  Context ctx = Limit(30s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  ORVANE_ASSIGN(bool gpkg, detectGeoPackage(ctx, *db));
  if (!gpkg) return std::vector<GeometryLayerInfo>{};
  // The LEFT JOIN keeps layers that have no gpkg_contents row. COALESCE turns absent bounds into
  // 0, so the ninth column tells a real 0 from a missing one: it is 1 only when all four bounds
  // are recorded.
  auto rows = db->Query(
      ctx,
      "SELECT gc.table_name, gc.column_name, gc.geometry_type_name, gc.srs_id, "
      "COALESCE(c.min_x, 0), COALESCE(c.min_y, 0), COALESCE(c.max_x, 0), COALESCE(c.max_y, 0), "
      "CASE WHEN c.min_x IS NOT NULL AND c.min_y IS NOT NULL AND c.max_x IS NOT NULL "
      "AND c.max_y IS NOT NULL THEN 1 ELSE 0 END "
      "FROM gpkg_geometry_columns gc LEFT JOIN gpkg_contents c ON c.table_name = gc.table_name "
      "ORDER BY gc.table_name, gc.column_name");
  if (!rows) return Fail(kGeoPackageInvalid);
  std::vector<GeometryLayerInfo> out;
  while (true) {
    ORVANE_ASSIGN(bool more, rows->Next());
    if (!more) break;
    const auto& r = rows->Values();
    auto* table = std::get_if<std::string>(&r[0]);
    auto* column = std::get_if<std::string>(&r[1]);
    auto* type = std::get_if<std::string>(&r[2]);
    auto srid = relational::CellNumber(r[3]);
    // Also guards the dereferences and the std::get below, since SQLite may store any type in a
    // column whatever its declaration.
    if (!table || !column || !type || !srid || !std::holds_alternative<int64_t>(r[8])) {
      return Fail(kGeoPackageInvalid);
    }
    GeometryLayerInfo layer;
    layer.schema = "main";
    layer.table = *table;
    layer.geometryColumn = *column;
    layer.geometryType = normalizeGeometryType(*type);
    layer.srid = static_cast<int64_t>(*srid);
    if (std::get<int64_t>(r[8]) == 1) {
      relational::SetExtent(layer, {r[4], r[5], r[6], r[7]});
      // The four bounds are present but SetExtent did not accept them, which counts as a damaged
      // catalogue and not as a layer without an extent.
      if (!layer.hasExtent) return Fail(kGeoPackageInvalid);
    }
    out.push_back(std::move(layer));
  }
  return out;
}

namespace {

// The bounds of a layer's rows, for a table whose gpkg_contents row records none: its spatial
// index's, else those of each geometry blob (the envelope of its header, else its WKB).
void RowsExtent(const Context& ctx, DB& db, GeometryLayerInfo& info) {
  // A missing index makes the query fail, and control falls through to the rows. An empty index
  // still gives one row, of NULLs, which sets no extent either.
  if (auto rows = db.Query(ctx, "SELECT min(minx), min(miny), max(maxx), max(maxy) FROM " +
                                    Quote("rtree_" + info.table + "_" + info.geometryColumn))) {
    auto more = rows->Next();
    if (more && *more) relational::SetExtent(info, rows->Values());
    if (info.hasExtent) return;
  }
  const std::string col = Quote(info.geometryColumn);
  // Reads every geometry of the table, so it comes after the cheaper index lookup.
  auto rows = db.Query(ctx, "SELECT " + col + " FROM " + Quote(info.table) + " WHERE " + col + " IS NOT NULL");
  if (!rows) return;
  std::optional<Envelope> all;
  while (true) {
    auto more = rows->Next();
    if (!more || !*more) break;
    const auto* blob = std::get_if<platform::sqldb::Bytes>(&rows->Values()[0]);
    // A value that is not a blob, or a blob without a readable envelope, is passed over; the other
    // rows still count.
    if (blob == nullptr) continue;
    auto e = EnvelopeFromGeoPackage(blob->data);
    if (!e) continue;
    // The first envelope starts the union. Starting from zeros would pull the point (0, 0) into
    // every extent.
    if (all) all->Extend(*e);
    else all = e;
  }
  if (!all) return;
  info.minX = all->minX;
  info.minY = all->minY;
  info.maxX = all->maxX;
  info.maxY = all->maxY;
  info.hasExtent = true;
}

}  // namespace

// Wraps LayerExtents for one layer. The names are checked first because LayerExtents returns a
// layer lacking either one unchanged, without an error. The schema is copied into the result but
// takes no part in the lookup; geometry type and srid are not filled in.
Result<GeometryLayerInfo> Provider::LayerExtent(const ConnectionConfig& config,
                                                const std::string& schema,
                                                const std::string& table,
                                                const std::string& column) const {
  if (table.empty() || column.empty()) return Fail("table and geometry column are required");
  GeometryLayerInfo info;
  info.schema = schema.empty() ? "main" : schema;
  info.table = table;
  info.geometryColumn = column;
  ORVANE_ASSIGN(auto one, LayerExtents(config, {std::move(info)}));
  return std::move(one.front());
}

// Returns the same layers in the same order, filling in only those that name a table and column
// and have no extent yet. If there are none, the database is not opened. Failing to open it is an
// error; failing to find bounds is not.
Result<std::vector<GeometryLayerInfo>> Provider::LayerExtents(const ConnectionConfig& config,
                                                              std::vector<GeometryLayerInfo> layers) const {
  auto wanted = [](const GeometryLayerInfo& l) { return !l.hasExtent && !l.table.empty() && !l.geometryColumn.empty(); };
  if (std::none_of(layers.begin(), layers.end(), wanted)) return layers;
  Context ctx = Limit(45s);
  ORVANE_ASSIGN(auto db, open(ctx, config));
  // A plain SQLite file, a missing row or a null bound: no extent, and no error.
  if (auto gpkg = detectGeoPackage(ctx, *db); !gpkg || !*gpkg) return layers;
  // One query serves all layers. If it fails, as when the bound columns do not exist, the map
  // stays empty and each layer falls back to its index or rows.
  std::map<std::string, std::vector<Value>> recorded;
  if (auto rows = db->Query(ctx, "SELECT table_name, min_x, min_y, max_x, max_y FROM gpkg_contents")) {
    while (true) {
      auto more = rows->Next();
      if (!more || !*more) break;
      const auto& r = rows->Values();
      recorded[Text(r[0])] = {r[1], r[2], r[3], r[4]};
    }
  }
  for (auto& l : layers) {
    if (!wanted(l)) continue;
    // Recorded bounds that are NULL leave hasExtent false, so the next line still tries the index
    // and then the rows.
    if (auto it = recorded.find(l.table); it != recorded.end()) relational::SetExtent(l, it->second);
    if (!l.hasExtent) RowsExtent(ctx, *db, l);
  }
  return layers;
}

}  // namespace orvane::provider::sqlite
