/*
 * Drives Discover, which turns a map source and a saved connection into a catalogue of layers,
 * coordinate codes, extents and styles, and checks the WMS capabilities parser below it. The
 * discovery tests save a connection into a throwaway data service, pass its id to Discover and
 * compare the answer with literal values. The parsing tests skip the service: they hand a document
 * to ParseWMSCapabilities and its result to PopulateWMSCatalog, then read codes back through
 * LayerCRS. The far ends are live databases and map servers, recorded SQL answers, or an HTTP
 * server inside the process. The PostgreSQL and MariaDB parts skip when their server is not
 * configured, except under CI, where that is a failure.
 */
#include "mapcatalog/catalog.h"

#include <algorithm>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/strings.h"
#include "base/test_files.h"
#include "data/service.h"
#include "mapcatalog/wms.h"
#include "model/maps.h"
#include "platform/keyring/fake.h"
#include "platform/sqldb/fake_driver.h"
#include "platform/sqldb/testenv.h"
#include "provider/arcgis/koop_fixture.h"
#include "provider/cgi_fixture.h"

namespace orvane::mapcatalog {
namespace {

namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// A data service of its own for each test, with connections in a temporary folder and secrets in a
// fake keyring, so nothing carries over between tests. cfg has to stay above service: members are
// built in declaration order and destroyed in reverse, so the folder exists before the store takes
// its path and goes after the store does.
struct Services {
  testfiles::TempDir cfg;
  data::Service service{std::make_shared<storage::ConnectionStore>(cfg / "connections.json"),
                        std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
                        data::DefaultRegistry()};
  // Returns the new id, or an empty string once a failed save has been recorded. EXPECT does not
  // stop the test, so a caller goes on with the empty id and the failures after it follow from the
  // first.
  std::string Save(provider::ConnectionConfig c) {
    // The provider and a counter make the name, and the counter moves for unnamed connections
    // alone. In DispatchAndLabels the three saves become postgis1, oracle2 and geoserver3.
    if (c.name.empty()) c.name = c.provider + std::to_string(++n);
    auto saved = service.SaveConnection(c);
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }
  int n = 0;
};

// Pins which empty fields are written and which are left out. A catalogue keeps its four empty
// lists as [], so a reader can iterate them without a null check, while a layer drops what is
// empty except id and name.
TEST(MapCatalogRecords, JSONForms) {
  EXPECT_EQ(json::Marshal(Catalog{}), R"({"layers":[],"styles":[],"extentModes":[],"projections":[]})");
  LayerInfo l;
  EXPECT_EQ(json::Marshal(l), R"({"id":"","name":""})");
  EXPECT_EQ(json::Marshal(DefaultStyle()), R"({"name":"","title":"Default"})");
  Request r;
  // An object with no keys decodes without error, so a request may leave out source and arrive at
  // Discover with an empty one.
  ASSERT_TRUE(json::Unmarshal("{}", r));
  EXPECT_EQ(r.source, "");
}

// Separates the two ways Discover declines. A source it does not know, or an ArcGIS request on
// another kind of connection, is an error. A missing connection, or the wrong one for a spatial
// database source, is a successful catalogue whose message tells the user what to do.
TEST(MapCatalog, DispatchAndLabels) {
  Services s;
  // Source names are matched with their case: WMS is refused here, while wms is accepted in the
  // tests further down.
  EXPECT_EQ(Discover(&s.service, {.source = "WMS"}).error().message(), "unsupported map source: WMS");
  auto empty = Discover(&s.service, {});
  ASSERT_TRUE(empty);
  // A default Catalog has no extent modes, as JSONForms shows, so Discover adds these seven even
  // when it has no layers to offer.
  EXPECT_EQ(empty->extentModes.size(), 7u);
  EXPECT_EQ(empty->message, "The current report has no data connection. Configure a query on the Data tab first.");
  // A tile source needs no saved connection. The template yields one made-up layer, and the
  // catalogue's serviceUrl stays empty although the request carried one.
  auto tiles = Discover(&s.service, {.source = "xyz", .serviceUrl = "https://tiles.example/{z}/{x}/{y}.png"});
  ASSERT_TRUE(tiles);
  ASSERT_EQ(tiles->layers.size(), 1u);
  EXPECT_EQ(tiles->layers[0].name, "Tile layer");
  EXPECT_EQ(tiles->serviceUrl, "");
  EXPECT_EQ(tiles->preferredCrs, "EPSG:3857");
  // A URL of two spaces counts as no URL, so the answer is the prompt and not a tile layer.
  EXPECT_EQ(Discover(&s.service, {.source = "vectorTiles", .serviceUrl = "  "})->message,
            "Enter a service URL to configure this tile source.");
  // Two numbers are translated whatever the provider: 3785 becomes EPSG:3857 and 8307 becomes
  // EPSG:4326. 2193 passes through as an EPSG code. 40000 and 1 do not, and take a label from the
  // provider, or the neutral Spatial Reference when there is none. The provider is trimmed and
  // compared without case, so " DB2 " still gives the IBM label.
  struct Case {
    int64_t srid;
    const char* provider;
    const char* want;
  } cases[] = {{3785, "", "EPSG:3857"},     {8307, "", "EPSG:4326"},
               {2193, "", "EPSG:2193"},     {40000, "oracle", "Oracle SRID 40000"},
               {40000, "", "Spatial Reference 40000"}, {1, " DB2 ", "IBM Spatial Reference 1"},
               {40000, "sqlserver", "SQL Server SRID 40000"}};
  for (const auto& c : cases) EXPECT_EQ(CRSLabelForSRID(c.srid, c.provider), c.want) << c.srid;
  // The expected answer is about the provider stored with the connection, so the host and database
  // names here need not lead anywhere.
  const std::string pg = s.Save({.provider = "postgis", .host = "h", .database = "d"});
  EXPECT_EQ(Discover(&s.service, {.source = "mysql_spatial", .connectionId = pg})->message,
            "The selected connection is not a MySQL or MariaDB database.");
  EXPECT_EQ(Discover(&s.service, {.source = "oracle_spatial"})->message,
            "Select an Oracle connection to load available spatial layers.");
  // Each source names its own database in the message, so the loop compares the shared opening
  // words and leaves the rest open.
  for (const char* source : {"oracle_spatial", "db2_spatial", "snowflake_spatial"}) {
    auto other = Discover(&s.service, {.source = source, .connectionId = pg});
    ASSERT_TRUE(other) << source;
    EXPECT_TRUE(other->message.starts_with("The selected connection is not ")) << other->message;
  }
  // A saved Oracle connection: the data service's own answer comes back unchanged.
  // A closed loopback port: the driver's answer is the same on every attempt (a name lookup's
  // text is not).
  const std::string ora = s.Save({.provider = "oracle", .host = "127.0.0.1", .port = 1, .database = "d"});
  // The connection is of the right kind this time, so the failure to list its layers comes back as
  // an error and not as a message in a catalogue.
  auto oracle = Discover(&s.service, {.source = "oracle_spatial", .connectionId = ora});
  ASSERT_FALSE(oracle);
  // The driver numbers each attempt ("(CONNECTION_ID=…)"); the rest is the adapter's text.
  auto unnumbered = [](std::string t) {
    // Cuts each marker through its closing parenthesis, or to the end of the text if there is
    // none. Every pass removes the marker it found, so the loop ends. For example "x
    // (CONNECTION_ID=ab) y" becomes "x  y", with both spaces kept.
    for (size_t at; (at = t.find("(CONNECTION_ID=")) != std::string::npos;) {
      size_t end = t.find(')', at);
      t.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
    return t;
  };
  // Discover and the direct call each make their own attempt and get their own number, so both
  // texts are stripped before they are compared.
  EXPECT_EQ(unnumbered(oracle.error().message()),
            unnumbered(s.service.ListGeometryLayers(ora).error().message()));
  const std::string geo = s.Save({.provider = "geoserver", .host = "http://127.0.0.1:1/geoserver"});
  EXPECT_EQ(Discover(&s.service, {.source = "arcgis", .connectionId = geo}).error().message(),
            "connection is not an ArcGIS Feature Server connection");
}

// Runs against a live PostGIS database, first through the report's tables and then through the
// whole connection. The mapcat schema is dropped and rebuilt at the start, so what an earlier run
// left behind does not change the result.
TEST(MapCatalog, PostGISLayers) {
  auto found = te::Find("ORVANE_TEST_PG");
  if (!found) {
    // FAIL returns from the test, so the skip below is reached outside CI alone. Without this
    // check a CI machine that lost its database would still report success.
    if (te::InCI()) FAIL() << "PostgreSQL not set up";
    GTEST_SKIP() << "run under scripts/testenv";
  }
  auto db = platform::sqldb::DB::Open("postgres", te::PostgresParams(*found));
  ASSERT_TRUE(db);
  // The tables differ in how an extent can be had. parcels has a row but is not analysed here,
  // roads is empty, and stations holds 1001 analysed points from x 500000 to 501000 and y 4649000
  // to 4651000. One name contains spaces and quotes, sites uses geography instead of geometry, and
  // the view broken divides by the single 0 in zero as soon as it is read.
  auto made = (*db)->Exec(platform::sqldb::Context::Background().WithTimeout(30s), R"(
      CREATE EXTENSION IF NOT EXISTS postgis;
      DROP SCHEMA IF EXISTS mapcat CASCADE; CREATE SCHEMA mapcat;
      CREATE TABLE mapcat.parcels (id int, geom geometry(MultiPolygon, 3857));
      INSERT INTO mapcat.parcels VALUES (1, ST_Multi(ST_MakeEnvelope(100, 200, 300, 400, 3857)));
      CREATE TABLE mapcat.roads (id int, way geometry(LineString, 4326));
      CREATE TABLE mapcat.stations (id int, geom geometry(Point, 32632));
      INSERT INTO mapcat.stations SELECT i, ST_SetSRID(ST_MakePoint(500000 + i, 4649000 + 2 * i), 32632)
        FROM generate_series(0, 1000) i;
      ANALYZE mapcat.stations;
      CREATE TABLE mapcat."Odd ""Name""" (g geometry(Point, 4326));
      INSERT INTO mapcat."Odd ""Name""" VALUES (ST_SetSRID(ST_MakePoint(-70.5, -33.25), 4326));
      ANALYZE mapcat."Odd ""Name""";
      CREATE TABLE mapcat.sites (g geography(Point, 4326));
      INSERT INTO mapcat.sites VALUES ('POINT(7 45)'), ('POINT(8 46)');
      ANALYZE mapcat.sites;
      CREATE TABLE mapcat.zero (n int);
      INSERT INTO mapcat.zero VALUES (0);
      CREATE VIEW mapcat.broken AS
        SELECT ST_SetSRID(ST_MakePoint(1 / n, 0), 4326)::geometry(Point, 4326) AS geom FROM mapcat.zero;)");
  ASSERT_TRUE(made) << made.error().message();
  Services s;
  const std::string id = s.Save({.provider = "postgis", .host = found->host, .port = *strings::ParseInt(found->port),
                                 .database = found->database, .username = found->user, .password = found->password,
                                 .sslMode = "disable"});
  // With reportDataset the tables of the query limit the answer, so two layers come back although
  // the schema holds more.
  Request r{.source = "reportDataset", .connectionId = id,
            .tables = {model::QueryTable{.schema = "mapcat", .name = "parcels"},
                       model::QueryTable{.schema = "mapcat", .name = "roads"}}};
  auto c = Discover(&s.service, r);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->layers.size(), 2u);
  // The order of the two layers is not settled until a geometry column is named, so roads is
  // looked up in either place.
  const LayerInfo& roads = c->layers[0].table == "roads" ? c->layers[0] : c->layers[1];
  EXPECT_EQ(roads.id, "mapcat.roads.way");
  EXPECT_EQ(roads.title, "mapcat.roads (way)");
  EXPECT_EQ(roads.crs, std::vector<std::string>{"EPSG:4326"});
  EXPECT_EQ(c->styles, std::vector<StyleInfo>{DefaultStyle()});
  // The geometry column named moves its layer to the front; its real extent starts the map.
  r.geometryColumn = "GEOM";
  // GEOM finds the column geom, so the match ignores case. parcels then comes first, its envelope
  // of 100 200 300 400 becomes the default extent, and its code EPSG:3857 leads the projections
  // ahead of EPSG:4326 from roads.
  c = Discover(&s.service, r);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->layers[0].table, "parcels");
  ASSERT_TRUE(c->defaultExtent);
  EXPECT_EQ(c->defaultExtent->minX, 100);
  EXPECT_EQ(c->defaultExtent->maxY, 400);
  EXPECT_EQ(c->projections, (std::vector<std::string>{"EPSG:3857", "EPSG:4326"}));
  // The request is reused, so the column named in the last step is cleared; what narrows the
  // answer now is the table list by itself.
  r.tables = {model::QueryTable{.schema = "mapcat", .name = "roads"}};
  r.geometryColumn.clear();
  c = Discover(&s.service, r);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->layers.size(), 1u);
  EXPECT_EQ(c->layers[0].table, "roads");
  // Every layer with its extent: the statistics' where the table was analysed (they cover the
  // rows), else the rows' own; an empty table has none, and a view that fails to read costs only
  // its own.
  auto all = Discover(&s.service, {.source = "postgis", .connectionId = id});
  ASSERT_TRUE(all) << all.error().message();
  // The postgis source lists the whole connection, so other schemas are passed over. Keying by
  // table name makes the comparison below independent of the order in which layers arrive.
  std::map<std::string, std::string> extents;
  for (const auto& l : all->layers) {
    if (l.schema != "mapcat") continue;
    extents[l.table] = l.extent ? fmt::format("{} {} {} {}", l.extent->minX, l.extent->minY, l.extent->maxX,
                                              l.extent->maxY)
                                : "none";
  }
  auto stations = std::find_if(all->layers.begin(), all->layers.end(),
                               [](const LayerInfo& l) { return l.schema == "mapcat" && l.table == "stations"; });
  ASSERT_NE(stations, all->layers.end());
  ASSERT_TRUE(stations->extent);
  // The statistics' box holds the rows with a little to spare; the rows' own would be exact.
  EXPECT_LT(stations->extent->minX, 500000);
  EXPECT_GT(stations->extent->maxX, 501000);
  EXPECT_LE(stations->extent->minY, 4649000);
  EXPECT_GE(stations->extent->maxY, 4651000);
  // The rows span 1000 in x, so the box may exceed them by less than 100 in total. The earlier
  // checks alone would also accept a box far too large.
  EXPECT_LT(stations->extent->maxX - stations->extent->minX, 1100);
  // The statistics give stations an approximate box that has just been checked by range, so it is
  // taken out before the exact comparison.
  extents.erase("stations");
  // zero is absent because it has no geometry column. broken is still listed, since its column
  // type is known without reading a row. The table with one point gets a box with no width or
  // height, which is a valid extent and not a missing one.
  EXPECT_EQ(extents, (std::map<std::string, std::string>{{"Odd \"Name\"", "-70.5 -33.25 -70.5 -33.25"},
                                                         {"broken", "none"},
                                                         {"parcels", "100 200 300 400"},
                                                         {"roads", "none"},
                                                         {"sites", "7 45 8 46"}}));
}

