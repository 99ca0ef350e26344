// A loopback stand-in for what Koop does not serve: the token service with its 498 flows,
// listings without "layers", layers that refuse queries, error objects, a MapServer path,
// redirects and an oversized body.
#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "base/url.h"
#include "provider/arcgis/arcgis.h"

namespace orvane::provider::arcgis {
namespace {

// Each test gets its own server on a free loopback port, with empty logs and counters. The
// handlers run on the server's threads and record what they receive; the tests then read copies of
// those records to check which requests were made, in which order and with which token.
class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string root = "/arcgis/rest/services";
    // This is the path TokenEndpointFromServiceURL builds for a host outside the online domain, so
    // the client finds it from the service address alone.
    server_.Post("/arcgis/tokens/", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      // Recorded before the password is checked, so refused logins count too. The count also
      // numbers the tokens: if the second login is refused, the third one gets "tok3".
      tokenBodies_.push_back(req.body);
      // The blanks belong to the password. A client that trimmed it would be refused here.
      if (req.get_param_value("password") != " pw ") {
        // The refusal is an ordinary successful HTTP answer with an "error" object, so the client
        // has to look into the body to notice it.
        res.set_content(R"({"error":{"code":400,"message":"Invalid username or password."}})",
                        "application/json");
        return;
      }
      res.set_content(R"({"token":"tok)" + std::to_string(tokenBodies_.size()) + R"("})",
                      "application/json");
    });
    server_.Post("/sharing/rest/generateToken", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      // The prefix tells logins at this endpoint from those at the service's own token path.
      tokenBodies_.push_back("online " + req.get_param_value("username"));
      res.set_content(R"({"token":"online1"})", "application/json");
    });
    auto json = [](httplib::Response& res, const std::string& body) {
      res.set_content(body, "application/json");
    };
    server_.Get(root + "/City/FeatureServer", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // The listing gives only ids and names. Type, geometry and record limit have to come from a
      // request for each layer.
      json(res, R"({"layers":[{"id":0,"name":"parcels"},{"id":1,"name":"roads"},{"id":2,"name":"lakes"}]})");
    });
    // The pattern must match the whole path, so "/0/query" does not end up here.
    server_.Get(root + R"(/City/FeatureServer/(\d+))", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      const std::string id = req.matches[1];
      if (id == "0") {
        // The record limit of 2 forces paging with only four rows. The blank before the last
        // field's type is intended: the column test expects an integer there, but not a second
        // key.
        json(res, R"({"id":0,"name":"parcels","type":"Feature Layer","geometryType":"esriGeometryPolygon","maxRecordCount":2,
          "extent":{"spatialReference":{"wkid":2193}},
          "fields":[{"name":"FID","type":"esriFieldTypeOID","nullable":false},{"name":"owner","type":"esriFieldTypeString"},
                    {"name":"area","type":" esriFieldTypeOID"}]})");
      } else if (id == "1") {
        json(res, R"({"id":1,"name":"roads","type":"Feature Layer","geometryType":"esriGeometryPolyline","supportsQuery":false})");
      } else {
        // An Esri code retired for an EPSG one: both written, as many public services do.
        json(res, R"({"id":2,"name":"lakes","type":"Feature Layer","geometryType":"esriGeometryPolygon",
          "extent":{"spatialReference":{"wkid":102100,"latestWkid":3857}},"fields":[{"name":"FID","type":"esriFieldTypeOID"}]})");
      }
    });
    server_.Get(root + "/City/FeatureServer/0/query", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // std::stoi throws on an empty text, so this handler relies on each query carrying
      // resultOffset.
      const int offset = std::stoi(req.get_param_value("resultOffset"));
      // Two per page; the third page is cut short but the service says more exist.
      if (offset == 0) json(res, R"({"features":[{"attributes":{"FID":1,"owner":"Ann"}},{"attributes":{"FID":2,"owner":null}}]})");
      else if (offset == 2) json(res, R"({"features":[{"attributes":{"FID":3,"owner":"Bo"}}],"exceededTransferLimit":true})");
      else if (offset == 3) json(res, R"({"features":[{"attributes":{"FID":4,"owner":"Cy"}}]})");
      else json(res, R"({"features":[]})");
    });
    // A MapServer whose one listed layer cannot be read: the listing entry stands in for it.
    server_.Get(root + "/Mixed/MapServer", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // The blank name makes the provider invent one from the id, "layer_3".
      json(res, R"({"layers":[{"id":3,"name":" "}]})");
    });
    server_.Get(root + "/Mixed/MapServer/3", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      json(res, R"({"error":{"code":500,"message":"Layer unavailable"}})");
    });
    // No "layers": the ids are probed.
    server_.Get(root + "/Probe/FeatureServer", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      json(res, R"({"currentVersion":11})");
    });
    server_.Get(root + R"(/Probe/FeatureServer/(\d+))", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      const std::string id = req.matches[1];
      // Only 2 and 5 count as layers. Id 7 answers without an error but has a blank name, so it is
      // left out as well.
      if (id == "2") json(res, R"({"name":"two","type":"Feature Layer","geometryType":"esriGeometryPoint"})");
      else if (id == "5") json(res, R"({"name":"five","type":"Table"})");
      else if (id == "7") json(res, R"({"name":"  "})");
      else json(res, R"({"error":{"code":400,"message":"Invalid layer"}})");
    });
    // The first token it sees has expired.
    server_.Get(root + R"(/Expiring/FeatureServer(/0)?)", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // Both paths share this counter, so just the first request of a test is refused, whichever
      // path it takes.
      if (expiringCalls_++ == 0) {
        json(res, R"({"error":{"code":498,"message":"Invalid token."}})");
      } else if (req.matches[1].length() == 0) {
        // The optional group is empty for the service itself and holds "/0" for its layer.
        json(res, R"({"layers":[{"id":0,"name":"e"}]})");
      } else {
        json(res, R"({"id":0,"name":"e","type":"Feature Layer","geometryType":"esriGeometryPoint"})");
      }
    });
    server_.Get(root + "/Dead/FeatureServer", [this, json](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // No token is ever accepted here, which shows that the client gives up after one refresh
      // instead of looping.
      json(res, R"({"error":{"code":498,"message":"Invalid token."}})");
    });
    server_.Get(root + "/Loop/FeatureServer", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // The redirect leads back to this handler without end and repeats the token in its address,
      // so the token could turn up in the resulting error text.
      res.set_redirect(base_ + req.path + "?f=pjson&token=" + req.get_param_value("token"));
    });
    server_.Get(root + "/Huge/FeatureServer", [this](const httplib::Request& req, httplib::Response& res) {
      Note(req);
      // Nine mebibytes of blanks: the answer has to be refused for its size, before its content
      // matters.
      res.set_content(std::string(9u << 20, ' '), "application/json");
    });
    // Binding comes before the thread starts, because the port is needed for the base address,
    // which the redirect handler reads.
    port_ = server_.bind_to_any_port("127.0.0.1");
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to about two seconds for the server to run, so the first request does not race its
    // start.
    for (int i = 0; i < 2000 && !server_.is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void TearDown() override {
    // Stopping makes the listening call return; without it the join would wait forever. Both must
    // happen before the members used by the handlers are destroyed.
    server_.stop();
    thread_.join();
  }

  // Writes one line per request: the path, then the token and the page if they were sent, as in
  // "/x token=tok1 offset=0 count=2".
  void Note(const httplib::Request& req) {
    std::lock_guard lock(mu_);
    requests_.push_back(req.path + (req.has_param("token") ? " token=" + req.get_param_value("token") : "") +
                        (req.has_param("resultOffset")
                             ? " offset=" + req.get_param_value("resultOffset") +
                                   " count=" + req.get_param_value("resultRecordCount")
                             : ""));
  }
  std::vector<std::string> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::string> TokenBodies() {
    std::lock_guard lock(mu_);
    return tokenBodies_;
  }
  // Adds a query path and parameters to each service, so every address built here has a tail the
  // provider must cut off.
  ConnectionConfig Conn(const std::string& service, std::string user = "", std::string pw = "") {
    ConnectionConfig c;
    c.provider = "arcgis";
    c.host = base_ + "/arcgis/rest/services/" + service + "/query?f=json";
    c.username = std::move(user);
    c.password = std::move(pw);
    return c;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string base_;
  // Guards both logs, which the server's threads write while the test thread reads.
  std::mutex mu_;
  std::vector<std::string> requests_, tokenBodies_;
  // Atomic because it is changed outside the lock that Note takes and releases.
  std::atomic<int> expiringCalls_{0};
};

TEST_F(StandIn, BrowsingListsProbesAndFallsBack) {
  Provider p;
  auto test = p.TestConnection(Conn("City/FeatureServer/0"));
  ASSERT_TRUE(test) << test.error().message();
  // "roads" refuses queries, so two of the three layers are queryable.
  EXPECT_EQ(test->message, "Connected \u00b7 Detected FeatureServer (3 layers) \u00b7 2 queryable");
  EXPECT_EQ(test->database, base_ + "/arcgis/rest/services/City/FeatureServer");
  EXPECT_EQ(test->tableCount, 3);

  auto mixed = p.ListTables(Conn("Mixed/MapServer/3"), "");
  ASSERT_TRUE(mixed) << mixed.error().message();
  ASSERT_EQ(mixed->size(), 1u);
  // The request for layer 3 fails, yet the browse succeeds with what the listing says about it.
  EXPECT_EQ((*mixed)[0].name, "layer_3");
  // Layers of a MapServer are listed as views, those of a FeatureServer as tables.
  EXPECT_EQ((*mixed)[0].type, "view");
  auto mixedTest = p.TestConnection(Conn("Mixed/MapServer"));
  ASSERT_TRUE(mixedTest);
  EXPECT_EQ(mixedTest->message, "Connected \u00b7 Detected MapServer (1 layer)");

  auto probed = Browse(Conn("Probe/FeatureServer"));
  ASSERT_TRUE(probed) << probed.error().message();
  ASSERT_EQ(probed->layers.size(), 2u);
  EXPECT_EQ(probed->layers[0].layerUrl, base_ + "/arcgis/rest/services/Probe/FeatureServer/2");
  // Neither probed answer mentions query support or a record limit. The feature layer still counts
  // as queryable and the plain table does not, while the limit stays at LayerInfo's default of
  // 1000.
  EXPECT_TRUE(probed->layers[0].supportsQuery);
  EXPECT_EQ(probed->layers[0].maxRecordCount, 1000);
  EXPECT_FALSE(probed->layers[1].supportsQuery);
  int probes = 0;
  for (const auto& r : Requests()) probes += r.find("/Probe/FeatureServer/") != std::string::npos;
  // Ids 0 to 20 make 21 requests: a failed id neither ends the probing nor is asked for again.
  EXPECT_EQ(probes, 21);
}

TEST_F(StandIn, ColumnsAndPagedQueries) {
  Provider p;
  // The layer is named "parcels" in the service, so the lookup ignores case.
  auto cols = p.ListColumns(Conn("City/FeatureServer"), "layers", "PARCELS");
  ASSERT_TRUE(cols) << cols.error().message();
  // Three fields from the service plus the added geometry column.
  ASSERT_EQ(cols->size(), 4u);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_FALSE((*cols)[0].isNullable);
  EXPECT_EQ((*cols)[2].dataType, "integer");  // " esriFieldTypeOID": typed, yet no key
  EXPECT_FALSE((*cols)[2].isPrimaryKey);
  EXPECT_EQ((*cols)[3].name, "SHAPE");
  EXPECT_EQ((*cols)[3].geometryType, "esriGeometryPolygon");
  EXPECT_EQ((*cols)[3].srid, 2193);
  auto lakes = p.ListColumns(Conn("City/FeatureServer"), "layers", "lakes");
  ASSERT_TRUE(lakes) << lakes.error().message();
  // The layer gives both 102100 and 3857; the newer code wins.
  EXPECT_EQ(lakes->back().srid, 3857);
  EXPECT_EQ(*p.ListPrimaryKeys(Conn("City/FeatureServer"), "", "parcels"),
            std::vector<std::string>{"FID"});

  // Pages of the layer's record limit (2); a short page with exceededTransferLimit goes on.
  auto rows = FetchTypedRows(Conn("City/FeatureServer"), R"(SELECT "FID", "owner" FROM "layers"."parcels")", {}, 10);
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 4u);
  EXPECT_EQ((*rows)[1].at("owner"), nullptr);
  EXPECT_EQ((*rows)[3].at("FID"), 4);
  std::vector<std::string> pages;
  for (const auto& r : Requests()) {
    // Keeps only the part from the offset on, so the pages can be compared without their paths.
    if (r.find("/query") != std::string::npos) pages.push_back(r.substr(r.find(" offset")));
  }
  // The next offset grows by the rows received, not by the page size: after 2 rows and then 1 it
  // is 3, where counting whole pages would give 4 and lose a row.
  EXPECT_EQ(pages, (std::vector<std::string>{" offset=0 count=2", " offset=2 count=2",
                                             " offset=3 count=2"}));

  auto preview = p.PreviewQuery(Conn("City/FeatureServer"), R"(SELECT "owner" FROM "layers"."parcels")", {}, 3);
  ASSERT_TRUE(preview) << preview.error().message();
  // The server sends both attributes whatever fields are asked for, so each row has two cells
  // although the SQL names one. A null becomes an empty text.
  EXPECT_EQ((*preview)->rows,
            (std::vector<std::vector<std::string>>{{"1", "Ann"}, {"2", ""}, {"3", "Bo"}}));
  // Three rows were asked for and a fourth exists.
  EXPECT_TRUE((*preview)->truncated);

  EXPECT_EQ(p.PreviewQuery(Conn("City/FeatureServer"), "SELECT * FROM roads", {}, 5).error().message(),
            "layer \"roads\" does not support query");
  EXPECT_EQ(p.PreviewQuery(Conn("City/FeatureServer"), "SELECT * FROM x", {}, 5).error().message(),
            "layer \"x\" not found on service");
  EXPECT_EQ(p.ListColumns(Conn("City/FeatureServer"), "", "").error().message(), "no layer selected");
  // Blank SQL is no error: the preview succeeds without columns.
  auto none = p.PreviewQuery(Conn("City/FeatureServer"), "  ", {}, 5);
  ASSERT_TRUE(none);
  EXPECT_TRUE((*none)->columns.empty());
}

