/*
 * Runs the BigQuery provider end to end against a test server, then checks the value conversions
 * on their own. One server serves the whole fixture suite; before each test it is installed and
 * the shared answer is reset to three integer rows. A test shapes the replies through Answer,
 * calls the provider with a Config and reads the recorded jobs back. Because the server outlives a
 * single test, its counters and job list are compared with an earlier reading or by their last
 * entry.
 */
#include "provider/bigquery/rest/provider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <mutex>

#include "base/log.h"
#include "platform/bigquery/standin/standin.h"
#include "provider/bigquery/rest/values.h"

namespace orvane::provider::bigquery {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
namespace standin = platform::bigquery::standin;

// Wraps cells in the row shape of the REST API: Row({"7"}) gives {"f":[{"v":"7"}]}.
json::Value Row(std::initializer_list<json::Value> cells) {
  json::Value f = json::Value::array();
  for (const auto& c : cells) f.push_back({{"v", c}});
  return {{"f", f}};
}

// Sets a single INTEGER column and appends n rows holding 0 to n-1. The cells are strings, as the
// REST API sends integers, so they have to be parsed on the way in. Pass an answer without rows,
// since nothing is cleared.
json::Value IntRows(standin::Answer& a, int n) {
  a.schema = json::Value::parse(R"({"fields":[{"name":"n","type":"INTEGER"}]})");
  for (int i = 0; i < n; ++i) a.rows.push_back(Row({std::to_string(i)}));
  return a.schema;
}

// The static members are shared by the fixture's tests. mu_ guards answer_, which the query
// handler reads and a test may replace.
class BigQueryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new standin::Server();
    server_->datasets = {"A", "B", "C"};
    // The false on "old" makes the listing omit its kind, which forces a separate table fetch.
    server_->tables["A"] = {{"t1"}, {"v1", "VIEW"}, {"m1", "MATERIALIZED_VIEW"}, {"old", "VIEW", false}};
    server_->tables["B"] = {{"t2"}};
    server_->tables["C"] = {{"nested", "TABLE", true, json::Value::parse(R"({"fields":[
      {"name":"id","type":"INTEGER","mode":"REQUIRED"},
      {"name":"tags","type":"STRING","mode":"REPEATED"},
      {"name":"addr","type":"RECORD","fields":[{"name":"city","type":"STRING"},
        {"name":"geo","type":"RECORD","fields":[{"name":"lat","type":"FLOAT"}]}]},
      {"name":"items","type":"RECORD","mode":"REPEATED","fields":[{"name":"sku","type":"STRING"}]}]})")}};
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Restores both the answer and the onQuery handler, so a test that replaces either one does not
  // affect the next.
  void SetUp() override {
    server_->Install();
    std::lock_guard lock(mu_);
    answer_ = {};
    IntRows(answer_, 3);
    server_->onQuery = [](const json::Value&) {
      std::lock_guard lock(mu_);
      return answer_;
    };
  }
  static ConnectionConfig Config(std::string defaultDataset = "") {
    ConnectionConfig c;
    c.provider = "bigquery";
    // The blanks check that the project ID is trimmed: messages are expected to say "project p".
    c.database = " p ";
    c.password = server_->KeyJSON();
    if (!defaultDataset.empty()) c.options["defaultDataset"] = defaultDataset;
    return c;
  }
  // Replaces the reply for the queries that follow, dry runs included.
  static void Answer(standin::Answer a) {
    std::lock_guard lock(mu_);
    answer_ = std::move(a);
  }

  static standin::Server* server_;
  static std::mutex mu_;
  static standin::Answer answer_;
};
standin::Server* BigQueryTest::server_ = nullptr;
std::mutex BigQueryTest::mu_;
standin::Answer BigQueryTest::answer_;