// The GeoPackage half needs no server and runs first, so its checks take place even where the
// MariaDB half is skipped.
TEST(MapCatalog, MariaDBAndGeoPackageLayers) {
  Services s;
  testfiles::TempDir dir;
  ASSERT_EQ(provider::testing::MakeMapFolder(dir.path()), "");
  const std::string gpkg = s.Save({.provider = "sqlite", .database = dir / "city.gpkg"});
  auto c = Discover(&s.service, {.source = "sqlite_spatial", .connectionId = gpkg});
  ASSERT_TRUE(c) << c.error().message();
  std::vector<std::string> tables;
  for (const auto& l : c->layers) tables.push_back(l.table);
  // Sorted because the test is about which tables are found, not the order they are listed in.
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"many", "places", "towns"}));
  EXPECT_EQ(c->projections, std::vector<std::string>{"EPSG:4326"});

  auto found = te::Find("ORVANE_TEST_MYSQL");
  if (!found) {
    if (te::InCI()) FAIL() << "MariaDB not set up";
    GTEST_SKIP() << "run under scripts/testenv";
  }
  auto db = platform::sqldb::DB::Open("mysql", te::MySQLParams(*found));
  ASSERT_TRUE(db);
  // Each statement goes out in its own Exec. The table name with a space has to be quoted by the
  // code that reads its extent, and the row with a NULL shape must not spoil the box of the other
  // two.
  for (const char* sql : {"DROP TABLE IF EXISTS mapcat_pts", "CREATE TABLE mapcat_pts (id int, p POINT)",
                          "DROP TABLE IF EXISTS `mapcat lines`", "CREATE TABLE `mapcat lines` (id int, l LINESTRING)",
                          "INSERT INTO `mapcat lines` VALUES (1, ST_GeomFromText('LINESTRING(1 2, 3 -4)')), "
                          "(2, ST_GeomFromText('LINESTRING(-5 0, 0 6)')), (3, NULL)"}) {
    auto r = (*db)->Exec(platform::sqldb::Context::Background().WithTimeout(30s), sql);
    ASSERT_TRUE(r) << r.error().message();
  }
  const std::string my = s.Save({.provider = "mysql", .host = found->host, .port = *strings::ParseInt(found->port),
                                 .database = found->database, .username = found->user, .password = found->password,
                                 .sslMode = "disable"});
  c = Discover(&s.service, {.source = "mysql_spatial", .connectionId = my});
  ASSERT_TRUE(c) << c.error().message();
  auto pts = std::find_if(c->layers.begin(), c->layers.end(), [](const LayerInfo& l) { return l.table == "mapcat_pts"; });
  ASSERT_NE(pts, c->layers.end());
  // The column is declared without a reference system, so the layer has no code at all. Its JSON
  // leaves crs out, where an empty list would otherwise have to be told apart from a missing one.
  EXPECT_TRUE(pts->crs.empty());
  EXPECT_EQ(json::Marshal(*pts).find("\"crs\""), std::string::npos);
  EXPECT_FALSE(pts->extent);  // no rows
  auto lines = std::find_if(c->layers.begin(), c->layers.end(), [](const LayerInfo& l) { return l.table == "mapcat lines"; });
  ASSERT_NE(lines, c->layers.end());
  ASSERT_TRUE(lines->extent);
  // The box joins both lines: x runs from -5 in the second to 3 in the first, y from -4 in the
  // first to 6 in the second. The NULL row adds nothing.
  EXPECT_EQ(json::Marshal(*lines->extent), json::Marshal(model::MapExtent{-5, -4, 3, 6}));
}

