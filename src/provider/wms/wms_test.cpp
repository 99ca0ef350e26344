/*
 * Checks the WMS provider together with the QGIS Server provider, which shares its map-only
 * behaviour. Address and version rules are compared as tables of input and expected text, where
 * the expected text may be a refusal. Connection tests then run against real map servers behind a
 * loopback CGI host, and against an in-process HTTP server for answers those servers do not give.
 * The last test feeds deeply nested reports to ExceptionText.
 */
#include "provider/wms/wms.h"

#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "provider/cgi_fixture.h"
#include "provider/geoserver/wfs.h"
#include "provider/qgis/qgis.h"

namespace orvane::provider::wms {
namespace {

TEST(WMSConnection, AddressesAndVersions) {
  // The blank after the slashes matters: it has to be trimmed first, or the slashes would not be
  // at the end.
  ConnectionConfig c{.host = "  https://maps.example.com/wms// "};
  EXPECT_EQ(ServiceURL(c), "https://maps.example.com/wms");
  EXPECT_EQ(Version(c), "auto");
  c.options["wmsVersion"] = " 1.3 ";
  EXPECT_EQ(Version(c), "1.3.0");
  // The field want holds either the address or the refusal. Parameters come out sorted by key with
  // capitals first, so map follows VERSION. An unknown version such as 2.0 is passed on as
  // written, and the slash in "wms/" stays because CapabilitiesURL trims only blanks.
  struct Case {
    const char* service;
    const char* version;
    const char* want;
  } cases[] = {
      {"https://h/wms", "1.3", "https://h/wms?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.3.0"},
      {"https://h/wms?VERSION=1.1.1&map=a b", "AUTO", "https://h/wms?REQUEST=GetCapabilities&SERVICE=WMS&map=a+b"},
      {"https://h/wms/", "2.0", "https://h/wms/?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=2.0"},
      {"", "auto", "WMS service URL is required"},
      {"ftp://h/wms", "auto", "invalid WMS URL: scheme must be http or https"},
  };
  for (const auto& k : cases) {
    auto got = CapabilitiesURL(k.service, k.version);
    EXPECT_EQ(got ? *got : got.error().message(), k.want) << k.service;
  }
}

// A template, because each browsing call returns a Result of another type. A call that succeeds
// gives "no refusal", so the comparison fails with a readable text instead of asking a good result
// for its error.
template <class R>
std::string Refusal(const R& r) {
  return r ? std::string("no refusal") : r.error().message();
}

TEST(WMSConnection, BrowsingAndQueriesAreRefused) {
  Provider wms;
  qgis::Provider qgis;
  // No host is set, so the refusals cannot depend on reaching a server.
  ConnectionConfig c;
  // Each entry pairs the phrase expected in the message with the call that should produce it. The
  // calls take the common base class, so one table serves both providers.
  const std::pair<std::string, std::function<std::string(const DataProvider&)>> ops[] = {
      {"schema browsing", [&](const DataProvider& p) { return Refusal(p.ListSchemas(c)); }},
      {"table browsing", [&](const DataProvider& p) { return Refusal(p.ListTables(c, "")); }},
      {"column browsing", [&](const DataProvider& p) { return Refusal(p.ListColumns(c, "", "")); }},
      {"primary key browsing", [&](const DataProvider& p) { return Refusal(p.ListPrimaryKeys(c, "", "")); }},
      {"foreign key browsing", [&](const DataProvider& p) { return Refusal(p.ListForeignKeys(c, "", "")); }},
      {"SQL query building", [&](const DataProvider& p) { return Refusal(p.BuildQuery({})); }},
      {"SQL preview", [&](const DataProvider& p) { return Refusal(p.PreviewQuery(c, "", {}, 1)); }},
  };
  for (const auto& [phrase, op] : ops) {
    EXPECT_EQ(op(wms),
              "WMS connections do not support " + phrase + " (use a spatial database for query datasets)");
    EXPECT_EQ(op(qgis),
              "QGIS Server connections do not support " + phrase + " (use PostGIS for query datasets)");
  }
}

// The rules the map library applies too: both sides read this table.
TEST(MapServiceRules, SharedWithTheMapLibrary) {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/provider/qgis/testdata/map_rules.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with "#" carry no rule and are not counted.
    if (line.empty() || line[0] == '#') continue;
    auto f = strings::Split(line, "\t");
    // Each row has three tab-separated fields: the kind of rule, the input and the expected
    // result. The check is fatal because the fields are indexed right after it.
    ASSERT_EQ(f.size(), 3u) << line;
    if (f[0] == "project") {
      auto got = qgis::SanitizeProject(f[1]);
      // The third field may be a refusal, so a rule can state that a project name is rejected and
      // with which words.
      EXPECT_EQ(got ? *got : got.error().message(), f[2]) << f[1];
    } else if (f[0] == "version") {
      EXPECT_EQ(NormalizeVersion(f[1]), f[2]) << f[1];
    } else if (f[0] == "crs") {
      EXPECT_EQ(geoserver::EPSGFromCRS(f[1]), *strings::ParseInt(f[2])) << f[1];
    } else {
      // An unknown kind fails the test, so a rule added for the other reader of the table cannot
      // be passed over unnoticed here.
      ADD_FAILURE() << line;
    }
    checked++;
  }
  // An emptied table would otherwise pass without checking anything.
  EXPECT_GT(checked, 10);
}

// MapServer and QGIS Server behind the loopback CGI host, over one GeoPackage.
class MapPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no server is started over a
    // folder that was not made.
    ASSERT_EQ(testing::MakeMapFolder(dir_.path()), "");
  }
  testfiles::TempDir dir_;
};

