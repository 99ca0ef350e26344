// A report over a GeoServer layer (a stand-in in GeoServer's shapes) previews its rows; a date
// column prints its own day in a zone west of UTC.
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/new_report.h"

namespace orvane::app {
namespace {

// Runs the whole path from a saved connection to printed text: a local HTTP server answers as the
// layer's source, a report with two bound fields is previewed against it, and the PDF is turned
// back into text to look for the rows. HOME and TZ are changed for the length of the test by a
// guard that restores them on leaving scope. The server must be listening before the connection is
// saved and must stay up until the preview has returned. The test needs the built report runtime
// and the pdftotext program.
struct EnvGuard {
  std::string name;
  std::optional<std::string> saved;
  EnvGuard(std::string n, const std::string& value) : name(std::move(n)) {
    // The old value is copied into a string before setenv runs, as the pointer from getenv may not
    // survive the change.
    if (const char* v = std::getenv(name.c_str())) saved = v;
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~EnvGuard() {
    // A variable that was set but empty is put back as empty, while one that was absent is removed
    // again.
    if (saved) setenv(name.c_str(), saved->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(GeoServerPreview, ReportOverAStandInLayerPrintsItsRowsAndDays) {
  const std::string runtime = std::string(ORVANE_SOURCE_DIR) + "/tools/jasper-preview";
  // Without the runtime jar the test is skipped on a developer's machine but fails where CI is
  // "true", so a build there cannot pass without having run it.
  if (!std::filesystem::exists(runtime + "/lib/orvane-report-runtime.jar")) {
    if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << "no report runtime built";
    GTEST_SKIP() << "no report runtime built";
  }
  testfiles::TempDir home;
  // Declared after the folder, so HOME is restored before the folder is destroyed.
  EnvGuard homeGuard("HOME", home.path());
  // Midnight UTC on 2024-03-05 is 19:00 on 2024-03-04 in New York, so a date handled as a UTC
  // instant would print one day early. The rows would then show 03-04 and 03-05, and the search
  // for 2024-03-06 would fail.
  EnvGuard tzGuard("TZ", "America/New_York");

  httplib::Server server;
  server.Get("/geoserver/wfs", [](const httplib::Request& req, httplib::Response& res) {
    const std::string request = req.get_param_value("request");
    if (request == "GetCapabilities") {
      res.set_content(R"(<?xml version="1.0"?><WFS_Capabilities><FeatureTypeList><FeatureType><Name>topo:towns</Name><DefaultCRS>EPSG:4326</DefaultCRS></FeatureType></FeatureTypeList></WFS_Capabilities>)", "text/xml");
    } else if (request == "DescribeFeatureType") {
      res.set_content(R"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema"><xsd:sequence>
        <xsd:element name="name" type="xsd:string"/><xsd:element name="founded" type="xsd:date"/>
        <xsd:element name="geom" type="gml:PointPropertyType"/></xsd:sequence></xsd:schema>)", "text/xml");
    } else {
      res.set_content(R"({"type":"FeatureCollection","features":[
        {"type":"Feature","id":"towns.1","properties":{"name":"Maipu","founded":"2024-03-05"}},
        {"type":"Feature","id":"towns.2","properties":{"name":"Vina","founded":"2024-03-06"}}]})", "application/json");
    }
  });
  // Binding comes before the thread starts, so the port the system picked is known when the
  // connection's address is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  auto app = NewApp();
  app->SetRuntimeLocator([runtime] {
    jasper::Host host = jasper::Host::Current();
    auto real = host.getenv;
    // Only the runtime's folder is overridden; other names go to the saved function. That copy is
    // taken first because this assignment replaces the member it came from.
    host.getenv = [real, runtime](const std::string& name) {
      return name == "ORVANE_JASPER_HOME" ? runtime : real(name);
    };
    return jasper::FindRuntime(host);
  });
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  provider::ConnectionConfig c;
  c.name = "Geo";
  c.provider = "geoserver";
  c.host = "http://127.0.0.1:" + std::to_string(port) + "/geoserver";
  auto saved = app->SaveConnection(c);
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->GetReport().Decode();
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  // The first field spans 10 to 190 and the second starts at 200, so the two do not overlap.
  for (const auto& [field, x] : std::vector<std::pair<std::string, double>>{{"name", 10}, {"founded", 200}}) {
    model::Element e = model::NewElement(model::ElementField, detail.id, x, 2);
    e.bounds = model::Rect{x, 2, 180, 20};
    e.binding.type = "field";
    e.binding.field = field;
    if (field == "founded") e.pattern = "yyyy-MM-dd";
    model::AddElement(r, e);
  }
  // Schema and table match the layer topo:towns that the server announces.
  const std::string sql = R"(SELECT "name", "founded" FROM "topo"."towns")";
  r.fields = {model::Field{"name", "name", "java.lang.String", "text", ""},
              model::Field{"founded", "founded", "java.sql.Date", "date", ""}};
  r.dataSource.provider = "geoserver";
  r.dataSource.connectionId = saved->id;
  r.dataSource.connectionName = "Geo";
  r.query.mode = std::string(model::QueryModeSQL);
  r.query.manualSql = sql;
  r.query.connectionId = saved->id;
  r.queryString = sql;
  app->SetReport(r);

  preview::Result res = app->PreviewReport({});
  const std::string bytes = res.PdfBytes();  // the kept file goes with the engine
  // The join returns only once stop has ended the listening loop in the thread.
  app->Shutdown();
  server.stop();
  t.join();
  ASSERT_TRUE(res.ok) << res.JSON().substr(0, 400);
  const std::string pdf = home / "out.pdf";
  ASSERT_TRUE(fs::WriteFileAtomic(pdf, bytes));
  // The "-" argument sends the extracted text to standard output, where the checks read it.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {pdf, "-"}});
  ASSERT_TRUE(text);
  for (const char* want : {"Maipu", "Vina", "2024-03-05", "2024-03-06"}) {
    EXPECT_TRUE(strings::Contains(text->out, want)) << want << " not in:\n" << text->out;
  }
}

}  // namespace
}  // namespace orvane::app
