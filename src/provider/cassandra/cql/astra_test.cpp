// The Astra side against a loopback HTTPS stand-in with a certificate from a throw-away CA.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "provider/cassandra/cql/astra_ops.h"
#include "provider/cassandra/cql/provider.h"

namespace orvane::provider::cassandra {
namespace {

namespace fs = std::filesystem;

// Certificate files shared by the tests of one process. The process id in the directory name keeps
// test programs that run at the same time from overwriting each other's keys.
struct Certs {
  std::string dir, ca, cert, key;
  static const Certs& Get() {
    // A local static runs openssl at the first call and hands the same files to later callers, so
    // the RSA keys are made once per process.
    static const Certs c = [] {
      Certs k;
      k.dir = fs::temp_directory_path() / ("orvane-astra-" + std::to_string(::getpid()));
      fs::create_directories(k.dir);
      k.ca = k.dir + "/ca.pem";
      k.cert = k.dir + "/srv.crt";
      k.key = k.dir + "/srv.key";
      const std::string d = k.dir;
      std::string cmd =
          "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=astra-test-ca -keyout ca.key "
          "-out ca.pem && openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout srv.key -out srv.csr && "
          "printf 'subjectAltName=IP:127.0.0.1\\n' > san.ext && openssl x509 -req -in srv.csr -CA ca.pem -CAkey "
          "ca.key -CAcreateserial -days 1 -extfile san.ext -out srv.crt";
      // The openssl output is discarded, so this failure is the sign to look for when later tests
      // cannot connect. ADD_FAILURE is used because the fatal ASSERT macros cannot return from a
      // lambda that yields a value.
      if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) ADD_FAILURE() << "openssl failed";
      return k;
    }();
    return c;
  }
};

const std::string kToken = "AstraCS:secret-token-value";

// An HTTPS server on its own thread that answers table listings and paged finds. Tests steer it
// through the public fields and then read what it recorded. The length of finds doubles as the
// page counter, so a test clears finds before it starts a new query on the same server.
class StandIn {
 public:
  // failPage counts from 1; a find is at least page 1, so 0 means that no page fails.
  int docs = 100, pageSize = 20, failPage = 0;
  bool redirect = false;
  std::string raw;  // a find reply as written, when set
  std::mutex mu;
  std::vector<json::Value> finds;
  std::vector<std::string> tokens;

  StandIn() : server_(Certs::Get().cert.c_str(), Certs::Get().key.c_str()) {
    // A path with one segment after v1 is the keyspace. The handler gives the table list whatever
    // the body asks for.
    server_.Post(R"(/api/json/v1/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      json::Value tables = json::Value::array();
      // The entries vary in form on purpose: a column is an object with a type or a bare string,
      // and a table is an object or, like Accounts below, just a name. The client has to read them
      // all.
      tables.push_back({{"name", "orders"},
                        {"definition",
                         {{"columns",
                           {{"id", {{"type", "bigint"}}},
                            {"region", "text"},
                            {"day", {{"type", "date"}}},
                            {"tags", {{"type", "list"}, {"valueType", "text"}}},
                            {"odd", {{"type", "UNSUPPORTED"}}}}},
                          {"primaryKey", {{"partitionBy", json::Value::array({"region"})},
                                          {"partitionSort", {{"id", 1}}}}}}}});
      tables.push_back("Accounts");
      res.set_content(json::Value({{"status", {{"tables", tables}}}}).dump(), "application/json");
    });
    // A path with two segments is a table. The raw and redirect answers return before anything is
    // recorded, so such finds leave no trace in finds or tokens.
    server_.Post(R"(/api/json/v1/([^/]+)/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
      if (!raw.empty()) {
        res.set_content(raw, "application/json");
        return;
      }
      if (redirect) {
        res.status = 302;
        res.set_header("Location", "https://127.0.0.1:1/elsewhere");
        return;
      }
      json::Value body = json::Value::parse(req.body);
      int page = 0;
      {
        // The lock must end with this block: Record takes the same mutex, which is not recursive,
        // and would block forever if it were still held.
        std::lock_guard l(mu);
        finds.push_back(body);
        page = int(finds.size());
      }
      Record(req);
      if (page == failPage) {
        res.status = 500;
        res.set_content(R"({"errors":[{"errorCode":"SERVER_READ_FAILED","message":"page lost"}]})", "application/json");
        return;
      }
      // With 100 documents and pages of 20, page 5 starts at 80 and 80 + 20 is not below 100, so
      // it carries no next state. With 130 documents page 5 still names "state5".
      int from = (page - 1) * pageSize;
      json::Value documents = json::Value::array();
      for (int i = from; i < std::min(docs, from + pageSize); ++i) {
        // 2^60 + 1 needs 61 bits and a double holds 53, so an id that passed through a double
        // would come back as 2^60. The $vector member is there to be dropped by the client.
        documents.push_back({{"id", (int64_t(1) << 60) + 1}, {"n", i}, {"$vector", 1}});
      }
      json::Value data = {{"documents", documents}};
      if (from + pageSize < docs) data["nextPageState"] = "state" + std::to_string(page);
      res.set_content(json::Value({{"data", data}}).dump(), "application/json");
    });
    // Binding comes before the thread starts, so the port is known when the constructor returns.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to 5 seconds (500 times 10 ms) for the accept loop. Without it a fast test could
    // connect, or the destructor could call stop, before the server runs.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // stop makes listen_after_bind return, and only then can the join finish. Destroying a thread
  // that is still joinable would end the process.
  ~StandIn() {
    server_.stop();
    thread_.join();
  }