TEST_F(MapPeers, MapServerCapabilitiesAndAnExceptionReportAt200) {
  // Two hosts run the same program over the same folder and differ only in the map file: wms.map
  // answers the request, off.map refuses it.
  testing::CGIHost on, off;
  ASSERT_EQ(on.Start("/usr/lib/cgi-bin/mapserv", testing::MapServerEnv(dir_.path(), "wms.map")), "");
  ASSERT_EQ(off.Start("/usr/lib/cgi-bin/mapserv", testing::MapServerEnv(dir_.path(), "off.map")), "");
  Provider p;
  // The added slash must be gone from the reported database, which is compared with the bare base
  // below.
  ConnectionConfig c{.host = on.base() + "/"};
  auto ok = p.TestConnection(c);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->message, "Connection successful.");
  EXPECT_EQ(ok->driver, "OGC WMS");
  EXPECT_EQ(ok->database, on.base());
  // Asks for version 1.1.1, whose capabilities document has the other accepted root name.
  c.options["wmsVersion"] = "1.1";
  EXPECT_TRUE(p.TestConnection(c));
  c.host = off.base();
  // The server refuses inside a normal answer, so this text can only come from reading the
  // exception report.
  EXPECT_EQ(p.TestConnection(c).error().message(),
            "WMS error: msWMSGetCapabilities(): WMS server error. WMS request not enabled. Check "
            "wms/ows_enable_request settings.");
}

TEST_F(MapPeers, QGISServerProjects) {
  testing::CGIHost host;
  ASSERT_EQ(host.Start("/usr/lib/cgi-bin/qgis_mapserv.fcgi", testing::QGISServerEnv(dir_.path())), "");
  qgis::Provider p;
  ConnectionConfig c{.host = host.base()};
  // Only the file name should remain of this path, as the success message below shows.
  c.options["defaultProject"] = "/anywhere/city.qgs";
  auto ok = p.TestConnection(c);
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->message, "Connected (project city.qgs)");
  EXPECT_EQ(ok->driver, "QGIS Server WMS");
  c.options["defaultProject"] = "missing.qgs";
  auto missing = p.TestConnection(c);
  ASSERT_FALSE(missing);
  // Only the start is compared; the rest may carry the server's own words.
  EXPECT_TRUE(missing.error().message().starts_with("project unavailable")) << missing.error().message();
}