// SQL Server over recorded answers: SRIDs outside the EPSG range keep the server's own label;
// the extents of all tables are asked in one statement, and a table whose aggregate fails takes
// its rows' envelopes.
TEST(MapCatalog, SQLServerLabelsAndExtents) {
  namespace sq = platform::sqldb;
  // Registered under the real driver's name, the fake receives the SQL that Discover sends. Each
  // On below ties a piece of statement text to an answer, so rewording the SQL in the adapter can
  // break this test without any change in behaviour.
  auto fake = std::make_shared<sq::fake::FakeDriver>();
  sq::RegisterDriver("sqlserver", fake);
  auto column = [](const char* name, sq::Value v) {
    sq::fake::Recorded r;
    r.columns = {{name, "NVARCHAR"}};
    r.rows.push_back({std::move(v)});
    return r;
  };
  // The column listing names two tables: dbo.a with geometry column g1 and dbo.b with g2. The two
  // STSrid answers then give the first a code that EPSG covers and the second one that it does
  // not.
  fake->On("LOWER(c.DATA_TYPE) IN",
           {{{"s", ""}, {"t", ""}, {"c", ""}, {"d", ""}},
            {{std::string("dbo"), std::string("a"), std::string("g1"), std::string("geometry")},
             {std::string("dbo"), std::string("b"), std::string("g2"), std::string("geometry")}}});
  fake->On("[g1].STSrid", column("s", int64_t{4326}));
  fake->On("[g2].STSrid", column("s", int64_t{40000}));
  fake->On("STGeometryType()", column("t", std::string("Point")));
  auto corners = [](std::vector<sq::Value> row) {
    sq::fake::Recorded r;
    for (const char* name : {"k", "x1", "y1", "x2", "y2"}) r.columns.push_back({name, "FLOAT"});
    r.rows.push_back(std::move(row));
    return r;
  };
  // Together these answers take one discovery through three stages. The joined statement fails, so
  // each table is asked by itself; g1 answers its aggregate with 1 2 3 4; g2 has no aggregate, so
  // the corners of its rows' envelopes, 5 6 7 8, are used.
  fake->On("UNION ALL", {.error = "Incorrect syntax near the keyword 'UNION'."});
  fake->On("EnvelopeAggregate([g2])", {.error = "EnvelopeAggregate is not a recognized built-in function name."});
  fake->On("EnvelopeAggregate([g1])", corners({int64_t{0}, 1.0, 2.0, 3.0, 4.0}));
  fake->On("MIN(e.STPointN(1).STX)", corners({5.0, 6.0, 7.0, 8.0}));
  Services s;
  const std::string id = s.Save({.provider = "sqlserver", .host = "db.example.test", .database = "gis"});
  auto c = Discover(&s.service, {.source = "sqlserver_spatial", .connectionId = id});
  // Done before the first ASSERT, which leaves the test when it fails. Further down, a failure
  // would leave the fake registered for the tests that follow.
  sq::RegisterDriver("sqlserver", nullptr);
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->layers.size(), 2u);
  EXPECT_EQ(c->layers[0].crs, std::vector<std::string>{"EPSG:4326"});
  EXPECT_EQ(c->layers[1].crs, std::vector<std::string>{"SQL Server SRID 40000"});
  EXPECT_EQ(c->projections, (std::vector<std::string>{"EPSG:4326", "SQL Server SRID 40000"}));
  ASSERT_TRUE(c->layers[0].extent && c->layers[1].extent);
  EXPECT_EQ(json::Marshal(*c->layers[0].extent), json::Marshal(model::MapExtent{1, 2, 3, 4}));
  EXPECT_EQ(json::Marshal(*c->layers[1].extent), json::Marshal(model::MapExtent{5, 6, 7, 8}));
  // One match means the joined statement was tried once and not repeated after its error. Both
  // table names in its text show that it covered the two together.
  auto joined = fake->Matching("UNION ALL");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_NE(joined[0].sql.find("FROM [dbo].[a]"), std::string::npos) << joined[0].sql;
  EXPECT_NE(joined[0].sql.find("FROM [dbo].[b]"), std::string::npos) << joined[0].sql;
}