// The default dataset is matched without regard to case: "c" finds the server's "C", and the
// message keeps the configured spelling.
TEST_F(BigQueryTest, ConnectionTestAndDatasets) {
  Provider p;
  auto ds = p.ListSchemas(Config("c"));
  ASSERT_TRUE(ds) << ds.error().message();
  std::vector<std::string> names;
  for (const auto& s : *ds) names.push_back(s.name);
  EXPECT_THAT(names, ElementsAre("C", "B", "A"));

  auto t = p.TestConnection(Config("c"));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->message, "Connected \u00b7 project p \u00b7 dataset c");
  EXPECT_EQ(t->schemaCount, 3);
  // With a default dataset only its own tables are counted; without one the count is 4 + 1 + 1 =
  // 6.
  EXPECT_EQ(t->tableCount, 1);
  EXPECT_EQ(t->currentSchema, "c");

  auto all = p.TestConnection(Config());
  ASSERT_TRUE(all) << all.error().message();
  EXPECT_EQ(all->tableCount, 6);
  EXPECT_EQ(all->message, "Connected \u00b7 project p");

  auto missing = p.TestConnection(Config("x"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "default dataset not found in project p: x");
}

TEST_F(BigQueryTest, OpeningFailures) {
  Provider p;
  struct Case {
    const char* name;
    ConnectionConfig config;
    std::string want;
  };
  auto fileMissing = Config();
  // The file option outranks the password, which is valid here, so a missing file has to be an
  // error and not a silent fallback.
  fileMissing.options["credentialsFile"] = "/nonexistent/key.json";
  auto noProject = Config();
  noProject.database = " ";
  auto typeOnly = Config();
  // Valid JSON without a private key counts as no credentials.
  typeOnly.password = R"({"type":"service_account"})";
  auto unknown = Config();
  unknown.password = server_->UnknownKeyJSON();
  for (const auto& c : std::vector<Case>{
           {"missing file despite a valid password", fileMissing,
            "service account JSON file not found: /nonexistent/key.json"},
           {"no project", noProject, "BigQuery project ID is required"},
           {"no private key", typeOnly, "service account JSON credentials are required"},
           {"unknown key", unknown, "BigQuery authentication failed: oauth2: invalid_grant"}}) {
    auto r = p.ListSchemas(c.config);
    ASSERT_FALSE(r) << c.name;
    EXPECT_THAT(r.error().message(), HasSubstr(c.want)) << c.name;
  }

  // A key file that exists is used and the password ignored.
  const std::string path = ::testing::TempDir() + "/orvane-bq-key.json";
  {
    // The inner scope closes the stream, so the key is written out before ListSchemas opens the
    // file.
    std::ofstream out(path);
    out << server_->KeyJSON();
  }
  auto fromFile = Config();
  fromFile.password = "";
  fromFile.options["credentialsFile"] = " " + path + " ";
  auto ok = p.ListSchemas(fromFile);
  // Removed before the assertions, so a failing one leaves no key file behind.
  std::remove(path.c_str());
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), 3u);
}