  ConnectionConfig Config(std::string method = "astra") const {
    ConnectionConfig c;
    c.provider = "cassandra";
    // The trailing slashes are deliberate: the routes match paths that start with a single slash,
    // so the client must trim the endpoint before it appends its path.
    c.host = "https://127.0.0.1:" + std::to_string(port_) + "//";
    c.password = kToken;
    c.database = "sales";
    c.options["connectionMethod"] = std::move(method);
    return c;
  }

 private:
  // Takes the mutex itself, so a caller must not hold it.
  void Record(const httplib::Request& req) {
    std::lock_guard l(mu);
    tokens.push_back(req.get_header_value("Token"));
  }
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

// The authority is a setting of the whole process, not of a connection. It is set before each test
// and reset after it, so that it does not leak into other tests.
class AstraTest : public ::testing::Test {
 protected:
  void SetUp() override { SetAstraCAFileForTesting(Certs::Get().ca); }
  void TearDown() override { SetAstraCAFileForTesting(""); }
};

TEST_F(AstraTest, PagingLimitsAndTruncation) {
  StandIn s;
  Provider p;
  // The method name has blanks and mixed case to show that it is normalized; the other calls use
  // plain "astra" and reach the same code.
  auto preview = p.PreviewQuery(s.Config(" Astra_DB "), "SELECT * FROM sales.orders", {}, 100);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ((*preview)->rows.size(), 100u);
  EXPECT_FALSE((*preview)->truncated);  // exactly the service's rows, no page left
  EXPECT_EQ((*preview)->columns, (std::vector<std::string>{"id", "n"}));
  // 100 rows at 20 a page take five finds; a sixth would mean the client asked again without a
  // next state.
  ASSERT_EQ(s.finds.size(), 5u);
  EXPECT_EQ(s.finds[0]["find"]["options"], json::Value({{"limit", 100}}));
  for (size_t i = 1; i < 5; ++i) {
    // Follow-up finds send the state under both option names and keep the full limit of 100
    // instead of the rows still wanted.
    const auto& o = s.finds[i]["find"]["options"];
    std::string state = "state" + std::to_string(i);
    EXPECT_EQ(o, json::Value({{"initialPageState", state}, {"limit", 100}, {"pageState", state}})) << i;
  }
  for (const auto& t : s.tokens) EXPECT_EQ(t, kToken);

  s.finds.clear();
  // Now the fifth page fills the 100 rows and still names a next page, which is what marks the
  // preview as truncated.
  s.docs = 130;
  auto more = p.PreviewQuery(s.Config(), "SELECT * FROM orders", {}, 100);
  ASSERT_TRUE(more);
  EXPECT_TRUE((*more)->truncated);

  s.finds.clear();
  auto capped = p.PreviewQuery(s.Config(), "SELECT * FROM orders LIMIT 10", {}, 100);
  ASSERT_TRUE(capped);
  EXPECT_EQ((*capped)->rows.size(), 10u);
  EXPECT_EQ(s.finds[0]["find"]["options"]["limit"], 10);

  s.finds.clear();
  // Pages 1 and 2 succeed and page 3 answers with status 500. The fetch fails as a whole instead
  // of returning the 40 rows read so far, and the message joins the service's code and text.
  s.failPage = 3;
  auto failed = FetchTypedRows("SELECT * FROM orders", {}, 100, s.Config());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "SERVER_READ_FAILED: page lost");
}