// The temporary folder is declared before the server that reads it, so it is still there until the
// server object has gone. The service name towns follows the name of the file.
TEST(MapCatalog, ArcGISLayersFromOneBrowse) {
  testfiles::TempDir data;
  testfiles::WriteFile(data / "towns.geojson", R"({"type":"FeatureCollection","metadata":{"name":"towns","idField":"OBJECTID"},
    "features":[{"type":"Feature","properties":{"OBJECTID":1},"geometry":{"type":"Point","coordinates":[0,0]}}]})");
  provider::arcgis::testing::Koop koop;
  // Start answers with an error text, and an empty one means it is running; a failure here prints
  // the reason.
  ASSERT_EQ(koop.Start(data.path()), "");
  Services s;
  const std::string id = s.Save({.provider = "arcgis", .host = koop.Service("towns")});
  auto c = Discover(&s.service, {.source = "arcgis", .connectionId = id});
  ASSERT_TRUE(c) << c.error().message();
  ASSERT_EQ(c->layers.size(), 1u);
  EXPECT_EQ(c->layers[0].id, "0");
  EXPECT_EQ(c->layers[0].schema, "layers");
  EXPECT_EQ(c->layers[0].crs, std::vector<std::string>{"EPSG:4326"});
  // The layer itself lists EPSG:4326 alone, yet the catalogue also offers EPSG:3857 after it.
  EXPECT_EQ(c->projections, (std::vector<std::string>{"EPSG:4326", "EPSG:3857"}));
  EXPECT_FALSE(c->defaultExtent);
  EXPECT_EQ(c->serviceUrl, koop.Service("towns"));
  EXPECT_EQ(koop.TakeListings(), std::vector<std::string>{"towns"});  // one browse per discovery
}

