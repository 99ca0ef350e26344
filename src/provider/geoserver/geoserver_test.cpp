// The GeoServer provider against a stand-in in GeoServer's documented shapes, and its WFS
// client against MapServer.
#include "provider/geoserver/geoserver.h"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "provider/cgi_fixture.h"

namespace orvane::provider::geoserver {
namespace {

// Answers DescribeFeatureType for every type. NAME may be absent and POP may not, which gives both
// nullability cases; the_geom supplies a geometry column, and boundedBy is an element that must
// not show up as a column.
const char* kSchema = R"(<?xml version="1.0"?>
<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:gml="http://www.opengis.net/gml/3.2">
  <xsd:complexType name="T"><xsd:complexContent><xsd:extension base="gml:AbstractFeatureType">
    <xsd:sequence>
      <xsd:element name="NAME" type="xsd:string" minOccurs="0" nillable="true"/>
      <xsd:element name="POP" type="xsd:int" minOccurs="1"/>
      <xsd:element name="the_geom" type="gml:PointPropertyType" minOccurs="0"/>
      <xsd:element name="DAY" type="xsd:date" minOccurs="0"/>
      <xsd:element name="boundedBy" type="gml:BoundingShapeType"/>
    </xsd:sequence>
  </xsd:extension></xsd:complexContent></xsd:complexType>
</xsd:schema>)";

// Builds a page of features numbered from `from`, with NAME "N<i>" and POP i, so a row tells its
// position. `extra` is spliced in after DAY inside the properties and must start with a comma. A
// count of zero gives an empty collection, which is how the handler answers past the end.
std::string Features(int from, int count, bool ids, const std::string& extra = "") {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  for (int i = from; i < from + count; ++i) {
    if (i > from) out += ",";
    out += "{\"type\":\"Feature\",";
    if (ids) out += "\"id\":\"t." + std::to_string(i) + "\",";
    out += R"("geometry":null,"properties":{"NAME":"N)" + std::to_string(i) + R"(","POP":)" +
           std::to_string(i) + R"(,"DAY":"2024-03-05")" + extra + "}}";
  }
  return out + "]}";
}

// 1,000 polygons of about 20 KB each: with their geometries a page passes the 8 MiB cap.
std::string Parcels(int from, int count, bool geometry) {
  // Built once and reused: 850 positions of 24 characters make about 20,400 bytes, so 1,000
  // features carry some 20 MB of geometry. The last position repeats the first, as a GeoJSON ring
  // has to be closed.
  static const std::string ring = [] {
    std::string r = "[";
    for (int i = 0; i < 850; ++i) r += "[-70.123456,-33." + std::to_string(100000 + i) + "],";
    return r + "[-70.123456,-33.100000]]";
  }();
  std::string out = R"({"type":"FeatureCollection","features":[)";
  for (int i = from; i < from + count; ++i) {
    if (i > from) out += ",";
    out += R"({"type":"Feature","id":"p.)" + std::to_string(i) + R"(","geometry":)";
    out += geometry ? R"({"type":"Polygon","coordinates":[)" + ring + "]}" : std::string("null");
    out += R"(,"properties":{"NAME":"P)" + std::to_string(i) + R"(","POP":1}})";
  }
  return out + "]}";
}

// Runs an HTTP server on a local port that plays GeoServer, with the type name choosing the
// behaviour: errors at status 200, repeated pages, features without ids, or a server that knows
// only an older WFS version. It records requests so that tests can check what was asked as well as
// what came back.
class GeoServerStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(R"(/geoserver/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the server's threads, while the test takes the recorded requests from
      // its own.
      std::lock_guard lock(mu_);
      const std::string path = req.matches[1];
      // WFS and WMS requests spell the parameter differently. A missing one reads as empty, so
      // joining both gives whichever was sent; the same trick serves typeNames/typeName and
      // count/maxFeatures below.
      const std::string request = req.get_param_value("request") + req.get_param_value("REQUEST");
      const std::string type = req.get_param_value("typeNames") + req.get_param_value("typeName");
      // GetFeature is left out, as those requests are kept whole in gets_.
      if (request != "GetFeature") paths_.push_back(path);
      if (path.ends_with("wms")) {
        if (path == "nows/wms") {
          res.set_content(R"(<?xml version="1.0"?><ServiceExceptionReport><ServiceException>No such workspace: nows</ServiceException></ServiceExceptionReport>)", "text/xml");
        } else {
          res.set_content(R"(<?xml version="1.0"?><WMS_Capabilities version="1.3.0"/>)", "text/xml");
        }
      } else if (request == "GetCapabilities") {
        std::string body = R"(<?xml version="1.0"?><wfs:WFS_Capabilities xmlns:wfs="http://www.opengis.net/wfs/2.0"><FeatureTypeList>)";
        // Seven types in topo, one in b and one without a prefix, which has to appear under
        // "default". The counts in the browsing test depend on this list.
        for (const char* t : {"topo:cities", "topo:missing", "topo:html", "topo:stuck", "topo:noids", "topo:legacy", "topo:parcels", "b:x", "rivers"}) {
          body += std::string("<FeatureType><Name>") + t + "</Name><DefaultCRS>urn:ogc:def:crs:EPSG::4326</DefaultCRS></FeatureType>";
        }
        res.set_content(body + "</FeatureTypeList></wfs:WFS_Capabilities>", "text/xml");
      } else if (request == "DescribeFeatureType") {
        res.set_content(kSchema, "text/xml");
      } else {
        gets_.push_back(req);
        // startIndex is required of the client on every page, the first included: std::stoi throws
        // on an empty string.
        const int start = std::stoi(req.get_param_value("startIndex"));
        const std::string count = req.get_param_value("count") + req.get_param_value("maxFeatures");
        const int n = std::stoi(count);
        if (type == "topo:missing") {
          res.set_content(R"(<?xml version="1.0"?><ows:ExceptionReport xmlns:ows="http://www.opengis.net/ows/1.1"><ows:Exception><ows:ExceptionText>Feature type missing</ows:ExceptionText></ows:Exception></ows:ExceptionReport>)", "text/xml");
        } else if (type == "topo:html") {
          // A valid answer whose data contains the word exception in markup.
          res.set_content(Features(0, 1, true, R"(,"NOTE":"<b>exception</b>")"), "application/json");
        } else if (type == "topo:stuck") {
          // Ignores startIndex, so each page repeats the same ids from t.0 on.
          res.set_content(Features(0, std::min(n, 1000), true), "application/json");
        } else if (type == "topo:noids") {
          // Ten features without ids and alike in category, then an empty page.
          res.set_content(start == 0 ? Features(0, 10, false, R"(,"category":"same")") : Features(0, 0, false),
                          "application/json");
        } else if (type == "topo:parcels") {
          const std::string asked = req.get_param_value("propertyName");
          // The geometry is sent when it is named or when propertyName is missing, so a client
          // that asks for everything gets the oversized page.
          const bool geometry = asked.empty() || asked.find("the_geom") != std::string::npos;
          res.set_content(Parcels(start, std::max(0, std::min(n, 1000 - start)), geometry), "application/json");
        } else if (type == "topo:legacy" && req.get_param_value("version") == "2.0.0") {
          // Refuses 2.0.0 with an exception report; a request in another version falls through to
          // the ordinary pages.
          res.set_content(R"(<?xml version="1.0"?><ows:ExceptionReport><ows:Exception><ows:ExceptionText>Unsupported version 2.0.0</ows:ExceptionText></ows:Exception></ows:ExceptionReport>)", "text/xml");
        } else {
          const int total = 2500;
          // 2,500 features in all. A start beyond the total would make the count negative, hence
          // the clamp to zero.
          res.set_content(Features(start, std::max(0, std::min(n, total - start)), true), "application/json");
        }
      }
    });
    // The port is bound before the thread starts, so it is known when the address is put together
    // below.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits for the listener for about two seconds at most, so a server that never starts leads to
    // failing requests and not to a hang.
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    config_.provider = "geoserver";
    // The path ends in /ows/ on purpose: the client has to find the service root from it to reach
    // a workspace's own /wms.
    config_.host = "http://127.0.0.1:" + std::to_string(port_) + "/geoserver/ows/";
  }
  void TearDown() override {
    // stop() makes the listening call return; joining first would wait forever.
    server_.stop();
    thread_.join();
  }
  // Hands over the recorded GetFeature requests and empties the list, so each check sees only the
  // requests made since the last call.
  std::vector<httplib::Request> TakeGets() {
    std::lock_guard lock(mu_);
    return std::exchange(gets_, {});
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> paths_;
  std::vector<httplib::Request> gets_;
  ConnectionConfig config_;
};