TEST_F(AstraTest, FiltersFromTheQuery) {
  StandIn s;
  s.docs = 1;
  Provider p;
  // Conditions come from parameters joined by AND; OR, NOT and written literals are refused, since
  // dropping one would change which rows a report shows. "1,2" for an IN becomes the two strings
  // "1" and "2", and a WHERE inside a comment leaves the filter empty.
  struct Case {
    std::string query;
    ParamValues params;
    json::Value filter;  // null: refused with the message in want
    std::string want;
  } cases[] = {
      {"SELECT * FROM sales.orders WHERE region = $P{Region} LIMIT 10", {{"Region", "EU"}},
       {{"region", {{"$eq", "EU"}}}}, ""},
      {"SELECT * FROM orders WHERE id IN ($P{Ids}) AND id = $P{One}", {{"Ids", "1,2"}, {"One", "3"}},
       {{"id", {{"$in", json::Value::array({"1", "2"})}}}}, ""},
      {"SELECT * FROM orders -- WHERE region = $P{Region}\n", {{"Region", "EU"}}, json::Value::object(), ""},
      {"SELECT * FROM orders WHERE region = $P{Region} OR id = $P{Id}", {{"Region", "EU"}, {"Id", 1}}, nullptr,
       "Astra Data API filters must be"},
      {"SELECT * FROM orders WHERE NOT region = $P{Region}", {{"Region", "EU"}}, nullptr,
       "Astra Data API filters must be"},
      {"SELECT * FROM orders WHERE region = 'EU'", {}, nullptr, "Astra Data API filters must be"},
      {"SELECT * FROM orders ORDER BY id", {}, nullptr, "Astra Data API queries cannot be sorted"},
      {"SELECT * FROM a.b.c", {}, nullptr, "invalid table reference: a.b.c"},
      {"SELECT * FROM orders o", {}, nullptr, "Astra Data API queries must be SELECT … FROM keyspace.table"},
      {"DELETE FROM orders", {}, nullptr, "report datasets are read-only; DELETE is not allowed"},
  };
  for (const auto& c : cases) {
    s.finds.clear();
    auto r = p.PreviewQuery(s.Config(), c.query, c.params, 0);
    if (c.filter.is_null()) {
      EXPECT_TRUE(!r && r.error().message().starts_with(c.want)) << c.query << ": "
                                                                  << (r ? "<ok>" : r.error().message());
      // A refused query must fail before any find is sent.
      EXPECT_TRUE(s.finds.empty()) << c.query;
      continue;
    }
    ASSERT_TRUE(r) << c.query << ": " << r.error().message();
    // With one document there is a single page, so a second find would be an error here.
    ASSERT_EQ(s.finds.size(), 1u) << c.query;
    EXPECT_EQ(s.finds[0]["find"]["filter"], c.filter) << c.query;
  }
}