TEST_F(BigQueryTest, TablesAndColumns) {
  Provider p;
  // The counter runs on across tests, so only its growth here means anything.
  const int gets = server_->tableGets;
  auto t = p.ListTables(Config(), "A");
  ASSERT_TRUE(t) << t.error().message();
  std::vector<std::string> got;
  for (const auto& x : *t) got.push_back(x.name + ":" + x.type);
  EXPECT_THAT(got, ElementsAre("t1:table", "v1:view", "m1:view", "old:view"));
  // Only the entry the listing gave no kind for was fetched.
  EXPECT_EQ(server_->tableGets - gets, 1);

  auto blank = p.ListTables(Config(), "  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "dataset is required");

  // An empty schema falls back to the default dataset.
  auto cols = p.ListColumns(Config("C"), "", "nested");
  ASSERT_TRUE(cols) << cols.error().message();
  std::vector<std::string> names;
  for (const auto& c : *cols) names.push_back(c.name + " " + c.dataType + (c.isNullable ? "" : " required"));
  // A plain record is listed and then opened, down to addr.geo.lat. The repeated record stays a
  // single entry, so items.sku is absent.
  EXPECT_THAT(names, ElementsAre("id INTEGER required", "tags ARRAY<STRING>", "addr STRUCT", "addr.city STRING",
                                 "addr.geo STRUCT", "addr.geo.lat FLOAT", "items ARRAY<RECORD>"));
}

TEST_F(BigQueryTest, PreviewLimitsTruncationAndBytes) {
  Provider p;
  struct Case {
    int rows;
    size_t want;
    bool truncated;
  };
  // A limit of 0 means 100 rows. Exactly 100 rows already count as truncated, 99 do not.
  for (const auto& c : {Case{150, 100, true}, Case{100, 100, true}, Case{99, 99, false}, Case{0, 0, false}}) {
    standin::Answer a;
    IntRows(a, c.rows);
    a.bytes = 1536;
    a.pageSize = 40;
    Answer(a);
    auto r = p.PreviewQuery(Config(), "SELECT n FROM t", {}, 0);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((*r)->rows.size(), c.want) << c.rows;
    EXPECT_EQ((*r)->truncated, c.truncated) << c.rows;
    EXPECT_EQ((*r)->message, "Bytes processed: 1.50 KB");
    // Without rows the columns come back empty too, even though the answer has a schema.
    EXPECT_EQ((*r)->columns.empty(), c.rows == 0);
  }
  const auto job = server_->Jobs().back();
  // LIMIT starts on its own line, so a trailing line comment in the query cannot swallow it.
  EXPECT_THAT(job["query"].get<std::string>(), ::testing::EndsWith("\nLIMIT 100"));
  EXPECT_EQ(job["useLegacySql"], false);
  EXPECT_LE(job["maxResults"].get<int64_t>(), 100);
}

TEST_F(BigQueryTest, PreviewBindsNamedParameters) {
  Provider p;
  auto r = p.PreviewQuery(Config(), "SELECT n FROM t WHERE a = $P{x} OR b = $P{x}", {{"x", "5"}}, 10);
  ASSERT_TRUE(r) << r.error().message();
  const auto job = server_->Jobs().back();
  // Each use of $P{x} gets a parameter of its own: @x for the first, @x_1 for the second.
  EXPECT_THAT(job["query"].get<std::string>(), HasSubstr("a = @x OR b = @x_1"));
  ASSERT_EQ(job["queryParameters"].size(), 2u);
  EXPECT_EQ(job["queryParameters"][1]["name"], "x_1");
  // The text "5" is typed as INT64, while its value is still sent as a string.
  EXPECT_EQ(job["queryParameters"][1]["parameterType"]["type"], "INT64");
  EXPECT_EQ(job["queryParameters"][1]["parameterValue"]["value"], "5");
}

TEST_F(BigQueryTest, FailuresStartNoJobOrReturnNoRows) {
  Provider p;
  standin::Answer a;
  IntRows(a, 10);
  a.pageSize = 4;
  // The read breaks off after the query itself has succeeded. Both calls must then fail as a whole
  // and not return the rows read so far.
  a.failPage = 1;
  Answer(a);
  auto broken = p.PreviewQuery(Config(), "SELECT n FROM t", {}, 100);
  ASSERT_FALSE(broken);
  EXPECT_THAT(broken.error().message(), HasSubstr("BigQuery read failed: "));
  auto brokenFill = FetchTypedRows("SELECT n FROM t", {}, 0, Config());
  ASSERT_FALSE(brokenFill);
  EXPECT_THAT(brokenFill.error().message(), HasSubstr("BigQuery read failed: "));

  // Whatever the engine reads as more than one SELECT is refused before any job starts: the
  // text guard sees the plain script, the dry run whatever the text guard cannot.
  standin::Answer script;
  script.statementType = "SCRIPT";
  Answer(script);
  // Taken before the refused calls; an equal count afterwards shows that none of them started a
  // job.
  const size_t jobs = server_->Jobs().size();
  EXPECT_FALSE(p.PreviewQuery(Config(), "SELECT 1; DELETE FROM t", {}, 0));
  // The unary plus turns each lambda into a function pointer, so the list has one element type.
  // All three entry points must refuse with the same message.
  for (auto* call : {+[](Provider& p, const ConnectionConfig& c) { return p.PreviewQuery(c, "SELECT x FROM t", {}, 0).error(); },
                     +[](Provider&, const ConnectionConfig& c) { return FetchTypedRows("SELECT x FROM t", {}, 0, c).error(); },
                     +[](Provider&, const ConnectionConfig& c) { return FieldsFromSQL("SELECT x FROM t", {}, c).error(); }}) {
    EXPECT_EQ(call(p, Config()).message(), "report datasets require a SELECT query");
  }
  EXPECT_EQ(server_->Jobs().size(), jobs);

  standin::Answer failed;
  failed.error = "Syntax error: Unexpected end of script";
  Answer(failed);
  auto r = p.PreviewQuery(Config(), "SELECT", {}, 0);
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().message(), HasSubstr("BigQuery query failed: googleapi: Error 400: Syntax error"));
}

