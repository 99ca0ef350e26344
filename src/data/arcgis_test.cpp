// A saved ArcGIS connection against Koop: its host is stored cleaned, its rows come back typed
// and the connection editor's browse names each layer's address.
#include <gtest/gtest.h>

#include "base/test_files.h"
#include "data/service.h"
#include "platform/keyring/fake.h"
#include "provider/arcgis/koop_fixture.h"

namespace orvane::data {
namespace {

// Runs one saved connection through save, load, row fetch, layer browse and table listing, with a
// running Koop as the service and a fake keyring in place of the user's own.
TEST(ArcGISConnection, SavedKoopServiceBrowsesAndFetchesTypedRows) {
  testfiles::TempDir data;
  testfiles::WriteFile(data / "towns.geojson", R"({"type":"FeatureCollection",
    "metadata":{"name":"towns","idField":"OBJECTID"},
    "features":[
      {"type":"Feature","properties":{"OBJECTID":1,"name":"Maipu","pop":2.5},"geometry":{"type":"Point","coordinates":[0,0]}},
      {"type":"Feature","properties":{"OBJECTID":2,"name":"Vina","pop":null},"geometry":{"type":"Point","coordinates":[1,1]}}]})");
  provider::arcgis::testing::Koop koop;
  // Start gives an empty string on success, so a failure stops the test with its text shown.
  ASSERT_EQ(koop.Start(data.path()), "");

  testfiles::TempDir cfg;
  Service service(std::make_shared<storage::ConnectionStore>(cfg / "connections.json"),
                  std::make_shared<credentials::Store>(std::make_shared<platform::keyring::FakeKeyring>()),
                  DefaultRegistry());
  ConnectionConfig c;
  c.name = "Towns";
  c.provider = "arcgis";
  // The host is given as a full layer query address; saving must cut "/0/query?where=1%3D1" and
  // leave the bare service address.
  c.host = koop.Service("towns") + "/0/query?where=1%3D1";
  auto saved = service.SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();
  auto loaded = service.GetConnection(saved->id);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->host, koop.Service("towns"));

  // A limit of 0 selects the default of 5000 rows, so both towns are returned.
  auto rows = service.FetchCollectionRows(saved->id, R"(SELECT "OBJECTID", "pop" FROM "layers"."towns")", {}, 0);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].at("OBJECTID"), 1);
  EXPECT_EQ((*rows)[0].at("pop"), 2.5);
  // The null population must arrive as a JSON null, not as 0 or empty text.
  EXPECT_EQ((*rows)[1].at("pop"), nullptr);

  auto layers = service.BrowseArcGISLayers(*loaded);
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->layers.size(), 1u);
  // Browsing starts from the cleaned host, so the layer index "/0" has to be added again.
  EXPECT_EQ(layers->layers[0].layerUrl, koop.Service("towns") + "/0");
  EXPECT_EQ(layers->serviceType, "FeatureServer");

  auto tables = service.ListTables(saved->id, "layers");
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_EQ(tables->at(0).name, "towns");
}

}  // namespace
}  // namespace orvane::data
