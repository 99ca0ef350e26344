/*
 * Runs the JSON and XML providers through one shared table of cases on documents written to a
 * temporary directory, then checks the JSON provider's web mode with a stubbed download. Both
 * documents hold the same three orders, so row counts and values must agree between the providers.
 * Only the wording and the collection names that differ come from the case table. The stub is
 * installed through a free function, outside any provider object, so the second test removes it at
 * its end.
 */
#include "provider/json/json.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/test_files.h"
#include "provider/xml/xml.h"

namespace orvane::provider {
namespace {

using testfiles::TempDir;

// Leaving the options empty gives a plain file connection, because JSON counts as a web source
// only when the option source says so.
ConnectionConfig at(const std::string& provider, const std::string& path,
                    std::map<std::string, std::string> options = {}) {
  ConnectionConfig c;
  c.provider = provider;
  c.database = path;
  c.options = std::move(options);
  return c;
}

// The JSON and XML sources share one frame: the same cases over both.
TEST(CollectionProviders, JSONAndXML) {
  TempDir dir;
  // The expected collection list is "orders, root": meta holds an object rather than an array of
  // records and must not be offered.
  testfiles::WriteFile(dir / "orders.json",
                       R"({"orders":[{"id":1,"region":"north","amount":10.5},{"id":2,"region":"south","amount":99},)"
                       R"({"id":3,"region":"north","amount":150}],"meta":{"source":"test"}})");
  testfiles::WriteFile(dir / "orders.xml",
                       "<shop><order id='1'><region>north</region><amount>10.5</amount></order>"
                       "<order id='2'><region>south</region><amount>99</amount></order>"
                       "<order id='3'><region>north</region><amount>150</amount></order></shop>");
  // One byte over the limit of 33554432, the smallest size that must be refused. The content is
  // blank, so the size message has to win over any complaint about the document itself.
  std::string big(33554433, ' ');
  testfiles::WriteFile(dir / "big.json", big);
  testfiles::WriteFile(dir / "big.xml", big);
  big.clear();

  struct Case {
    std::string provider, file, table, order, idColumn, collections;
    DataProvider* p;
  };
  json::Provider jp;
  xml::Provider xp;
  const Case cases[] = {
      {"json", "orders.json", "orders", "JSON", "id", "orders, root", &jp},
      {"xml", "orders.xml", "/shop/order", "XML", "@id", "/shop/order", &xp},
  };
  for (const auto& c : cases) {
    // Both cases run the same assertions, so a failure needs the provider's name to be traceable.
    SCOPED_TRACE(c.provider);
    const auto config = at(c.provider, dir / c.file);
    auto test = c.p->TestConnection(config);
    ASSERT_TRUE(test.has_value()) << test.error().message();
    EXPECT_EQ(test->message, "Read 3 columns from " + c.table);
    EXPECT_EQ(test->driver, c.order + " collection");
    EXPECT_EQ(test->collections.front(), c.table);

    // The schema is "data" in the queries and "DATA" here, so its letter case must not matter,
    // while any other name such as "public" is an error.
    auto tables = c.p->ListTables(config, "DATA");
    ASSERT_TRUE(tables.has_value());
    EXPECT_EQ(tables->front().name, c.table);
    EXPECT_EQ(c.p->ListTables(config, "public").error().message(),
              c.order + " document has no schema \"public\"");
    // A table that does not exist yields an empty key list, not an error.
    EXPECT_TRUE(c.p->ListPrimaryKeys(config, "", "Other")->empty());

    const std::string sql = "SELECT * FROM \"data\".\"" + c.table + "\" WHERE region = $P{r} ORDER BY amount DESC";
    // The value is an array of one element compared with =, and must still match the region north.
    const ParamValues values = {{"r", ::orvane::json::Value::array({"north"})}};
    auto preview = c.p->PreviewQuery(config, sql, values, 1);
    ASSERT_TRUE(preview.has_value()) << preview.error().message();
    // Two orders are in the north, 10.5 and 150. Descending order puts 150 first, the limit of 1
    // keeps that row alone, and dropping the other sets truncated.
    ASSERT_EQ((*preview)->rows.size(), 1u);
    EXPECT_TRUE((*preview)->truncated);
    EXPECT_EQ((*preview)->rows[0].back(), "150");

    const std::string from = " FROM \"data\".\"" + c.table + "\"";
    EXPECT_EQ(c.p->PreviewQuery(config, "SELECT *" + from + " JOIN b", {}, 10).error().message(),
              c.order + " queries do not support JOIN");
    EXPECT_EQ(c.p->PreviewQuery(config, "SELECT nope" + from, {}, 10).error().message(),
              c.order + " query references unknown field \"nope\"");
    // A FROM naming no collection fails, with or without the option; the name's letter case
    // need not match.
    for (const auto& conf : {config, at(c.provider, dir / c.file, {{"collection", c.table}})}) {
      EXPECT_EQ(c.p->PreviewQuery(conf, "SELECT * FROM \"data\".\"orderz\"", {}, 10).error().message(),
                c.order + " document has no collection \"orderz\" (collections: " + c.collections + ")");
    }
    // The schema may stand bare before the collection, as users type it.
    auto qualified = c.p->PreviewQuery(config, "SELECT * FROM data.\"" + c.table + "\"", {}, 10);
    ASSERT_TRUE(qualified.has_value()) << qualified.error().message();
    EXPECT_EQ((*qualified)->rows.size(), 3u);
    auto folded = c.p->PreviewQuery(config, "SELECT * FROM \"data\".\"" + strings::ToUpper(c.table) + "\"", {}, 10);
    ASSERT_TRUE(folded.has_value()) << folded.error().message();
    EXPECT_EQ((*folded)->rows.size(), 3u);
    EXPECT_EQ(c.p->ListSchemas(at(c.provider, dir / ("big." + c.provider))).error().message(),
              c.order + " file exceeds the 33554432 byte limit");
    // The message names just the file, without the directory it was looked for in.
    EXPECT_EQ(c.p->ListSchemas(at(c.provider, "/nowhere/x." + c.provider)).error().message(),
              "Resource unavailable: x." + c.provider);
  }
  // Of the amounts 10.5, 99 and 150, two exceed 50.
  auto rows = json::FetchTypedRows(at("json", dir / "orders.json"), "SELECT id FROM orders WHERE amount > 50", nullptr, 0);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(rows->size(), 2u);
  // No amount exceeds 1000, yet both fields must still come back typed, so the types cannot rest
  // on the rows the WHERE keeps.
  auto fields = xml::FieldsFromSQL(at("xml", dir / "orders.xml"), "SELECT \"@id\", amount FROM \"/shop/order\" WHERE amount > 1000", nullptr);
  ASSERT_TRUE(fields.has_value()) << fields.error().message();
  EXPECT_EQ((*fields)[0].class_, "java.lang.Long");
  EXPECT_EQ((*fields)[1].class_, "java.lang.Double");
  // An empty spec falls back to each provider's default collection.
  EXPECT_EQ(*xp.BuildQuery({}), "SELECT * FROM \"data\".\"/customers/customer\"");
  EXPECT_EQ(*jp.BuildQuery({}), "SELECT * FROM \"data\".\"root\"");
}

TEST(CollectionProviders, WebJSONGoesThroughTheDownload) {
  std::string asked;
  // The lambda holds a reference to the local asked, so it must not stay installed after this test
  // returns.
  json::SetDownload([&](std::string_view url) -> Result<std::string> {
    asked = std::string(url);
    return std::string(R"([{"a":1},{"a":2}])");
  });
  ConnectionConfig c;
  c.provider = "json";
  // The capitals and the padding are deliberate input: the mode must ignore case, and the stub
  // must receive the trimmed address.
  c.options = {{"source", "URL"}, {"jsonUrl", " https://example.org/a.json "}};
  json::Provider p;
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test.has_value()) << test.error().message();
  EXPECT_EQ(test->database, "JSON URL");
  EXPECT_EQ(asked, "https://example.org/a.json");
  // An empty address is refused with its own message.
  c.options["jsonUrl"] = "";
  EXPECT_EQ(p.TestConnection(c).error().message(), "JSON URL is required");
  json::SetDownload(nullptr);
}

}  // namespace
}  // namespace orvane::provider