TEST_F(BigQueryTest, TypedRowsFollowPagesToTheLimit) {
  standin::Answer a;
  // With the default limit of 5,000 and pages of 1,000, five pages are kept and the sixth is left
  // out.
  IntRows(a, 6000);
  a.pageSize = 1000;
  Answer(a);
  auto all = FetchTypedRows("SELECT n FROM t", {}, 0, Config());
  ASSERT_TRUE(all) << all.error().message();
  ASSERT_EQ(all->size(), 5000u);
  // The last kept row holds the number 4999, which checks both the page order and the conversion
  // from text.
  EXPECT_EQ((*all)[4999].at("n"), 4999);
  auto ten = FetchTypedRows("SELECT n FROM t", {}, 10, Config());
  ASSERT_TRUE(ten) << ten.error().message();
  EXPECT_EQ(ten->size(), 10u);
  // The typed fill sends the query as written.
  EXPECT_EQ(server_->Jobs().back()["query"], "SELECT n FROM t");
}

TEST_F(BigQueryTest, FieldDiscovery) {
  standin::Answer a;
  // The answer has a schema but no rows, so these fields can only come from the dry run.
  a.schema = json::Value::parse(R"({"fields":[{"name":"when","type":"DATE"},
    {"name":"r","type":"RECORD","fields":[{"name":"x","type":"INTEGER"}]},
    {"name":"tags","type":"STRING","mode":"REPEATED"}]})");
  Answer(a);
  auto f = FieldsFromSQL("SELECT * FROM t", {}, Config());
  ASSERT_TRUE(f) << f.error().message();
  std::vector<std::string> got;
  for (const auto& x : *f) got.push_back(x.name + " " + x.class_);
  // A record gives one field here, without the flattening that ListColumns does, and a repeated
  // value maps to String.
  EXPECT_THAT(got, ElementsAre("when java.time.LocalDate", "r java.lang.String", "tags java.lang.String"));

  // A refused dry run falls back to a one-row preview; no row there is no field and no error.
  server_->onQuery = [](const json::Value& q) {
    standin::Answer b;
    // Refuses the dry run of the query as written, which has no LIMIT 1, and accepts the preview's
    // query, which has the limit appended.
    b.dryRunFails = q.value("query", "").find("LIMIT 1") == std::string::npos;
    b.schema = json::Value::parse(R"({"fields":[{"name":"n","type":"INTEGER"}]})");
    return b;
  };
  auto none = FieldsFromSQL("SELECT n FROM t WHERE n = $P{id}", {}, Config());
  ASSERT_TRUE(none) << none.error().message();
  EXPECT_TRUE(none->empty());
}

TEST_F(BigQueryTest, NoSecretReachesTheLogOrAnError) {
  std::mutex logMu;
  std::string logged;
  log::SetSink([&](std::string_view line) {
    std::lock_guard lock(logMu);
    logged.append(line);
  });
  Provider p;
  std::string errors;
  ASSERT_TRUE(p.TestConnection(Config()));
  ASSERT_TRUE(p.PreviewQuery(Config(), "SELECT n FROM t", {}, 0));
  auto unknown = Config();
  unknown.password = server_->UnknownKeyJSON();
  errors += p.TestConnection(unknown).error().message();
  standin::Answer failed;
  failed.error = "Access Denied";
  Answer(failed);
  errors += p.PreviewQuery(Config(), "SELECT n FROM t", {}, 0).error().message();
  // Detached first, so no further line is appended while the text is read.
  log::SetSink(nullptr);
  // Without this check the test would also pass if nothing had been logged.
  EXPECT_THAT(logged, HasSubstr("[orvane-bigquery] query done"));
  std::vector<std::string> secrets = server_->Tokens();
  // The text after the last dot of a signed assertion is its signature.
  for (const auto& a : server_->Assertions()) secrets.push_back(a.substr(a.rfind('.') + 1));
  secrets.push_back("PRIVATE KEY");
  secrets.push_back("ya29.");
  for (const auto& s : secrets) {
    EXPECT_THAT(logged, Not(HasSubstr(s)));
    EXPECT_THAT(errors, Not(HasSubstr(s)));
  }
}