// Feeds documents straight to the parser, with no server and no connection. The first has prefixed
// layer names, the second nested groups, and the last two are an old version and a malformed
// number.
TEST(MapCatalog, WMSCapabilities) {
  const char* geoserver = R"(<?xml version="1.0"?><WMS_Capabilities version="1.3.0"><Capability>
    <Request><GetMap><Format>image/png; mode=8bit</Format><Format>image/png8</Format><Format>image/jpeg</Format>
      <Format>application/vnd.ogc.se_xml</Format></GetMap></Request>
    <Layer><Title>GeoServer</Title><CRS>EPSG:3857</CRS>
      <Layer><Name>topp:states</Name><Title>States</Title><CRS>EPSG:4326</CRS><SRS>EPSG:4326</SRS>
        <Style><Name></Name><Title>Plain</Title></Style><Style><Name></Name><Title></Title></Style>
        <BoundingBox CRS="EPSG:3857" minx="1" miny="2" maxx="3" maxy="4"/><BoundingBox CRS="CRS:84" minx="5" miny="6" maxx="7" maxy="8"/></Layer>
      <Layer><Name>topp:roads</Name><Style><Name></Name><Title>Plain</Title></Style></Layer>
      <Layer><Name>a:</Name></Layer>
    </Layer></Capability></WMS_Capabilities>)";
  auto caps = ParseWMSCapabilities(geoserver);
  ASSERT_TRUE(caps) << caps.error().message();
  Catalog c = PopulateWMSCatalog({}, *caps);
  // The outer layer has a title but no name, so it cannot be requested and is not listed. What it
  // declares still reaches its three named children.
  ASSERT_EQ(c.layers.size(), 3u);
  EXPECT_EQ(c.layers[0].schema, "topp");
  EXPECT_EQ(c.layers[0].table, "states");
  // Its own code twice after the inherited one; a box in metres is not an extent.
  EXPECT_EQ(LayerCRS(c, c.layers[0]), (std::vector<std::string>{"EPSG:3857", "EPSG:4326", "EPSG:4326"}));
  EXPECT_EQ(LayerCRS(c, c.layers[1]), std::vector<std::string>{"EPSG:3857"});
  EXPECT_EQ(c.projections, (std::vector<std::string>{"EPSG:3857", "EPSG:4326"}));
  EXPECT_EQ(c.layers[0].extent->minX, 5);
  // A prefixed name is split at the colon, so topp:states gives schema topp and table states.
  // Nothing follows the colon in "a:", so that name is not split and adds no workspace.
  EXPECT_EQ(c.layers[2].schema, "");
  EXPECT_EQ(c.workspaces, std::vector<std::string>{"topp"});
  // The nameless style Plain occurs on two layers and is kept once; the style with neither name
  // nor title is dropped.
  EXPECT_EQ(c.styles, (std::vector<StyleInfo>{StyleInfo{"", "Plain"}}));
  // The parameter after the semicolon is removed, which turns the first format into image/png.
  // image/png8 and the exception format are not offered.
  EXPECT_EQ(c.imageFormats, (std::vector<std::string>{"image/png", "image/jpeg"}));
  EXPECT_EQ(c.wmsVersion, "1.3.0");
  EXPECT_EQ(c.preferredCrs, "EPSG:4326");

  const char* qgis = R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Name>city</Name>
    <Layer><Name>towns</Name></Layer><Layer><Layer><Name>a</Name></Layer><Layer><Name>b</Name></Layer></Layer>
    </Layer></Capability></WMS_Capabilities>)";
  // The outer layer has a name here, so it counts as a layer and comes after its children, giving
  // four. Its childLayers skip the unnamed layer in between and take the named ones inside it, a
  // and b.
  c = PopulateWMSCatalog({}, *ParseWMSCapabilities(qgis));
  ASSERT_EQ(c.layers.size(), 4u);
  EXPECT_EQ(c.layers.back().name, "city");
  EXPECT_TRUE(c.layers.back().group);
  EXPECT_EQ(c.layers.back().childLayers, (std::vector<std::string>{"towns", "a", "b"}));
  // A WMS 1.1.1 DOCTYPE naming an external DTD is read without loading it.
  auto old = ParseWMSCapabilities(R"(<?xml version="1.0"?><!DOCTYPE WMT_MS_Capabilities SYSTEM "file:///etc/passwd">
    <WMT_MS_Capabilities version="1.1.1"><Capability><Layer><Name>x</Name></Layer></Capability></WMT_MS_Capabilities>)");
  ASSERT_TRUE(old) << old.error().message();
  EXPECT_EQ(PopulateWMSCatalog({}, *old).layers.size(), 1u);
  // A corner that is not a number fails the whole parse; it is not read as zero and the box is not
  // merely ignored.
  EXPECT_FALSE(ParseWMSCapabilities(R"(<a><Capability><Layer><BoundingBox minx="x"/></Layer></Capability></a>)"));
}