// The token numbers follow from the order of the logins: 1 for the first connection, 2 refused, 3
// and 4 for the expiring service, 5 and 6 for the dead one and 7 for the loop. Adding a login in
// between shifts all later numbers.
TEST_F(StandIn, TokensAreRequestedOnceRefreshedOnceAndNeverShown) {
  Provider p;
  ASSERT_TRUE(p.TestConnection(Conn("City/FeatureServer", " bob ", " pw ")));
  auto bodies = TokenBodies();
  ASSERT_EQ(bodies.size(), 1u);
  // The user name loses its blanks and the password keeps them, encoded as "+". The comparison
  // covers the whole body, so the order of the parameters matters too.
  EXPECT_EQ(bodies[0],
            "expiration=60&f=json&password=+pw+&referer=" +
                url::QueryEscape(Online().referer) + "&username=bob");
  // One login serves the listing and all the layer requests that follow.
  for (const auto& r : Requests()) EXPECT_NE(r.find("token=tok1"), std::string::npos) << r;

  // A blank password means anonymous use: no token request at all.
  ASSERT_TRUE(p.TestConnection(Conn("City/FeatureServer", "bob", "  ")));
  EXPECT_EQ(TokenBodies().size(), 1u);

  // The same password without its blanks is refused, but it still uses up number 2.
  auto wrong = Browse(Conn("City/FeatureServer", "bob", "pw"));
  EXPECT_EQ(wrong.error().message(), "Invalid username or password.");

  // 498: one refresh and one repeat with the new token.
  std::vector<std::string> before = Requests();
  ASSERT_TRUE(Browse(Conn("Expiring/FeatureServer", "bob", " pw ")));
  std::vector<std::string> after = Requests();
  // Skips the requests made earlier in this test, leaving those to the expiring service.
  std::vector<std::string> expiring(after.begin() + static_cast<long>(before.size()), after.end());
  // The layer request already carries tok4: the refreshed token replaces the old one for the rest
  // of the browse.
  EXPECT_EQ(expiring, (std::vector<std::string>{
                          "/arcgis/rest/services/Expiring/FeatureServer token=tok3",
                          "/arcgis/rest/services/Expiring/FeatureServer token=tok4",
                          "/arcgis/rest/services/Expiring/FeatureServer/0 token=tok4"}));

  auto dead = Browse(Conn("Dead/FeatureServer", "bob", " pw "));
  EXPECT_EQ(dead.error().message(), "browse layers failed: Invalid token.");
  // One good login, one refused, then two each for the expiring and the dead service.
  EXPECT_EQ(TokenBodies().size(), 6u);

  auto loop = Browse(Conn("Loop/FeatureServer", "bob", " pw "));
  ASSERT_FALSE(loop);
  // The redirect address carried a token after "f=pjson"; the message must end before it.
  EXPECT_EQ(loop.error().message(), "browse layers failed: Get \"" + base_ +
                                        "/arcgis/rest/services/Loop/FeatureServer?f=pjson\": "
                                        "stopped after too many redirects");
  for (const auto& m : {dead.error().message(), loop.error().message()}) {
    for (const char* token : {"tok5", "tok6", "tok7"}) EXPECT_EQ(m.find(token), std::string::npos) << m;
  }
}

