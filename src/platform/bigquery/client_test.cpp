/*
 * Drives the client end to end against a loopback server and checks schema and row decoding by
 * itself. Each client test builds and installs a server before it calls Open, so the login finds
 * that server's address and CA. Data set on the server or returned by its onQuery hook then comes
 * back through the client's listings and rows.
 */
#include "platform/bigquery/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/bigquery/standin/standin.h"

namespace orvane::platform::bigquery {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

OpenOptions Options(const std::string& key) {
  return {.project = "p", .keyJSON = key, .deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20)};
}

TEST(ClientTest, LoginListsEveryPageAndRefusesUnknownKeys) {
  standin::Server s;
  s.Install();
  // The server's default of 2 datasets per page splits these five into A B, C D and E, so the
  // listing must follow two page tokens.
  s.datasets = {"A", "B", "C", "D", "E"};
  auto c = Client::Open(Options(s.KeyJSON()));
  ASSERT_TRUE(c) << c.error().message();
  auto ds = c->ListDatasets();
  ASSERT_TRUE(ds) << ds.error().message();
  EXPECT_THAT(*ds, ElementsAre("A", "B", "C", "D", "E"));

  auto refused = Client::Open(Options(s.UnknownKeyJSON()));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), HasSubstr("invalid_grant"));
  // The one token is from the first login; the refused one was handed none.
  EXPECT_EQ(s.Tokens().size(), 1u);

  // A CA the client does not trust fails the handshake: TLS is always verified.
  SetEndpointsForTesting({s.endpoints().restBase, ""});
  // Same valid key as the first login, so the missing CA is the only difference.
  EXPECT_FALSE(Client::Open(Options(s.KeyJSON())));

  // The token endpoint must be https.
  auto key = json::Value::parse(s.KeyJSON());
  key["token_uri"] = "http://127.0.0.1:1/token";
  auto plain = Client::Open(Options(key.dump()));
  ASSERT_FALSE(plain);
  // A failed connection would also make Open fail; asking for "https" in the message shows that
  // the scheme was the reason.
  EXPECT_THAT(plain.error().message(), HasSubstr("https"));
  EXPECT_THAT(plain.error().message(), Not(HasSubstr("PRIVATE KEY")));
}

TEST(ClientTest, QueriesWaitForTheJobAndFollowPages) {
  standin::Server s;
  s.Install();
  s.onQuery = [](const json::Value&) {
    standin::Answer a;
    a.schema = json::Value::parse(R"({"fields":[{"name":"n","type":"INT64"}]})");
    // Seven rows at 3 per page come back from offsets 0, 3 and 6, the last page holding a single
    // row.
    for (int i = 0; i < 7; ++i) a.rows.push_back({{"f", {{{"v", std::to_string(i)}}}}});
    a.pageSize = 3;
    a.bytes = 99;
    return a;
  };
  auto c = Client::Open(Options(s.KeyJSON()));
  ASSERT_TRUE(c) << c.error().message();
  auto rows = c->Query({.sql = "SELECT n FROM t"});
  ASSERT_TRUE(rows) << rows.error().message();
  // The reply says INT64, but the parsed schema must carry the name INTEGER.
  EXPECT_EQ(rows->schema()[0].type, "INTEGER");
  EXPECT_EQ(rows->bytesProcessed(), 99);
  std::vector<Value> row;
  std::vector<int64_t> got;
  while (true) {
    // Two checks are needed: the result itself tells of a failure, the bool inside it of the end
    // of the rows.
    auto more = rows->Next(row);
    ASSERT_TRUE(more) << more.error().message();
    if (!*more) break;
    got.push_back(row[0].integer);
  }
  EXPECT_THAT(got, ElementsAre(0, 1, 2, 3, 4, 5, 6));
}

// A reply nested past any record is refused before the schema and value readers walk it.
TEST(ClientTest, RepliesNestedPastAnyRecordAreRefused) {
  standin::Server s;
  s.Install();
  s.onQuery = [](const json::Value&) {
    standin::Answer a;
    a.schema = json::Value::parse(R"({"fields":[{"name":"n","type":"STRING"}]})");
    a.rows.push_back({{"f", {{{"v", json::Value::parse(std::string(300, '[') + std::string(300, ']'))}}}}});
    return a;
  };
  auto c = Client::Open(Options(s.KeyJSON()));
  ASSERT_TRUE(c) << c.error().message();
  auto rows = c->Query({.sql = "SELECT n FROM t"});
  std::string message;
  // Query already opens the first page, so the refusal may come from it or from Next; either is
  // accepted.
  if (!rows) {
    message = rows.error().message();
  } else {
    std::vector<Value> row;
    auto more = rows->Next(row);
    if (!more) message = more.error().message();
  }
  EXPECT_EQ(message, "bigquery: the reply nests JSON deeper than 256 levels");
}

TEST(ValuesTest, CellsDecodeByTheirSchema) {
  auto schema = ParseSchema(json::Value::parse(R"({"fields":[
    {"name":"b","type":"BYTES"},{"name":"t","type":"TIME"},{"name":"dt","type":"DATETIME"},
    {"name":"ts","type":"TIMESTAMP"},{"name":"tags","type":"STRING","mode":"REPEATED"},
    {"name":"r","type":"STRUCT","fields":[{"name":"x","type":"INT64"},{"name":"y","type":"BOOL"}]}]})"));
  ASSERT_EQ(schema.size(), 6u);
  EXPECT_EQ(schema[5].type, "RECORD");
  auto row = json::Value::parse(R"({"f":[{"v":"AQI="},{"v":"07:05:09.0000015"},
    {"v":"2024-05-01T12:00:00.5"},{"v":"1714564800120000"},{"v":[{"v":"a"},{"v":"b"}]},
    {"v":{"f":[{"v":"1"},{"v":"true"}]}}]})");
  std::vector<Value> out;
  ASSERT_TRUE(DecodeRow(schema, row, out));
  EXPECT_EQ(out[0].text, std::string("\x01\x02"));
  // Fractions are kept in nanoseconds: .0000015 s is 1500, and the .5 below is 500000000.
  EXPECT_EQ(out[1].civil.nanos, 1500);
  EXPECT_EQ(out[2].civil.nanos, 500000000);
  EXPECT_EQ(out[3].integer, 1714564800120000);
  ASSERT_EQ(out[4].list.size(), 2u);
  EXPECT_EQ(out[4].list[1].text, "b");
  // A record's fields land in list by position, just as the elements of a repeated field do.
  ASSERT_EQ(out[5].list.size(), 2u);
  EXPECT_EQ(out[5].list[0].integer, 1);
  EXPECT_TRUE(out[5].list[1].boolean);

  // The other cells are null, so the invalid base64 is the only value that can fail.
  auto bad = json::Value::parse(R"({"f":[{"v":"***"},{"v":null},{"v":null},{"v":null},{"v":null},{"v":null}]})");
  EXPECT_FALSE(DecodeRow(schema, bad, out));
}

}  // namespace
}  // namespace orvane::platform::bigquery
