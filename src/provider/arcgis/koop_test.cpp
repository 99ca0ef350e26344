// The provider against Koop, an open GeoServices REST implementation, serving GeoJSON files.
#include <gtest/gtest.h>

#include "provider/arcgis/arcgis.h"
#include "provider/arcgis/koop_fixture.h"

namespace orvane::provider::arcgis {
namespace {

// Builds a GeoJSON collection whose features have OBJECTID 1 to count and names "N1", "N2" and so
// on. The tests compare rows with these ids, so the numbering must start at 1 without gaps.
json::Value Collection(const std::string& name, int count, const char* geometry,
                       int maxRecordCount = 0) {
  json::Value fc = {{"type", "FeatureCollection"},
                    {"metadata", {{"name", name}, {"idField", "OBJECTID"}}},
                    {"features", json::Value::array()}};
  // With 0 the member is left out and the server's own page size holds; the paging test below sees
  // 1000 in that case.
  if (maxRecordCount > 0) fc["metadata"]["maxRecordCount"] = maxRecordCount;
  for (int i = 1; i <= count; ++i) {
    // Points wrap at 90 to keep x between 0 and 89, so feature 90 sits at 0 again. A geometry name
    // other than "Point" gives the same closed ring for each feature, its first corner repeated at
    // the end.
    json::Value g = std::string(geometry) == "Point"
                        ? json::Value{{"type", "Point"}, {"coordinates", {i % 90, 0}}}
                        : json::Value{{"type", "Polygon"},
                                      {"coordinates", {{{0, 0}, {1, 0}, {1, 1}, {0, 0}}}}};
    fc["features"].push_back({{"type", "Feature"},
                              {"properties", {{"OBJECTID", i}, {"name", "N" + std::to_string(i)}}},
                              {"geometry", g}});
  }
  return fc;
}

// Koop and its folder are started once and shared by the tests in this suite, because starting a
// Node process for each test would be slow. The tests only read the data, but they share one log.
class KoopPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testfiles::TempDir();
    testfiles::WriteFile(*dir_ / "polys.geojson", Collection("polys", 3000, "Polygon").dump());
    testfiles::WriteFile(*dir_ / "capped.geojson", Collection("capped", 2500, "Point", 200).dump());
    // The towns cover what the generated rows lack: a quote inside a name, a fraction and a null.
    json::Value towns = Collection("towns", 3, "Point");
    const char* names[] = {"A", "O'B", "C"};
    json::Value pops[] = {2.5, nullptr, 7};
    for (int i = 0; i < 3; ++i) {
      towns["features"][i]["properties"]["name"] = names[i];
      towns["features"][i]["properties"]["pop"] = pops[i];
    }
    testfiles::WriteFile(*dir_ / "towns.geojson", towns.dump());
    koop_ = new testing::Koop();
    // The files must be written before this start. The error text is kept because a failure here
    // has to be reported from SetUp.
    startError_ = new std::string(koop_->Start(dir_->path()));
  }
  static void TearDownTestSuite() {
    delete koop_;
    delete dir_;
    delete startError_;
  }
  void SetUp() override {
    // A failed assertion skips the test body and the next line, which would read from a child
    // process that may never have been created.
    ASSERT_EQ(*startError_, "");
    // Drops log lines left by the previous test, so that each test counts only its own queries.
    koop_->TakeQueries();
  }
  static ConnectionConfig Conn(const std::string& file) {
    ConnectionConfig c;
    c.provider = "arcgis";
    // The address points below the service, at layer 0's query path, yet the tests expect
    // whole-service results from it.
    c.host = koop_->Service(file) + "/0/query";
    return c;
  }

  static testfiles::TempDir* dir_;
  static testing::Koop* koop_;
  static std::string* startError_;
};
testfiles::TempDir* KoopPeer::dir_ = nullptr;
testing::Koop* KoopPeer::koop_ = nullptr;
std::string* KoopPeer::startError_ = nullptr;