TEST_F(AstraTest, ValuesAndMetadata) {
  StandIn s;
  s.docs = 1;
  auto rows = FetchTypedRows("SELECT * FROM orders", {}, 0, s.Config());
  ASSERT_TRUE(rows) << rows.error().message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].at("id"), json::Value(int64_t((int64_t(1) << 60) + 1)));
  EXPECT_FALSE((*rows)[0].contains("$vector"));

  // Numbers a double would change keep the digits the service wrote.
  s.raw = R"({"data":{"documents":[{"id":1152921504606846977,"v":123456789012345678901234567890,)"
          R"("d":0.12345678901234567890,"f":2.5}]}})";
  auto exact = FetchTypedRows("SELECT * FROM orders", {}, 0, s.Config());
  ASSERT_TRUE(exact) << exact.error().message();
  EXPECT_EQ((*exact)[0].at("id"), json::Value(int64_t((int64_t(1) << 60) + 1)));
  // Thirty digits do not fit a 64-bit integer, so the value becomes text; 2.5 below is exact in a
  // double and stays a number.
  EXPECT_EQ((*exact)[0].at("v"), json::Value("123456789012345678901234567890"));
  EXPECT_EQ((*exact)[0].at("d"), json::Value("0.12345678901234567890"));
  EXPECT_EQ((*exact)[0].at("f"), json::Value(2.5));
  // A blank body counts as an empty result, not as a parse error.
  s.raw = "  ";
  auto none = FetchTypedRows("SELECT * FROM orders", {}, 0, s.Config());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
  s.raw.clear();

  // Integers wrap to the column's width: 200 as a tinyint is 200 - 256 = -56. A varint drops its
  // fraction, so 7.9 gives "7". Epoch numbers are read by size: 1700000000 as seconds,
  // 1700000000123 as milliseconds. Text that does not parse, such as "x" for an int, is kept as it
  // came, and collections become JSON text with angle brackets escaped.
  struct Case {
    std::string type;
    json::Value in, want;
  } cases[] = {
      {"bigint", json::Value(uint64_t((uint64_t(1) << 60) + 1)), int64_t((int64_t(1) << 60) + 1)},
      {"tinyint", 200, -56},
      {"int", "  42 ", 42},
      {"int", "x", "x"},
      {"double", "2.5", 2.5},
      {"boolean", "Yes", true},
      {"boolean", "maybe", "maybe"},
      {"decimal", 1e21, "1000000000000000000000"},
      {"decimal", 12, "12"},
      {"varint", 7.9, "7"},
      {"timestamp", 1700000000, "2023-11-14T22:13:20Z"},
      {"timestamp", 1700000000123LL, "2023-11-14T22:13:20.123Z"},
      {"date", "2024-05-01T10:00:00Z", "2024-05-01"},
      {"date", 1714521600000LL, "2024-05-01"},
      {"uuid", "6F9619FF-8B86-D011-B42D-00C04FC964FF", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"blob", "aGVsbG8=", "aGVsbG8="},
      {"list<text>", json::Value::array({"a", "<b>"}), "[\"a\",\"\\u003cb\\u003e\"]"},
      {"text", nullptr, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertAstraValue(c.type, c.in), c.want) << c.type << " " << c.in.dump();

  Provider p;
  // The upper-case name must find the table the service calls "orders".
  auto cols = p.ListColumns(s.Config(), "sales", "ORDERS");
  ASSERT_TRUE(cols) << cols.error().message();
  std::vector<std::string> names, types;
  for (const auto& c : *cols) {
    names.push_back(c.name);
    types.push_back(c.dataType);
  }
  // Partition columns come first, then the sort column, then the rest by name. The type the
  // service reports as UNSUPPORTED is shown as text, and the list takes its element type from
  // valueType.
  EXPECT_EQ(names, (std::vector<std::string>{"region", "id", "day", "odd", "tags"}));
  EXPECT_EQ(types, (std::vector<std::string>{"text", "bigint", "date", "text", "list<text>"}));
  EXPECT_EQ(*p.ListPrimaryKeys(s.Config(), "sales", "orders"), (std::vector<std::string>{"region", "id"}));
  auto tables = p.ListTables(s.Config(), "");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 2u);
  EXPECT_EQ((*tables)[0].name, "Accounts");
  auto test = p.TestConnection(s.Config());
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_EQ(test->message, "Connected · Astra Data API · keyspace sales · 2 table(s)");
  auto fields = FieldsFromCQL("SELECT * FROM orders", {}, s.Config());
  ASSERT_TRUE(fields);
  EXPECT_EQ((*fields)[1].class_, "java.lang.Long");
}

TEST_F(AstraTest, RefusedPeers) {
  StandIn s;
  Provider p;
  ConnectionConfig http = s.Config();
  http.host = "http://127.0.0.1:1";
  ConnectionConfig noToken = s.Config();
  // A token of blanks counts as missing.
  noToken.password = "  ";
  struct Case {
    std::string what;
    ConnectionConfig config;
    std::function<void()> before;
    std::string want;
  } cases[] = {
      {"plain http", http, [] {}, "Astra API endpoint must be an https:// URL"},
      {"no token", noToken, [] {}, "Astra application token is required"},
      {"redirect", s.Config(), [&] { s.redirect = true; }, "Astra Data API"},
      {"untrusted certificate", s.Config(), [&] { s.redirect = false; SetAstraCAFileForTesting(""); },
       "Astra Data API error: "},
  };
  for (auto& c : cases) {
    c.before();
    auto r = p.PreviewQuery(c.config, "SELECT * FROM orders", {}, 0);
    ASSERT_FALSE(r) << c.what;
    EXPECT_TRUE(r.error().message().starts_with(c.want)) << c.what << ": " << r.error().message();
    // Error messages reach users, so none may repeat the token.
    EXPECT_EQ(r.error().message().find("secret-token"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace orvane::provider::cassandra
