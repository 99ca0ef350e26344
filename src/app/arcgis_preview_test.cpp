// A report over a saved ArcGIS connection previews its layer's rows: the program fetches them
// from the service (Koop here) and the report runtime prints them.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "provider/arcgis/koop_fixture.h"

namespace orvane::app {
namespace {

TEST(ArcGISPreview, ReportOverAKoopLayerPrintsItsRows) {
  const std::string runtime = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
  if (!std::filesystem::exists(runtime + "/lib/orvane-report-runtime.jar")) {
    // On CI a missing runtime is a failure, since a skip there would let the test silently stop
    // running; elsewhere it is skipped.
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "no report runtime built";
    GTEST_SKIP() << "no report runtime built";
  }
  testfiles::TempDir home;
  // Puts HOME back when the test ends, also when an ASSERT returns early. It is declared after the
  // temporary directory and so destroyed before it, which means HOME never points at a removed
  // directory.
  struct HomeGuard {
    std::string saved;
    ~HomeGuard() { setenv("HOME", saved.c_str(), 1); }
  } guard{std::getenv("HOME") ? std::getenv("HOME") : ""};
  // Set before the App is created, so that whatever it looks up under HOME lands in the temporary
  // directory.
  setenv("HOME", home.path().c_str(), 1);
  testfiles::WriteFile(home / "data/towns.geojson", R"({"type":"FeatureCollection",
    "metadata":{"name":"towns","idField":"OBJECTID"},
    "features":[
      {"type":"Feature","properties":{"OBJECTID":1,"name":"Maipu"},"geometry":{"type":"Point","coordinates":[0,0]}},
      {"type":"Feature","properties":{"OBJECTID":2,"name":"Vina"},"geometry":{"type":"Point","coordinates":[1,1]}}]})");
  provider::arcgis::testing::Koop koop;
  // Start gives an error text, empty on success. The layer file is written beforehand so that the
  // service has it from the start.
  ASSERT_EQ(koop.Start(home / "data"), "");

  auto app = NewApp();
  app->SetRuntimeLocator([runtime] {
    jasper::Host host = jasper::Host::Current();
    // The original lookup is kept first because the replacement falls back to it for every name
    // but ORVANE_JASPER_HOME; calling host.getenv there would call itself.
    auto real = host.getenv;
    host.getenv = [real, runtime](const std::string& name) {
      return name == "ORVANE_JASPER_HOME" ? runtime : real(name);
    };
    return jasper::FindRuntime(host);
  });
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c;
  c.name = "Towns";
  c.provider = "arcgis";
  c.host = koop.Service("towns");
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->GetReport().Decode();
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  model::Element e = model::NewElement(model::ElementField, detail.id, 10, 2);
  e.bounds = model::Rect{10, 2, 300, 20};
  e.binding.type = "field";
  e.binding.field = "name";
  model::AddElement(r, e);
  // The layer is queried as a table, and its name column feeds the report field of the same name
  // that the element prints.
  const std::string sql = R"(SELECT "name" FROM "layers"."towns")";
  r.fields = {model::Field{"name", "name", "java.lang.String", "text", ""}};
  r.dataSource.provider = "arcgis";
  // The id given when the connection was saved ties both the data source and the query to it.
  r.dataSource.connectionId = saved->id;
  r.dataSource.connectionName = "Towns";
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = sql;
  r.query.connectionId = saved->id;
  r.queryString = sql;
  app->SetReport(r);

  preview::Result res = app->PreviewReport({});
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 400);
  const std::string pdf = home / "out.pdf";
  ASSERT_TRUE(fs::WriteFileAtomic(pdf, res.PdfBytes()));
  // The PDF is written to disk because pdftotext reads a file; "-" sends the extracted text to
  // standard output, where both town names must appear.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  ASSERT_TRUE(text);
  EXPECT_TRUE(strings::Contains(text->out, "Maipu")) << text->out;
  EXPECT_TRUE(strings::Contains(text->out, "Vina")) << text->out;
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