// Numeric ids are kept as text in their own form (0, 12, 1.5), and a missing id becomes an empty
// string. Zero matters: it is a real id and must not read as missing.
TEST(WFSAnswers, FeatureIds) {
  auto features = ParseFeatureCollection(R"({"type":"FeatureCollection","features":[
    {"type":"Feature","id":0,"properties":{"n":"a"}},{"type":"Feature","id":12,"properties":{}},
    {"type":"Feature","id":1.5,"properties":{}},{"type":"Feature","id":"towns.7","properties":{}},
    {"type":"Feature","properties":{}}]})");
  ASSERT_TRUE(features) << features.error().message();
  std::vector<std::string> ids;
  for (const auto& f : *features) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"0", "12", "1.5", "towns.7", ""}));
  EXPECT_EQ((*features)[0].properties.at("n").text, "a");
  // An object, an array or a boolean as id refuses the whole collection.
  for (const char* id : {R"({"k":1})", "[1]", "true"}) {
    auto refused = ParseFeatureCollection(std::string(R"({"features":[{"id":)") + id + "}]}");
    ASSERT_FALSE(refused) << id;
    EXPECT_EQ(refused.error().message(), "WFS GeoJSON: feature id is not a string") << id;
  }
}

TEST_F(GeoServerStandIn, BrowsingAndConnectionTests) {
  Provider p;
  auto schemas = p.ListSchemas(config_);
  ASSERT_TRUE(schemas) << schemas.error().message();
  std::vector<std::string> names;
  for (const auto& s : *schemas) names.push_back(s.name);
  // Sorted by name, with "default" standing for the unprefixed rivers.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "default", "topo"}));
  auto tables = p.ListTables(config_, "TOPO");
  ASSERT_TRUE(tables);
  // The workspace was given as TOPO, so listing ignores its case.
  EXPECT_EQ(tables->size(), 7u);
  EXPECT_EQ(tables->front().name, "cities");
  auto cols = p.ListColumns(config_, "topo", "CITIES");
  ASSERT_TRUE(cols) << cols.error().message();
  // Four of the five schema elements: boundedBy is no column.
  ASSERT_EQ(cols->size(), 4u);
  EXPECT_TRUE((*cols)[0].isNullable);
  EXPECT_FALSE((*cols)[1].isNullable);
  EXPECT_EQ((*cols)[2].geometryType, "Point");
  EXPECT_EQ((*cols)[2].srid, 4326);
  // Looking up one type is stricter than listing. CITIES was found above under topo, but a
  // workspace in the wrong case is not, and the message repeats the names as given. "DEFAULT"
  // below is still accepted for types without a workspace.
  EXPECT_EQ(p.ListColumns(config_, "Topo", "cities").error().message(),
            "feature type \"cities\" was not found in workspace \"Topo\"");
  EXPECT_TRUE(p.ListColumns(config_, "DEFAULT", "rivers"));

  config_.options["defaultWorkspace"] = "topo maps";
  auto test = p.TestConnection(config_);
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_EQ(test->message, "Connected");
  EXPECT_EQ(paths_.back(), "topo maps/wms");  // asked as /topo%20maps/wms
  config_.options["defaultWorkspace"] = "nows";
  // The server answered with status 200, so the failure can only come from reading the report in
  // the body.
  EXPECT_EQ(p.TestConnection(config_).error().message(), "WMS error: No such workspace: nows");
  ConnectionConfig blank;
  EXPECT_EQ(p.TestConnection(blank).error().message(), "GeoServer base URL is required");
  // The path already ends in /wms and is not extended, and the VERSION in the address wins over
  // the default. Parameters come out in key order.
  EXPECT_EQ(*CapabilitiesURL("http://g/geoserver/wms?VERSION=1.1.1", ""),
            "http://g/geoserver/wms?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.1.1");
  EXPECT_EQ(*CapabilitiesURL("http://g/geoserver", "topo maps"),
            "http://g/geoserver/topo%20maps/wms?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.3.0");
  // No schema is set, so "default" is written, and the quote inside the second field is doubled.
  DatasetSpec spec{.table = "t", .fields = {"a", "b\"c"}};
  EXPECT_EQ(*p.BuildQuery(spec), R"(SELECT "a", "b""c" FROM "default"."t")");
}