// What a layer inherits from its ancestors, as WMS 1.1.1 and 1.3.0 have it.
TEST(MapCatalog, WMSInheritance) {
  using Box = model::MapExtent;
  // One document with the answer expected for each layer named. In the third case parcels gets
  // EPSG:4326 from its parent, then its own EPSG:26910, and the repeated EPSG:4326 is not added
  // again. Its plain style replaces the inherited one in the same place, bold is inherited, and
  // dots has no title and takes its name. Its box in metres is passed over for the parent's 1 2 3
  // 4.
  struct Case {
    const char* what;
    std::string doc;
    std::vector<std::string> layers;  // each given these
    std::vector<std::string> crs;
    // In x, y order whatever the document uses. Version 1.3.0 writes the towns box as -36 -72 -32
    // -70 with latitude first, and 1.1.1 writes it as -72 -36 -70 -32; both must end up as the
    // latter. No value means that no usable box was given.
    std::optional<Box> extent;
    // A layer that neither has nor inherits a style gets the default one, written here as
    // "|Default" because its name is empty.
    std::vector<std::string> styles;  // name|title
  } cases[] = {
      {"1.1.1: only the root lists codes, box and style",
       R"(<WMT_MS_Capabilities version="1.1.1"><Capability><Layer><Title>root</Title>
         <SRS>EPSG:3857</SRS><SRS>EPSG:4326</SRS><LatLonBoundingBox minx="-72" miny="-36" maxx="-70" maxy="-32"/>
         <Style><Name>plain</Name><Title>Plain</Title></Style>
         <Layer><Name>region</Name><Layer><Name>roads</Name></Layer><Layer><Name>rivers</Name></Layer></Layer>
       </Layer></Capability></WMT_MS_Capabilities>)",
       {"region", "roads", "rivers"}, {"EPSG:3857", "EPSG:4326"}, Box{-72, -36, -70, -32}, {"plain|Plain"}},
      {"1.3.0: only the root lists codes, box and style",
       R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Title>root</Title>
         <CRS>EPSG:3857</CRS><CRS>EPSG:4326</CRS>
         <EX_GeographicBoundingBox><westBoundLongitude>-72</westBoundLongitude><eastBoundLongitude>-70</eastBoundLongitude>
           <southBoundLatitude>-36</southBoundLatitude><northBoundLatitude>-32</northBoundLatitude></EX_GeographicBoundingBox>
         <Style><Name>plain</Name><Title>Plain</Title></Style>
         <Layer><Name>region</Name><Layer><Name>roads</Name></Layer><Layer><Name>rivers</Name></Layer></Layer>
       </Layer></Capability></WMS_Capabilities>)",
       {"region", "roads", "rivers"}, {"EPSG:3857", "EPSG:4326"}, Box{-72, -36, -70, -32}, {"plain|Plain"}},
      {"a child adds a code and replaces a style; a projected box is not degrees",
       R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Name>city</Name><CRS>EPSG:4326</CRS>
         <EX_GeographicBoundingBox><westBoundLongitude>1</westBoundLongitude><eastBoundLongitude>3</eastBoundLongitude>
           <southBoundLatitude>2</southBoundLatitude><northBoundLatitude>4</northBoundLatitude></EX_GeographicBoundingBox>
         <Style><Name>plain</Name><Title>Plain</Title></Style><Style><Name>bold</Name><Title>Bold</Title></Style>
         <Layer><Name>parcels</Name><CRS>EPSG:26910</CRS><CRS>EPSG:4326</CRS>
           <BoundingBox CRS="EPSG:26910" minx="552600" miny="6540200" maxx="553600" maxy="6541200"/>
           <Style><Name>plain</Name><Title>Plain parcels</Title></Style><Style><Name>dots</Name></Style></Layer>
       </Layer></Capability></WMS_Capabilities>)",
       {"parcels"}, {"EPSG:4326", "EPSG:26910"}, Box{1, 2, 3, 4}, {"plain|Plain parcels", "bold|Bold", "dots|dots"}},
      {"1.3.0 writes EPSG:4326 latitude first",
       R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Name>towns</Name><CRS>EPSG:4326</CRS>
         <BoundingBox CRS="EPSG:4326" minx="-36" miny="-72" maxx="-32" maxy="-70"/></Layer></Capability></WMS_Capabilities>)",
       {"towns"}, {"EPSG:4326"}, Box{-72, -36, -70, -32}, {"|Default"}},
      {"1.1.1 writes it longitude first",
       R"(<WMT_MS_Capabilities version="1.1.1"><Capability><Layer><Name>towns</Name><SRS>EPSG:4326</SRS>
         <BoundingBox SRS="EPSG:4326" minx="-72" miny="-36" maxx="-70" maxy="-32"/></Layer></Capability></WMT_MS_Capabilities>)",
       {"towns"}, {"EPSG:4326"}, Box{-72, -36, -70, -32}, {"|Default"}},
      {"1.1.0: several codes in one SRS element; only a projected box",
       R"(<WMT_MS_Capabilities version="1.1.0"><Capability><Layer><Name>lakes</Name>
         <SRS>EPSG:42304 EPSG:42101
           EPSG:4269 EPSG:4326</SRS><BoundingBox SRS="EPSG:42304" minx="-2200000" miny="-712631" maxx="3072800" maxy="3840000"/>
       </Layer></Capability></WMT_MS_Capabilities>)",
       {"lakes"}, {"EPSG:42304", "EPSG:42101", "EPSG:4269", "EPSG:4326"}, std::nullopt, {"|Default"}},
      {"a byte-order mark before the document",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><WMS_Capabilities version=\"1.3.0\"><Capability>"
       "<Layer><Name>bom</Name><CRS>CRS:84</CRS></Layer></Capability></WMS_Capabilities>",
       {"bom"}, {"CRS:84"}, std::nullopt, {"|Default"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto caps = ParseWMSCapabilities(k.doc);
    ASSERT_TRUE(caps) << caps.error().message();
    const Catalog c = PopulateWMSCatalog({}, *caps);
    for (const auto& name : k.layers) {
      auto l = std::find_if(c.layers.begin(), c.layers.end(), [&](const LayerInfo& x) { return x.nativeName == name; });
      ASSERT_NE(l, c.layers.end()) << name;
      EXPECT_EQ(LayerCRS(c, *l), k.crs) << name;
      // Comparing the JSON covers a missing extent as well as a present one, and a mismatch prints
      // readable text.
      EXPECT_EQ(json::Marshal(l->extent), json::Marshal(k.extent)) << name;
      std::vector<std::string> styles;
      for (const auto& s : l->styles) styles.push_back(s.name + "|" + s.title);
      EXPECT_EQ(styles, k.styles) << name;
      // The preference is checked where EPSG:4326 is on offer, which leaves out the byte-order
      // mark case with its single CRS:84.
      if (std::find(k.crs.begin(), k.crs.end(), "EPSG:4326") != k.crs.end()) {
        EXPECT_EQ(model::PreferWMSCRS(LayerCRS(c, *l)), "EPSG:4326") << name;
      }
    }
    // Each document describes one area, so the catalogue's starting extent equals that of its
    // layers, or is missing along with theirs.
    EXPECT_EQ(json::Marshal(c.defaultExtent), json::Marshal(k.extent));
  }
}