// Services in the online domain log in at the online token service (a loopback one here).
TEST_F(StandIn, OnlineServicesUseTheOnlineTokenService) {
  const OnlineSettings saved = Online();
  // With the loopback address as the online domain, the service's host matches it exactly and the
  // login goes to the online path instead of "/arcgis/tokens/".
  SetOnline({base_ + "/sharing/rest/generateToken", "127.0.0.1", saved.referer});
  auto info = Browse(Conn("City/FeatureServer", "bob", " pw "));
  // Restored before the assertion below, since a failed one leaves the test at once and the
  // changed settings would reach later tests in this process.
  SetOnline(saved);
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_EQ(TokenBodies(), std::vector<std::string>{"online bob"});
  EXPECT_NE(Requests().at(0).find("token=online1"), std::string::npos);
}

TEST_F(StandIn, OversizedAnswersAndBadAddresses) {
  auto huge = Browse(Conn("Huge/FeatureServer"));
  EXPECT_EQ(huge.error().message(), "browse layers failed: Get \"" + base_ +
                                        "/arcgis/rest/services/Huge/FeatureServer?f=pjson\": "
                                        "response too large");
  int hugeRequests = 0;
  for (const auto& r : Requests()) hugeRequests += r.find("/Huge/") != std::string::npos;
  EXPECT_EQ(hugeRequests, 1);  // no retry

  ConnectionConfig c;
  c.host = "   ";
  EXPECT_EQ(Provider().TestConnection(c).error().message(),
            "ArcGIS FeatureServer / MapServer URL is required");
  EXPECT_EQ(Provider().ListSchemas(c).error().message(),
            "ArcGIS FeatureServer / MapServer URL is required");
  c.host = "https://bob:pw@gis.example.com/arcgis/rest/services/X/FeatureServer";
  EXPECT_EQ(Browse(c).error().message(), "service URL must not include credentials");
  // A login over plain http to another host is never sent.
  c.host = "http://gis.example.com/arcgis/rest/services/X/FeatureServer";
  c.username = "bob";
  c.password = "pw";
  EXPECT_EQ(Browse(c).error().message(), "an ArcGIS login is sent only over https");
  // The list is empty even for a connection whose browse has just failed, so it does not depend on
  // reaching the service.
  EXPECT_TRUE(Provider().ListForeignKeys(c, "", "t")->empty());
}