// Follows queries through to the requests sent and the rows returned. TakeGets() is called between
// cases, also where its result is dropped, so that leftover requests do not disturb the next
// check.
TEST_F(GeoServerStandIn, QueriesPagesAndValues) {
  ParamValues v = {{"min", 1000}};
  // A limit of 2,500 with pages of 1,000 takes three requests, starting at 0, 1000 and 2000.
  auto rows = FetchTypedRows(config_, "SELECT NAME, POP FROM topo.cities WHERE POP > $P{min} ORDER BY NAME DESC", v, 2500);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->size(), 2500u);
  auto gets = TakeGets();
  ASSERT_EQ(gets.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gets[i].get_param_value("startIndex"), std::to_string(i * 1000));
    EXPECT_EQ(gets[i].get_param_value("CQL_FILTER"), "POP > 1000");
    // The server has decoded the parameter, so the plus is a space again; an escaping done twice
    // would show here as "NAME+D".
    EXPECT_EQ(gets[i].get_param_value("sortBy"), "NAME D");
    EXPECT_EQ(gets[i].get_param_value("propertyName"), "NAME,POP");
  }
  // The last page asks only for the remainder: 2500 - 2000 = 500.
  EXPECT_EQ(gets[2].get_param_value("count"), "500");

  // An empty or absent list holds for every row, as on every other source.
  for (const ParamValues& none : {ParamValues{{"names", json::Value::array()}}, ParamValues{}}) {
    rows = FetchTypedRows(config_, "SELECT NAME FROM topo.cities WHERE $X{IN, NAME, names}", none, 5);
    ASSERT_TRUE(rows) << rows.error().message();
    EXPECT_EQ(rows->size(), 5u);
    EXPECT_EQ(TakeGets().at(0).get_param_value("CQL_FILTER"), "1=1");
  }

  // Without named fields the attributes are asked for, not the geometry; dates stay dates.
  rows = FetchTypedRows(config_, "SELECT * FROM topo.cities", {}, 3);
  ASSERT_TRUE(rows) << rows.error().message();
  // The list comes from the described schema with the_geom taken out, because SELECT * names no
  // fields itself.
  EXPECT_EQ(TakeGets().at(0).get_param_value("propertyName"), "NAME,POP,DAY");
  EXPECT_EQ((*rows)[0].at("DAY"), "2024-03-05");
  // Rows count from zero, so the second has POP 1, compared as a number and not as text.
  EXPECT_EQ((*rows)[1].at("POP"), 1);

  // A server that leaves out what propertyName leaves out: only the attributes fit under the cap.
  auto parcels = FetchTypedRows(config_, "SELECT * FROM topo.parcels", {}, 0);
  // A limit of 0 becomes 5000, so all 1,000 parcels are wanted. Had the geometry been requested,
  // the first page alone would be about 20 MB.
  ASSERT_TRUE(parcels) << parcels.error().message();
  EXPECT_EQ(parcels->size(), 1000u);
  EXPECT_EQ(parcels->back().at("NAME"), "P999");
  EXPECT_EQ(TakeGets().at(0).get_param_value("propertyName"), "NAME,POP,DAY");

  // The exception report arrives at status 200, yet it must surface as an error with the server's
  // own text.
  EXPECT_EQ(FetchTypedRows(config_, "SELECT NAME FROM topo.missing", {}, 5).error().message(),
            "WFS error: Feature type missing");
  auto html = FetchTypedRows(config_, "SELECT * FROM topo.html", {}, 5);
  ASSERT_TRUE(html) << html.error().message();
  // Searching the body for "exception" would turn this valid row into an error.
  EXPECT_EQ(html->at(0).at("NOTE"), "<b>exception</b>");
  TakeGets();
  auto stuck = FetchTypedRows(config_, "SELECT NAME FROM topo.stuck", {}, 5000);
  ASSERT_TRUE(stuck) << stuck.error().message();
  // Room for 5,000 rows and a server that repeats its first page: the fetch must end, and the
  // repeated features must not be added again.
  EXPECT_EQ(stuck->size(), 1000u);
  TakeGets();
  auto noids = FetchTypedRows(config_, "SELECT category FROM topo.noids", {}, 100);
  ASSERT_TRUE(noids) << noids.error().message();
  // Without ids, equal rows are still separate features. Treating them as repeats would leave one
  // row instead of ten.
  EXPECT_EQ(noids->size(), 10u);
  TakeGets();
  auto legacy = FetchTypedRows(config_, "SELECT NAME FROM topo.legacy", {}, 5);
  ASSERT_TRUE(legacy) << legacy.error().message();
  gets = TakeGets();
  // The first request is the refused 2.0.0 one, the second repeats it as 1.1.0, where the
  // parameters are called typeName and maxFeatures.
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[1].get_param_value("version"), "1.1.0");
  EXPECT_EQ(gets[1].get_param_value("typeName"), "topo:legacy");
  EXPECT_EQ(gets[1].get_param_value("maxFeatures"), "5");

  Provider p;
  // A limit of 2 fetches three rows, returns two and reports the preview as truncated.
  auto preview = p.PreviewQuery(config_, "SELECT NAME, DAY FROM topo.cities", {}, 2);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_TRUE((*preview)->truncated);
  // A preview shows the date as a timestamp, whereas FetchTypedRows above kept the bare
  // 2024-03-05.
  EXPECT_EQ((*preview)->rows, (std::vector<std::vector<std::string>>{{"N0", "2024-03-05T00:00:00Z"},
                                                                      {"N1", "2024-03-05T00:00:00Z"}}));
  // With only a geometry selected there is no attribute left to report, so the query is refused
  // instead of returning empty rows.
  EXPECT_EQ(FetchTypedRows(config_, "SELECT the_geom FROM topo.cities", {}, 5).error().message(),
            "GeoServer tabular reports use attributes; select at least one non-geometry field");
}