// Each code list once in the answer: what an ancestor adds is one entry of inheritedCrs, and a
// layer carries only the codes it adds itself.
TEST(MapCatalog, WMSCodesHeldOnce) {
  auto caps = ParseWMSCapabilities(R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Title>root</Title>
    <CRS>EPSG:3857</CRS><CRS>EPSG:4326</CRS><CRS>CRS:84</CRS>
    <Layer><Name>region</Name><CRS>EPSG:32719</CRS><CRS>EPSG:4326</CRS>
      <Layer><Name>roads</Name><CRS>EPSG:5361</CRS><CRS>EPSG:3857</CRS></Layer>
      <Layer><Name>rivers</Name></Layer></Layer>
    <Layer><Name>towns</Name></Layer>
  </Layer></Capability></WMS_Capabilities>)");
  ASSERT_TRUE(caps) << caps.error().message();
  const Catalog c = PopulateWMSCatalog({}, *caps);
  const std::string answer = json::Marshal(c);
  // Entry 0 holds the root's codes and has no parent. Entry 1 holds what region adds, EPSG:32719,
  // and points back to entry 0; the EPSG:4326 that region repeats is left out. parent and
  // inheritsCrs are positions in this list, so reordering it would break each reference.
  EXPECT_NE(answer.find(R"("inheritedCrs":[{"codes":["EPSG:3857","EPSG:4326","CRS:84"]},{"codes":["EPSG:32719"],"parent":0}])"),
            std::string::npos)
      << answer;
  // inherits is optional because 0 is a real position and must differ from none. For roads,
  // LayerCRS follows entry 1 to its parent, entry 0, and yields the root's three codes, then
  // EPSG:32719, then its own EPSG:5361. region points to entry 1, which already contains its
  // addition, so its own list is empty.
  struct Want {
    const char* name;
    std::optional<int64_t> inherits;
    std::vector<std::string> own, all;
  } want[] = {
      {"region", 1, {}, {"EPSG:3857", "EPSG:4326", "CRS:84", "EPSG:32719"}},
      {"roads", 1, {"EPSG:5361"}, {"EPSG:3857", "EPSG:4326", "CRS:84", "EPSG:32719", "EPSG:5361"}},
      {"rivers", 1, {}, {"EPSG:3857", "EPSG:4326", "CRS:84", "EPSG:32719"}},
      {"towns", 0, {}, {"EPSG:3857", "EPSG:4326", "CRS:84"}},
  };
  // The loop pairs layers and expectations by position, so a difference in length has to stop the
  // test before it indexes past the end.
  ASSERT_EQ(c.layers.size(), std::size(want));
  for (size_t i = 0; i < c.layers.size(); ++i) {
    const LayerInfo& l = c.layers[i];
    EXPECT_EQ(l.nativeName, want[i].name);
    EXPECT_EQ(l.inheritsCrs, want[i].inherits) << l.name;
    EXPECT_EQ(l.crs, want[i].own) << l.name;
    EXPECT_EQ(LayerCRS(c, l), want[i].all) << l.name;
  }
  EXPECT_EQ(c.projections, (std::vector<std::string>{"EPSG:3857", "EPSG:4326", "CRS:84", "EPSG:32719", "EPSG:5361"}));
}

// Needs QGIS Server installed at the given path. There is no skip here: if Start cannot run it,
// the test fails with the text it returns.
TEST(MapCatalog, QGISServerProject) {
  testfiles::TempDir dir;
  ASSERT_EQ(provider::testing::MakeMapFolder(dir.path()), "");
  provider::testing::CGIHost qgis;
  ASSERT_EQ(qgis.Start("/usr/lib/cgi-bin/qgis_mapserv.fcgi", provider::testing::QGISServerEnv(dir.path())), "");
  Services s;
  const std::string id = s.Save({.provider = "qgis", .host = qgis.base() + "/ows", .options = {{"defaultProject", "city.qgs"}}});
  auto c = Discover(&s.service, {.source = "qgisServer", .connectionId = id});
  ASSERT_TRUE(c) << c.error().message();
  std::vector<std::string> names;
  for (const auto& l : c->layers) names.push_back(l.nativeName);
  // The group points comes before its members towns and places, while the project itself, city,
  // comes last like the named outer layer in WMSCapabilities.
  ASSERT_EQ(names, (std::vector<std::string>{"points", "towns", "places", "city"}));
  EXPECT_TRUE(c->layers[0].group);
  EXPECT_EQ(c->layers[0].childLayers, (std::vector<std::string>{"towns", "places"}));
  EXPECT_FALSE(c->layers[1].group);
  EXPECT_TRUE(c->layers[3].group);
  EXPECT_EQ(LayerCRS(*c, c->layers[1]), (std::vector<std::string>{"CRS:84", "EPSG:4326", "EPSG:3857"}));
  ASSERT_TRUE(c->layers[1].extent);
  EXPECT_DOUBLE_EQ(c->layers[1].extent->minX, -71.65);
  // The connection sets no version, and a QGIS source still reports 1.3.0. A plain wms connection
  // without one reports auto, as WMSServersAndErrors shows.
  EXPECT_EQ(c->wmsVersion, "1.3.0");
  EXPECT_EQ(c->preferredCrs, "EPSG:4326");
  // In the order QGIS Server advertises them.
  EXPECT_EQ(c->imageFormats, (std::vector<std::string>{"image/jpeg", "image/png"}));
  EXPECT_EQ(c->defaultProject, "city.qgs");
  EXPECT_EQ(c->serviceUrl, qgis.base() + "/ows");
}