// What the peers will not answer: logins, HTML, errors, a project error at 200.
TEST(WMSConnection, StandInAnswers) {
  httplib::Server server;
  // Set on the server's thread and read here only after the request that set it has been answered.
  std::string auth;
  server.Get("/locked", [&](const httplib::Request& req, httplib::Response& res) {
    auth = req.get_header_value("Authorization");
    res.status = 401;
  });
  server.Get("/html", [](const httplib::Request&, httplib::Response& res) {
    // The word wms in the page must not be enough: the root is html and no exception is mentioned,
    // so the general message is expected.
    res.set_content("<html><body>wms portal</body></html>", "text/html");
  });
  server.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("  boom\n", "text/plain");
  });
  server.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  server.Get("/noproject", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<ServerException>Project file error</ServerException>", "text/xml");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  // Waits for the listener to run, at most about two seconds in steps of a millisecond, before the
  // first request is sent.
  for (int i = 0; i < 2000 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  Provider wms;
  qgis::Provider qgis;
  ConnectionConfig c{.host = base + "/locked", .username = " bob ", .password = " pw "};
  EXPECT_EQ(wms.TestConnection(c).error().message(),
            "authentication failed (401 Unauthorized): credentials required or invalid");
  EXPECT_EQ(auth, "Basic Ym9iOiBwdyA=");
  EXPECT_EQ(qgis.TestConnection(c).error().message(),
            "authentication failed (401 Unauthorized): credentials required or invalid");
  c = {.host = base + "/html"};
  EXPECT_EQ(wms.TestConnection(c).error().message(), "response does not look like WMS GetCapabilities XML");
  EXPECT_EQ(qgis.TestConnection(c).error().message(),
            "invalid response: the server did not return WMS GetCapabilities XML");
  c = {.host = base + "/broken"};
  // The blanks and the line break around the body are trimmed before it joins the message.
  EXPECT_EQ(wms.TestConnection(c).error().message(),
            "WMS GetCapabilities returned 500 Internal Server Error: boom");
  EXPECT_EQ(qgis.TestConnection(c).error().message(),
            "capabilities unavailable (500 Internal Server Error): boom");
  c = {.host = base + "/gone"};
  EXPECT_EQ(qgis.TestConnection(c).error().message(), "QGIS Server unavailable (HTTP 404)");
  c = {.host = base + "/noproject"};
  EXPECT_EQ(qgis.TestConnection(c).error().message(), "project unavailable");
  c = {.host = "  "};
  EXPECT_EQ(wms.TestConnection(c).error().message(), "WMS service URL is required");
  EXPECT_EQ(qgis.TestConnection(c).error().message(), "QGIS Server URL is required");
  // Nothing is expected to listen on port 1, so the connection itself fails. The end of the
  // message depends on the system, hence the comparison of its start.
  c = {.host = "http://127.0.0.1:1/x"};
  EXPECT_TRUE(qgis.TestConnection(c).error().message().starts_with("QGIS Server unavailable: Get \""));
  // Stopping makes listen_after_bind return, without which the join would wait forever.
  server.stop();
  t.join();
}

TEST(QGISConnection, CapabilitiesAddresses) {
  // Unlike the WMS rules, these add VERSION=1.3.0 when the address names no version and keep one
  // it has. A project goes into MAP, and the trailing slash is dropped before the query is added.
  struct Case {
    const char* base;
    const char* project;
    const char* want;
  } cases[] = {
      {"http://q/ows/", "", "http://q/ows?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.3.0"},
      {"http://q/ows?VERSION=1.1.1", "city.qgs",
       "http://q/ows?MAP=city.qgs&REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.1.1"},
      {" ", "", "QGIS Server URL is required"},
      {"file:///x", "", "invalid QGIS Server URL: scheme must be http or https"},
  };
  for (const auto& k : cases) {
    auto got = qgis::CapabilitiesURL(k.base, k.project);
    EXPECT_EQ(got ? *got : got.error().message(), k.want) << k.base;
  }
}

}  // namespace
}  // namespace orvane::provider::wms

namespace orvane::provider::wms {
namespace {

// Exception reports are read from answers of any shape; nesting is walked without recursion.
TEST(WMSConnection, DeeplyNestedExceptionReports) {
  depth::RunOnWorkerStack([] {
    // Two shapes are tried at each depth. In the first, the exception element lies at the bottom
    // and its text must be found. In the second, the deep text lies only under
    // ServiceExceptionReport, which is not one of the collected elements, so the fixed sentence is
    // expected.
    for (int levels : hostile::kLevels) {
      const std::string inner = "<ServiceException>layer not found</ServiceException>";
      EXPECT_EQ(ExceptionText(hostile::NestedXML("x", levels, inner), "WMS"), "layer not found") << levels;
      EXPECT_EQ(ExceptionText("<ServiceExceptionReport>" + hostile::NestedXML("x", levels, "deep text") +
                                  "</ServiceExceptionReport>",
                              "WMS"),
                "WMS returned an exception report")
          << levels;
    }
  });
}

}  // namespace
}  // namespace orvane::provider::wms