// MapServer's WFS over a GeoPackage.
class WFSPeers : public ::testing::Test {
 protected:
  // MakeMapFolder returns an error text, empty on success. Asserting it here stops a test from
  // running against a folder that was only half made.
  void SetUp() override { ASSERT_EQ(provider::testing::MakeMapFolder(dir_.path()), ""); }
  testfiles::TempDir dir_;
};

TEST_F(WFSPeers, MapServer) {
  provider::testing::CGIHost ms;
  ASSERT_EQ(ms.Start("/usr/lib/cgi-bin/mapserv", provider::testing::MapServerEnv(dir_.path(), "wms.map")), "");
  Provider p;
  ConnectionConfig c{.provider = "geoserver", .host = ms.base() + "/"};
  auto schemas = p.ListSchemas(c);
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 1u);
  // The workspace is taken from the prefix of the type names, here ms, so a server without
  // workspaces still gives one schema.
  EXPECT_EQ(schemas->at(0).name, "ms");
  auto cols = p.ListColumns(c, "ms", "towns");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 3u);
  EXPECT_TRUE(cols->at(0).isGeometry);
  EXPECT_EQ(cols->at(0).srid, 4326);
  EXPECT_EQ(cols->at(2).dataType, "integer");

  // Drops the requests made while browsing, so that only those of the next query are counted.
  ms.TakeRequests();
  auto rows = FetchTypedRows(c, "SELECT n FROM ms.many", {}, 2500);
  ASSERT_TRUE(rows) << rows.error().message();
  EXPECT_EQ(rows->size(), 2500u);
  // The final value shows that paging reached the end of the 2,500 rows asked for; a page fetched
  // twice or skipped would shift it.
  EXPECT_EQ(rows->back().at("n"), 2500);
  std::vector<std::string> pages;
  for (const auto& r : ms.TakeRequests()) {
    // The query also asks for capabilities and descriptions, which are not pages.
    if (r.find("GetFeature") == std::string::npos) continue;
    pages.push_back(r);
    // The closing & ends the value, so a longer list such as n,geometry would not match.
    EXPECT_NE(r.find("propertyName=n&"), std::string::npos) << r;
  }
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[0].find("count=1000&"), std::string::npos);
  EXPECT_NE(pages[1].find("startIndex=1000"), std::string::npos);
  // As with the fake server, the last page asks for the remaining 500 rows.
  EXPECT_NE(pages[2].find("count=500&"), std::string::npos);
  EXPECT_NE(pages[2].find("startIndex=2000"), std::string::npos);

  auto msTowns = FetchTypedRows(c, R"(SELECT name, pop FROM ms.towns ORDER BY name)", {}, 0);
  ASSERT_TRUE(msTowns) << msTowns.error().message();
  ASSERT_EQ(msTowns->size(), 3u);
  // First by name, which shows that the sort order reached the server.
  EXPECT_EQ(msTowns->at(0).at("name"), "Maipu");
}

