/*
 * Runs the data service end to end against a small GeoPackage file, with a fake keyring in place
 * of the system's. Each test builds its own SQLiteService, which writes the database, saves a
 * connection to it and keeps the id that the calls then use. The tests cover layer and extent
 * lookups, a preview with a bound value, field discovery for manual SQL, and the refresh of field
 * classes before a preview.
 */
#include <gtest/gtest.h>

#include "base/test_files.h"
#include "data/service.h"
#include "model/bands.h"
#include "platform/keyring/fake.h"
#include "provider/sqlite/testdb.h"

namespace orvane::data {
namespace {

namespace testdb = provider::sqlite::testdb;

// A service with the real providers over a catalogue in a temporary folder, and one saved
// GeoPackage connection.
struct SQLiteService {
  SQLiteService() {
    testdb::Make(path, std::string(testdb::kGeoPackage) +
                           "INSERT INTO roads VALUES (1, NULL, 'A1'), (2, NULL, 'B2');");
    auto store =
        std::make_shared<storage::ConnectionStore>(cfg / "Orvane Report Studio/connections.json");
    auto creds = std::make_shared<credentials::Store>(
        std::make_shared<platform::keyring::FakeKeyring>());
    service = std::make_unique<Service>(store, creds, DefaultRegistry());
    ConnectionConfig c = testdb::Conn(path);
    c.provider = "geopackage";
    c.name = "city";
    // A constructor cannot use the ASSERT macros, which return from the function. A failed save is
    // therefore only recorded here, and `id` stays empty for the test that follows.
    auto saved = service->SaveConnection(c);
    EXPECT_TRUE(saved) << saved.error().message();
    if (saved) id = saved->id;
  }

  // The order of these members matters: `path` is built from `files`, so the folders come first.
  // Destruction runs in reverse, so the service goes before the folders it works in.
  testfiles::TempDir cfg, files;
  std::string path = files / "city.gpkg";
  std::unique_ptr<Service> service;
  std::string id;
};

TEST(DataServiceSQLite, SpatialLookupsReachTheGeoPackage) {
  SQLiteService s;
  auto layers = s.service->ListGeometryLayers(s.id);
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->size(), 3u);
  EXPECT_EQ((*layers)[0].table, "parcels");
  EXPECT_EQ((*layers)[0].geometryType, "MULTIPOLYGON");
  auto extent = s.service->LayerExtent(s.id, "", "roads", "geom");
  ASSERT_TRUE(extent) << extent.error().message();
  EXPECT_TRUE(extent->hasExtent);
  EXPECT_EQ(extent->maxY, 40.25);

  // The value is bound to :l by name, so of the two roads inserted above only the one labelled B2
  // may come back.
  auto preview = s.service->PreviewQuery(s.id, "SELECT label FROM roads WHERE label = :l",
                                         {{"l", "B2"}});
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->rows, (std::vector<std::vector<std::string>>{{"B2"}}));
}

TEST(DataServiceSQLite, ManualSQLFieldsComeFromTheFile) {
  SQLiteService s;
  model::QueryDefinition query;
  query.connectionId = s.id;
  query.mode = "sql";
  // With skip at its default "B2", road 1 is the inserted row that passes the filter. The count
  // has no table column behind it, yet it must still get a class.
  query.manualSql = "SELECT fid, label, count(*) AS n FROM roads WHERE label <> $P{skip}";
  model::Parameter skip;
  skip.name = "skip";
  skip.type = "Text";
  skip.defaultValue = "B2";
  auto fields = s.service->FieldsFromQueryWithParams(s.id, {skip}, query);
  ASSERT_TRUE(fields) << fields.error().message();
  std::vector<std::string> got;
  for (const auto& f : *fields) got.push_back(f.name + ":" + f.class_);
  EXPECT_EQ(got, (std::vector<std::string>{"fid:java.lang.Long", "label:java.lang.String",
                                           "n:java.lang.Long"}));
}

TEST(DataServiceSQLite, ExpressionFieldsTakeConclusiveClassesOnly) {
  SQLiteService s;
  auto config = s.service->GetConnection(s.id);
  ASSERT_TRUE(config) << config.error().message();
  // Every field starts as String and text, so a refresh that wrote something shows up as a
  // different class.
  auto field = [](std::string name) {
    model::Field f;
    f.name = std::move(name);
    f.class_ = "java.lang.String";
    f.dataType = "text";
    return f;
  };
  auto report = [&](std::string sql, std::vector<std::string> names, std::string mode = "sql") {
    model::Report r;
    r.query.mode = std::move(mode);
    r.query.manualSql = std::move(sql);
    for (auto& n : names) r.fields.push_back(field(n));
    return r;
  };
  // For fid 1 the product is 4000000000, above the 32-bit limit of 2147483647, so Long is the
  // class to expect. `blank` is NULL in every row and gives nothing to conclude from.
  const std::string sql = "SELECT fid * 4000000000 AS big, NULL AS blank FROM roads";
  struct Case {
    std::string what;
    model::Report report;
    std::vector<std::string> want;  // classes after the refresh
  } cases[] = {
      {"matching names", report(sql, {"big", "blank"}), {"java.lang.Long", "java.lang.String"}},
      {"names differ", report(sql, {"blank", "big"}), {"java.lang.String", "java.lang.String"}},
      {"count differs", report(sql, {"big"}), {"java.lang.String"}},
      {"visual query", report(sql, {"big", "blank"}, "visual"),
       {"java.lang.String", "java.lang.String"}},
      {"failing SQL", report("SELECT nope FROM roads", {"nope"}), {"java.lang.String"}},
  };
  // The refresh returns nothing, so each case is judged by the classes left in its report; `what`
  // names the case that failed.
  for (auto& c : cases) {
    s.service->SyncSQLiteExpressionFields(c.report, *config, {});
    std::vector<std::string> got;
    for (const auto& f : c.report.fields) got.push_back(f.class_);
    EXPECT_EQ(got, c.want) << c.what;
  }
  // The data type has to move together with the class: `big` takes the one that belongs to Long,
  // while `blank` keeps "text".
  model::Report matched = report(sql, {"big", "blank"});
  s.service->SyncSQLiteExpressionFields(matched, *config, {});
  EXPECT_EQ(matched.fields[0].dataType, model::DataTypeFromJavaClass("java.lang.Long"));
  EXPECT_EQ(matched.fields[1].dataType, "text");

  // Only the provider differs from the matching case above, so an unchanged class here is due to
  // the provider check alone.
  ConnectionConfig other = *config;
  other.provider = "postgis";
  model::Report untouched = report(sql, {"big", "blank"});
  s.service->SyncSQLiteExpressionFields(untouched, other, {});
  EXPECT_EQ(untouched.fields[0].class_, "java.lang.String");
}

}  // namespace
}  // namespace orvane::data
