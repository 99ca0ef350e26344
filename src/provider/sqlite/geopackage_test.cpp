/*
 * Checks GeoPackage support through the provider's public calls: listing layers, finding extents,
 * listing columns, testing a connection and previewing rows. The first test uses a well-formed
 * catalogue made from SQL, the second a plain file and two damaged catalogues, and the third a
 * file that ogr2ogr writes, to compare with real GDAL output. The third also takes away the
 * recorded bounds and then the spatial index, so that each fallback for an extent is exercised in
 * turn. Each test works in its own temporary directory.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/test_files.h"
#include "platform/sqldb/testenv.h"
#include "provider/sqlite/sqlite.h"
#include "provider/sqlite/testdb.h"

namespace orvane::provider::sqlite {
namespace {

using testdb::Conn;

// The bracketed bounds appear only when hasExtent is set, so a layer without an extent reads
// differently from one whose bounds are all 0.
std::string Describe(const GeometryLayerInfo& l) {
  std::string s = l.schema + "." + l.table + "." + l.geometryColumn + " " + l.geometryType + " " +
                  std::to_string(l.srid);
  if (l.hasExtent) s += fmt::format(" [{} {} {} {}]", l.minX, l.minY, l.maxX, l.maxY);
  return s;
}

TEST(GeoPackage, LayersExtentsAndGeometryColumns) {
  testfiles::TempDir dir;
  const std::string path = dir / "city.gpkg";
  testdb::Make(path, testdb::kGeoPackage);
  Provider p;

  auto layers = p.ListGeometryLayers(Conn(path));
  ASSERT_TRUE(layers) << layers.error().message();
  std::vector<std::string> got;
  for (const auto& l : *layers) got.push_back(Describe(l));
  // Layers come sorted by table, then column. The extent of places has equal minimum and maximum
  // on both axes, so a box of no size still counts as an extent; parcels has none and is listed
  // all the same.
  EXPECT_EQ(got, (std::vector<std::string>{"main.parcels.shape MULTIPOLYGON 3857",
                                           "main.places.geom POINT 4326 [1 2 1 2]",
                                           "main.roads.geom LINESTRING 4326 [-10.5 20 30 40.25]"}));

  // LayerExtent fills in neither type nor srid, hence the two spaces and the 0 in each want. An
  // empty schema becomes "main", another is handed back as given, and an unknown table gives no
  // extent rather than an error.
  struct Case {
    std::string schema, table, column;
    std::string want;
  } cases[] = {
      {"", "roads", "geom", "main.roads.geom  0 [-10.5 20 30 40.25]"},
      {"other", "roads", "geom", "other.roads.geom  0 [-10.5 20 30 40.25]"},
      {"", "parcels", "shape", "main.parcels.shape  0"},
      {"", "nowhere", "g", "main.nowhere.g  0"},
  };
  for (const auto& c : cases) {
    auto extent = p.LayerExtent(Conn(path), c.schema, c.table, c.column);
    ASSERT_TRUE(extent) << c.table << ": " << extent.error().message();
    EXPECT_EQ(Describe(*extent), c.want);
  }
  // Each pair leaves one name empty; either is enough to be refused.
  for (auto [table, column] : {std::pair{"", "geom"}, std::pair{"roads", ""}}) {
    auto missing = p.LayerExtent(Conn(path), "main", table, column);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "table and geometry column are required");
  }

  auto columns = p.ListColumns(Conn(path), "main", "parcels");
  ASSERT_TRUE(columns) << columns.error().message();
  ASSERT_EQ(columns->size(), 3u);
  EXPECT_FALSE((*columns)[1].isGeometry);
  EXPECT_TRUE((*columns)[2].isGeometry);
  // For a geometry column, dataType carries the geometry type as well.
  EXPECT_EQ((*columns)[2].geometryType, "MULTIPOLYGON");
  EXPECT_EQ((*columns)[2].srid, 3857);
  EXPECT_EQ((*columns)[2].dataType, "MULTIPOLYGON");

  auto test = p.TestConnection(Conn(path));
  ASSERT_TRUE(test);
  EXPECT_EQ(test->message, "Connected (GeoPackage)");

  // The geometry blob comes back as bytes: above 64 bytes it would be capped, this one is 29.
  auto blob = p.PreviewQuery(Conn(path), "SELECT length(geom), typeof(geom) FROM places", {}, 0);
  ASSERT_TRUE(blob);
  EXPECT_EQ((*blob)->rows, (std::vector<std::vector<std::string>>{{"29", "blob"}}));
}

// The listing is strict and the extent lookup lenient: the same broken file fails
// ListGeometryLayers and ListColumns, yet LayerExtent answers without bounds.
TEST(GeoPackage, PlainAndDamagedCatalogues) {
  testfiles::TempDir dir;
  const std::string plain = dir / "plain.db";
  testdb::Make(plain, "CREATE TABLE t (geom BLOB);");
  const std::string broken = dir / "broken.gpkg";
  // Has gpkg_contents, so it is taken for a GeoPackage, but lacks gpkg_geometry_columns and the
  // bound columns.
  testdb::Make(broken, "CREATE TABLE gpkg_contents (table_name TEXT); CREATE TABLE roads (g);");
  const std::string nulls = dir / "nulls.gpkg";
  // SQLite keeps the text 'x' even in an integer column, so the srid cannot be read as a number.
  // The row for 'zz' sorts after the sound layers, which shows that one bad row discards those
  // already read.
  testdb::Make(nulls, std::string(testdb::kGeoPackage) +
                          "INSERT INTO gpkg_geometry_columns VALUES ('zz', 'g', 'POINT', 0, 0, 0);"
                          "UPDATE gpkg_geometry_columns SET srs_id = 'x' WHERE table_name = 'zz';");
  Provider p;

  auto none = p.ListGeometryLayers(Conn(plain));
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  // No catalogue at all is an ordinary case: the call succeeds, with the schema filled in and no
  // extent.
  auto extent = p.LayerExtent(Conn(plain), "", "t", "geom");
  ASSERT_TRUE(extent);
  EXPECT_FALSE(extent->hasExtent);
  EXPECT_EQ(extent->schema, "main");

  for (const auto& path : {broken, nulls}) {
    auto layers = p.ListGeometryLayers(Conn(path));
    ASSERT_FALSE(layers) << path;
    EXPECT_EQ(layers.error().message(), "GeoPackage metadata is incomplete or invalid") << path;
  }
  auto columns = p.ListColumns(Conn(broken), "", "roads");
  ASSERT_FALSE(columns);
  EXPECT_EQ(columns.error().message(), "GeoPackage metadata is incomplete or invalid");
  auto noBounds = p.LayerExtent(Conn(broken), "", "roads", "g");
  ASSERT_TRUE(noBounds);
  EXPECT_FALSE(noBounds->hasExtent);
}

// A GeoPackage written by GDAL rather than by hand.
TEST(GeoPackage, WrittenByOgr2ogr) {
  auto ogr = process::LookPath("ogr2ogr");
  if (!ogr) {
    // In CI a missing tool fails the test, so the coverage cannot vanish unnoticed; elsewhere the
    // test is skipped.
    if (platform::sqldb::testenv::InCI()) FAIL() << "ogr2ogr (gdal-bin) is not installed";
    GTEST_SKIP() << "ogr2ogr (gdal-bin) is not installed";
  }
  testfiles::TempDir dir;
  // With two points, Bergen supplies both minimums (5.32, 60.39) and Tromsø both maximums (18.95,
  // 69.65).
  testfiles::WriteFile(dir / "towns.geojson", R"({"type": "FeatureCollection", "features": [
    {"type": "Feature", "properties": {"name": "Tromsø"},
     "geometry": {"type": "Point", "coordinates": [18.95, 69.65]}},
    {"type": "Feature", "properties": {"name": "Bergen"},
     "geometry": {"type": "Point", "coordinates": [5.32, 60.39]}}]})");
  // The option -nln fixes the table name as towns, which the queries below and the index name
  // rtree_towns_geom rely on; -a_srs gives the layer the srid 4326.
  auto run = process::Run({.path = *ogr,
                           .args = {"-f", "GPKG", dir / "towns.gpkg", dir / "towns.geojson",
                                    "-nln", "towns", "-a_srs", "EPSG:4326"},
                           .timeout = std::chrono::seconds(60)});
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_TRUE(run->Success()) << run->FailureText() << run->err;

  Provider p;
  auto layers = p.ListGeometryLayers(Conn(dir / "towns.gpkg"));
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->size(), 1u);
  const auto& l = (*layers)[0];
  EXPECT_EQ(l.schema, "main");
  EXPECT_EQ(l.table, "towns");
  EXPECT_EQ(l.geometryType, "POINT");
  EXPECT_EQ(l.srid, 4326);
  ASSERT_TRUE(l.hasExtent);
  EXPECT_DOUBLE_EQ(l.minX, 5.32);
  EXPECT_DOUBLE_EQ(l.minY, 60.39);
  EXPECT_DOUBLE_EQ(l.maxX, 18.95);
  EXPECT_DOUBLE_EQ(l.maxY, 69.65);

  // Passes on the column name that the listing reported, as a caller would.
  auto extent = p.LayerExtent(Conn(dir / "towns.gpkg"), "", "towns", l.geometryColumn);
  ASSERT_TRUE(extent);
  EXPECT_TRUE(extent->hasExtent);
  EXPECT_DOUBLE_EQ(extent->maxY, 69.65);

  auto rows = p.PreviewQuery(Conn(dir / "towns.gpkg"), "SELECT name FROM towns ORDER BY name",
                             {}, 0);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ((*rows)->rows, (std::vector<std::vector<std::string>>{{"Bergen"}, {"Tromsø"}}));

  // Bounds that gpkg_contents does not record: the spatial index's (single precision, rounded
  // outwards), else those of the rows (GDAL writes no envelope in a point's header, so its WKB is
  // read).
  GeometryLayerInfo unbounded = l;
  // LayerExtents leaves a layer that already has an extent alone, so the flag must be cleared for
  // the lookup to run.
  unbounded.hasExtent = false;
  // The changes add up in the same file, and their order matters. With the recorded bounds gone
  // the index answers; with the index gone too, only the rows are left. Dropping the index first
  // would leave the catalogue answering.
  for (const char* change : {"UPDATE gpkg_contents SET min_x = NULL, min_y = NULL, max_x = NULL, max_y = NULL",
                             "DROP TABLE rtree_towns_geom"}) {
    SCOPED_TRACE(change);
    testdb::Make(dir / "towns.gpkg", change);
    auto filled = p.LayerExtents(Conn(dir / "towns.gpkg"), {unbounded});
    ASSERT_TRUE(filled) << filled.error().message();
    ASSERT_EQ(filled->size(), 1u);
    const auto& e = filled->front();
    ASSERT_TRUE(e.hasExtent);
    // Neighbouring single-precision numbers near 69.65 lie about 0.0000076 apart, so the tolerance
    // of 0.00001 admits the index's outward rounding, where the exact comparison used above would
    // fail.
    EXPECT_NEAR(e.minX, 5.32, 1e-5);
    EXPECT_NEAR(e.minY, 60.39, 1e-5);
    EXPECT_NEAR(e.maxX, 18.95, 1e-5);
    EXPECT_NEAR(e.maxY, 69.65, 1e-5);
  }
}

}  // namespace
}  // namespace orvane::provider::sqlite