// QGIS Server's WFS (1.1.0 only, unprefixed type names) over the same GeoPackage.
TEST_F(WFSPeers, QGISServerGivesMapServersRows) {
  // Both servers read the same folder, so a difference in rows comes from the servers or the
  // client and not from the data.
  provider::testing::CGIHost ms, qgis;
  ASSERT_EQ(ms.Start("/usr/lib/cgi-bin/mapserv", provider::testing::MapServerEnv(dir_.path(), "wms.map")), "");
  ASSERT_EQ(qgis.Start("/usr/lib/cgi-bin/qgis_mapserv.fcgi", provider::testing::QGISServerEnv(dir_.path(), "city.qgs")),
            "");
  Provider p;
  ConnectionConfig c{.provider = "geoserver", .host = qgis.base() + "/ows"};
  auto schemas = p.ListSchemas(c);
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 1u);
  // The type names carry no prefix, so they are listed under "default".
  EXPECT_EQ(schemas->at(0).name, "default");
  auto tables = p.ListTables(c, "default");
  ASSERT_TRUE(tables) << tables.error().message();
  ASSERT_EQ(tables->size(), 2u);
  // Tables come back sorted by schema and name, so the positions do not depend on the server's
  // order.
  EXPECT_EQ(tables->at(0).name, "places");
  EXPECT_EQ(tables->at(1).name, "towns");
  // The one schema it answers with describes both layers; only towns' attributes are its columns.
  auto cols = p.ListColumns(c, "default", "towns");
  ASSERT_TRUE(cols) << cols.error().message();
  std::vector<std::string> names;
  for (const auto& col : *cols) names.push_back(col.name);
  EXPECT_EQ(names, (std::vector<std::string>{"geometry", "fid", "name", "pop"}));
  EXPECT_TRUE(cols->at(0).isGeometry);
  EXPECT_EQ(cols->at(0).srid, 4326);
  // Index 3 is pop, after the geometry, fid and name.
  EXPECT_EQ(cols->at(3).dataType, "integer");

  ConnectionConfig mapserver{.provider = "geoserver", .host = ms.base() + "/"};
  auto want = FetchTypedRows(mapserver, "SELECT name, pop FROM ms.towns", {}, 0);
  ASSERT_TRUE(want) << want.error().message();
  ASSERT_EQ(want->size(), 3u);
  // Clears the browsing requests, so the pages counted at the end belong to the two queries below.
  qgis.TakeRequests();
  auto got = FetchTypedRows(c, "SELECT name, pop FROM \"default\".towns", {}, 0);
  ASSERT_TRUE(got) << got.error().message();
  // Compares whole rows, including order and value types: a pop returned as text by one server
  // would fail.
  EXPECT_EQ(*got, *want);
  // No schema in FROM: the type is found by its name alone.
  auto all = FetchTypedRows(c, "SELECT * FROM places", {}, 0);
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ(all->at(2).at("name"), "Talca");
  EXPECT_EQ(all->at(2).at("pop"), 2);
  // SELECT * asks for attributes only, so the geometry column seen while browsing is not in the
  // rows.
  EXPECT_FALSE(all->at(2).contains("geometry"));
  // Each page is refused as 2.0.0 ("TYPENAME is mandatory") and asked again as 1.1.0.
  std::vector<std::string> pages;
  for (const auto& r : qgis.TakeRequests()) {
    // Keeps only the requests made as 1.1.0, one for each of the two queries, as three rows fit on
    // one page.
    if (r.find("GetFeature") != std::string::npos && r.find("version=1.1.0") != std::string::npos) pages.push_back(r);
  }
  ASSERT_EQ(pages.size(), 2u);
  // These are raw request strings, so the commas between names appear as %2C. The second list has
  // fid, which SELECT * takes from the description.
  EXPECT_NE(pages[0].find("propertyName=name%2Cpop&"), std::string::npos) << pages[0];
  EXPECT_NE(pages[1].find("propertyName=fid%2Cname%2Cpop&"), std::string::npos) << pages[1];
}

}  // namespace
}  // namespace orvane::provider::geoserver