// MapServer names the map's codes and extent once, on the root layer; every layer is drawn in them.
TEST(MapCatalog, MapServerLayersInheritFromTheMap) {
  testfiles::TempDir dir;
  ASSERT_EQ(provider::testing::MakeMapFolder(dir.path()), "");
  provider::testing::CGIHost ms;
  ASSERT_EQ(ms.Start("/usr/lib/cgi-bin/mapserv", provider::testing::MapServerEnv(dir.path(), "inherit.map")), "");
  Services s;
  // Both protocol versions have to give the same codes and the same box, although they use
  // different elements and axis orders. Each pass saves a new connection, since the version is one
  // of its options.
  for (const char* version : {"1.3", "1.1"}) {
    SCOPED_TRACE(version);
    const std::string id = s.Save({.provider = "wms", .host = ms.base(), .options = {{"wmsVersion", version}}});
    auto c = Discover(&s.service, {.source = "wms", .connectionId = id});
    ASSERT_TRUE(c) << c.error().message();
    ASSERT_EQ(c->layers.size(), 3u);  // plots, marks, then the map itself
    for (const auto& l : c->layers) {
      EXPECT_EQ(LayerCRS(*c, l), (std::vector<std::string>{"EPSG:3857", "EPSG:4326"})) << l.name;
      ASSERT_TRUE(l.extent) << l.name;
      EXPECT_EQ(json::Marshal(*l.extent), json::Marshal(model::MapExtent{-1, -1, 2, 2})) << l.name;
    }
    EXPECT_EQ(c->preferredCrs, "EPSG:4326");
    EXPECT_EQ(model::PreferWMSCRS(LayerCRS(*c, c->layers[0])), "EPSG:4326");
  }
  // The layer in the code and box the catalogue gives is drawn, not refused.
  httplib::Client client(ms.base());
  // Version 1.3.0 reads a box in EPSG:4326 with latitude first. This one has the same range on
  // both axes, so it can be sent as the catalogue gives it without swapping.
  auto map = client.Get("/?SERVICE=WMS&REQUEST=GetMap&VERSION=1.3.0&LAYERS=plots&STYLES=&CRS=EPSG:4326"
                        "&BBOX=-1,-1,2,2&WIDTH=30&HEIGHT=30&FORMAT=image/png");
  ASSERT_TRUE(map);
  EXPECT_EQ(map->status, 200);
  EXPECT_EQ(map->get_header_value("Content-Type"), "image/png");
  // A WMS can report a problem as an XML document with status 200, so the type and the PNG
  // signature are checked too. If they do not match, the start of the body shows what the server
  // said.
  EXPECT_TRUE(map->body.starts_with("\x89PNG")) << map->body.substr(0, 300);
}

TEST(MapCatalog, WMSServersAndErrors) {
  testfiles::TempDir dir;
  ASSERT_EQ(provider::testing::MakeMapFolder(dir.path()), "");
  provider::testing::CGIHost ms;
  ASSERT_EQ(ms.Start("/usr/lib/cgi-bin/mapserv", provider::testing::MapServerEnv(dir.path(), "wms.map")), "");
  Services s;
  const std::string wms11 = s.Save({.provider = "wms", .host = ms.base(), .options = {{"wmsVersion", "1.1"}}});
  // Discards the requests recorded so far, so that the count below covers this one discovery.
  ms.TakeRequests();
  auto c = Discover(&s.service, {.source = "wms", .connectionId = wms11});
  ASSERT_TRUE(c) << c.error().message();
  // The short option 1.1 is widened to 1.1.1, both in the request sent and in the catalogue
  // returned.
  EXPECT_EQ(c->wmsVersion, "1.1.1");
  auto sent = ms.TakeRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("VERSION=1.1.1"), std::string::npos) << sent[0];
  EXPECT_GE(c->layers.size(), 2u);
  const std::string plain = s.Save({.provider = "wms", .host = ms.base()});
  c = Discover(&s.service, {.source = "wms", .connectionId = plain});
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->wmsVersion, "auto");
  // The earlier TakeRequests emptied the record, so the first entry belongs to this discovery.
  // With no version chosen, none is sent and the server picks one.
  EXPECT_EQ(ms.TakeRequests().at(0).find("VERSION"), std::string::npos);

  httplib::Server server;
  server.Get("/forbidden", [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
  server.Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server.Get("/qgis", [](const httplib::Request&, httplib::Response& res) { res.set_content("oops", "text/plain"); });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  // The port is bound before the thread starts, so it is known here without waiting. The loop
  // gives the server about two seconds to begin serving and then goes on regardless.
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(1ms);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  // These two requests name a service URL and no connection, so the WMS source works without a
  // saved one. A 403 is reworded as a credentials problem, while a 500 is reported with its
  // status.
  EXPECT_EQ(Discover(&s.service, {.source = "wms", .serviceUrl = base + "/forbidden"}).error().message(),
            "authentication failed (403 Forbidden): credentials required or invalid");
  EXPECT_EQ(Discover(&s.service, {.source = "wms", .serviceUrl = base + "/broken"}).error().message(),
            "WMS GetCapabilities returned 500 Internal Server Error: 500 Internal Server Error");
  // The path shows how the request is built: the saved host, then the workspace, then wms. The
  // host is saved with a trailing slash, which must not be doubled here and is gone from the
  // serviceUrl checked below.
  server.Get("/geoserver/topo/wms", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"(<WMS_Capabilities version="1.3.0"><Capability><Layer><Title>GeoServer</Title>
      <Layer><Name>topo:cities</Name></Layer><Layer><Name>topo:roads</Name></Layer></Layer></Capability></WMS_Capabilities>)",
                    "text/xml");
  });
  const std::string gs = s.Save({.provider = "geoserver", .host = base + "/geoserver/", .options = {{"defaultWorkspace", "topo"}}});
  auto g = Discover(&s.service, {.source = "geoserver", .connectionId = gs, .workspace = "topo"});
  ASSERT_TRUE(g) << g.error().message();
  ASSERT_EQ(g->layers.size(), 2u);
  EXPECT_EQ(g->layers[1].schema, "topo");
  EXPECT_EQ(g->layers[1].table, "roads");
  EXPECT_EQ(g->workspaces, std::vector<std::string>{"topo"});
  EXPECT_EQ(g->defaultWorkspace, "topo");
  EXPECT_EQ(g->serviceUrl, base + "/geoserver");
  const std::string q = s.Save({.provider = "qgis", .host = base + "/qgis", .options = {{"defaultProject", "city.qgs"}}});
  // The server answers 200 with text that is not XML. The error names the configured project,
  // which the user can act on, and not the parser's complaint.
  EXPECT_EQ(Discover(&s.service, {.source = "qgisServer", .connectionId = q}).error().message(),
            "project unavailable or capabilities unavailable for city.qgs");
  EXPECT_EQ(Discover(&s.service, {.source = "geoserver"})->message,
            "Select a GeoServer connection to load workspaces, layers, and styles.");
  // stop makes the listening call return, and join then waits for the thread. The thread uses
  // server by reference, so it has to finish before server goes out of scope.
  server.stop();
  t.join();
}

}  // namespace
}  // namespace orvane::mapcatalog