TEST_F(KoopPeer, ConnectionAndColumns) {
  Provider p;
  auto test = p.TestConnection(Conn("polys"));
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_EQ(test->message, "Connected \u00b7 Detected FeatureServer (1 layer)");
  auto tables = p.ListTables(Conn("polys"), "");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ((*tables)[0].name, "polys");
  EXPECT_EQ((*tables)[0].type, "table");
  auto cols = p.ListColumns(Conn("polys"), "layers", "polys");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_GE(cols->size(), 3u);
  EXPECT_EQ(cols->front().name, "OBJECTID");
  EXPECT_EQ(cols->front().dataType, "integer");
  EXPECT_TRUE(cols->front().isPrimaryKey);
  // The GeoJSON properties hold no geometry field, so this column is the one added at the end for
  // the layer's geometry type.
  EXPECT_EQ(cols->back().name, "SHAPE");
  EXPECT_TRUE(cols->back().isGeometry);
  EXPECT_EQ(cols->back().geometryType, "esriGeometryPolygon");
  EXPECT_EQ(cols->back().srid, 4326);
}

TEST_F(KoopPeer, PagesFollowTheLimitAndTheLayersRecordCount) {
  auto rows = FetchTypedRows(Conn("polys"), R"(SELECT "OBJECTID" FROM "layers"."polys")", {}, 2500);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->size(), 2500u);
  EXPECT_EQ(rows->back().at("OBJECTID"), 2500);
  // The limit of 2500 is split into 1000 + 1000 + 500: the last page asks only for what is left.
  // Reading the log here also empties it for the capped query below.
  EXPECT_EQ(koop_->TakeQueries(),
            (std::vector<std::string>{"polys/0 offset=0 count=1000", "polys/0 offset=1000 count=1000",
                                      "polys/0 offset=2000 count=500"}));

  auto capped = FetchTypedRows(Conn("capped"), "SELECT * FROM capped", {}, 5000);
  ASSERT_TRUE(capped) << capped.error().message();
  EXPECT_EQ(capped->size(), 2500u);
  auto pages = koop_->TakeQueries();
  // 2500 rows at 200 a page take 12 full pages and one of 100. The limit of 5000 never shortens a
  // request, so the last one still asks for 200.
  EXPECT_EQ(pages.size(), 13u);
  for (const auto& q : pages) EXPECT_TRUE(q.ends_with("count=200")) << q;
}

TEST_F(KoopPeer, TypedRowsAndParameters) {
  auto rows = FetchTypedRows(Conn("towns"), "", {}, 0);
  EXPECT_TRUE(rows && rows->empty()) << "no SQL and no selected layer: no request";
  EXPECT_TRUE(koop_->TakeQueries().empty());

  ConnectionConfig c = Conn("towns");
  c.options["selectedLayerName"] = "towns";
  // The selected layer stands in for the missing SQL, and a limit of 0 still returns all three
  // rows.
  rows = FetchTypedRows(c, "", {}, 0);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].at("OBJECTID"), 1);
  EXPECT_EQ((*rows)[0].at("pop"), 2.5);
  EXPECT_EQ((*rows)[1].at("pop"), nullptr);
  EXPECT_EQ((*rows)[1].at("name"), "O'B");

  ParamValues v = {{"names", json::Value::array({"A", "O'B"})}};
  // The quote in "O'B" must survive the expansion of the list, and the descending order puts it
  // before "A".
  auto picked = FetchTypedRows(
      c, R"(SELECT "name" FROM "layers"."towns" WHERE $X{IN, name, names} ORDER BY name DESC)", v, 10);
  ASSERT_TRUE(picked) << picked.error().message();
  ASSERT_EQ(picked->size(), 2u);
  EXPECT_EQ((*picked)[0].at("name"), "O'B");
  EXPECT_EQ((*picked)[1].at("name"), "A");

  // An empty or absent list holds for every row, as on every other source.
  for (const ParamValues& none : {ParamValues{{"names", json::Value::array()}}, ParamValues{}}) {
    picked = FetchTypedRows(
        c, R"(SELECT "name" FROM "layers"."towns" WHERE $X{IN, name, names} ORDER BY name DESC)",
        none, 10);
    ASSERT_TRUE(picked) << picked.error().message();
    EXPECT_EQ(picked->size(), 3u);
  }

  // A value cannot add conditions: the whole text is compared.
  v = {{"q", "A' OR '1'='1"}};
  // As a condition of its own the text would hold for all three towns; as one string it equals
  // none of their names.
  picked = FetchTypedRows(c, R"(SELECT "name" FROM "towns" WHERE name = $P{q})", v, 10);
  ASSERT_TRUE(picked) << picked.error().message();
  EXPECT_TRUE(picked->empty());
}

}  // namespace
}  // namespace orvane::provider::arcgis