TEST(ArcGISProvider, QueriesAndValues) {
  Provider p;
  DatasetSpec spec;
  spec.table = "My \"Parcels\"";
  spec.fields = {"a", "b\"c"};
  // Quotes inside names are doubled, and the table is always placed under "layers".
  EXPECT_EQ(*p.BuildQuery(spec), R"(SELECT "a", "b""c" FROM "layers"."My ""Parcels""")");
  spec.table.clear();
  EXPECT_EQ(p.BuildQuery(spec).error().message(), "layer name is required");

  // Each JSON value is checked twice, as preview text and as a typed value. Only the text changes
  // form: 3.0 loses its fraction, and 1234567.5 or 0.00001 turn to exponent notation, while the
  // typed value stays the same number.
  struct Case {
    const char* json;
    const char* text;
    json::Value typed;
  } cases[] = {
      {"null", "", nullptr}, {"3.0", "3", 3},         {"2.5", "2.5", 2.5},
      {"7", "7", 7},         {"true", "true", true}, {"\"x\"", "x", "x"},
      {"1234567.5", "1.2345675e+06", 1234567.5},     {"0.00001", "1e-05", 0.00001},
      {"1e20", "1e+20", 1e20},
  };
  for (const auto& c : cases) {
    const JSON v = JSON::parse(c.json);
    EXPECT_EQ(FormatAttribute(v), c.text) << c.json;
    EXPECT_EQ(CollectionValue(v), c.typed) << c.json;
  }
  PreviewResult r;
  r.columns = {"a", "b"};
  // The row is one cell short, so column "b" must come out as an empty text rather than be
  // missing.
  r.rows = {{"1"}};
  auto maps = PreviewResultToMaps(&r);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].at("b"), "");
  EXPECT_TRUE(PreviewResultToMaps(nullptr).empty());
}

}  // namespace
}  // namespace orvane::provider::arcgis