TEST(BigQueryValuesTest, ConversionTable) {
  using K = Value::Kind;
  auto v = [](K kind) {
    Value x;
    x.kind = kind;
    return x;
  };
  auto text = [&](K kind, std::string t) {
    Value x = v(kind);
    x.text = std::move(t);
    return x;
  };
  Value ts = v(K::kTimestamp);
  ts.integer = 1714564800120000;
  Value whole = v(K::kTimestamp);
  whole.integer = 1714564800000000;
  Value zero = v(K::kTimestamp);
  zero.integer = -62135596800LL * 1000000;
  Value date = v(K::kDate);
  date.civil = {907, 3, 5};
  Value time = v(K::kTime);
  // Only the time parts are set; 1500 nanoseconds must print as .000001500.
  time.civil = {0, 0, 0, 7, 5, 9, 1500};
  Value record = v(K::kList);
  Value one = v(K::kInt);
  one.integer = 1;
  record.list = {one, text(K::kText, "x<")};
  Value repeated = v(K::kList);
  // The inner records become JSON text first and are then quoted as strings, so their quotes and
  // backslashes are escaped once more.
  repeated.list = {record, record};
  Value big1e6 = v(K::kFloat);
  big1e6.number = 1e6;
  struct Case {
    Value in;
    json::Value report;
    std::string cell;
  };
  const std::string big = "12345678901234567890.12345678901234567890123456789012345678";
  for (const auto& c : std::vector<Case>{
           {text(K::kNumeric, "1.5"), "1.500000000", "1.500000000"},
           {text(K::kNumeric, "-0.0000000005"), "-0.000000001", "-0.000000001"},
           {text(K::kNumeric, "99999999999999999999999999999.9999999995"), "100000000000000000000000000000.000000000", ""},
           {text(K::kNumeric, "1E-3"), "0.001000000", ""},
           {text(K::kBigNumeric, big), big, big},
           {text(K::kBigNumeric, "2"), "2.000000000", ""},
           {ts, "2024-05-01T12:00:00.12Z", "2024-05-01T12:00:00.12Z"},
           {whole, "2024-05-01T12:00:00Z", ""},
           {zero, nullptr, ""},
           {date, "0907-03-05", ""},
           {time, "07:05:09.000001500", ""},
           {text(K::kBytes, std::string("\x01\x02")), "AQI=", "AQI="},
           {record, R"([1,"x\u003c"])", ""},
           {repeated, R"(["[1,\"x\\u003c\"]","[1,\"x\\u003c\"]"])", ""},
           {v(K::kList), "[]", "[]"},
           {big1e6, 1000000.0, "1e+06"},
           {v(K::kNull), nullptr, ""}}) {
    const json::Value got = convertValue(c.in);
    EXPECT_EQ(got, c.report) << c.report.dump();
    // An empty cell text skips the preview check, unless the report value is null.
    if (!c.cell.empty() || c.report.is_null()) {
      EXPECT_EQ(formatCell(got), c.cell) << c.report.dump();
    }
  }
  // JSON numbers compare by value, so an integer 1000000 would have passed the loop; the number's
  // kind needs its own check.
  EXPECT_TRUE(convertValue(big1e6).is_number_float());
}

TEST(BigQueryValuesTest, FormatBytes) {
  // 1048575 is one byte short of a megabyte. The unit is chosen before rounding, so it prints as
  // 1024.00 KB.
  for (const auto& [n, want] : std::vector<std::pair<int64_t, std::string>>{
           {0, "0 B"}, {1023, "1023 B"}, {1536, "1.50 KB"}, {1048575, "1024.00 KB"},
           {1048576, "1.00 MB"}, {int64_t(1) << 50, "1.00 PB"}}) {
    EXPECT_EQ(formatBytes(n), want);
  }
}

}  // namespace
}  // namespace orvane::provider::bigquery
