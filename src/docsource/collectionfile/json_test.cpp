/*
 * Checks how JSON text becomes record collections and typed tables, from parsing through the
 * choice of a collection to single cells. The parse helper turns a literal or generated string
 * into a Document, which is then asked for its Collections, a Select or a Table. Failures are
 * compared by their exact message, so rewording an error breaks these tests. Limits on size, depth
 * and number of collections show up at parse time, whereas duplicate, surplus or overlong field
 * names show up only once Table flattens the records.
 */
#include "docsource/collectionfile/json.h"

#include <gtest/gtest.h>

#include "base/depth.h"

namespace orvane::docsource::collectionfile {
namespace {

// src ends with this call; the Document outlives it because it holds the text itself and no
// pointer to the source.
Result<Document> parse(std::string_view text) {
  StringSource src(text);
  return ParseJSON(&src);
}

// Joins path:rows pairs in the order Collections gives them, as in "items:3,root:1", so the
// expected strings pin the order as well as the counts.
std::string collections(const Document& d) {
  std::string out;
  for (const auto& c : d.Collections()) out += (out.empty() ? "" : ",") + c.path + ":" + std::to_string(c.rows);
  return out;
}

TEST(JSONDocuments, Collections) {
  struct Case {
    const char* json;
    const char* collections;  // or the error
  };
  // An object counts as the record "root" when it has a field that is not itself a collection or a
  // path to one: "count" adds root:1 after items, while items alone gives no root. An array under
  // a name with a dot, "x.y", is not a collection and stays a field of root. An empty array is a
  // collection of 0 rows. The bytes C0 AF are an overlong UTF-8 form, hence not valid.
  const Case cases[] = {
      {R"([{"a":1},{"a":2},{"a":3}])", "root:3"},
      {"[]", "root:0"},
      {R"({"items":[{"a":1},{"a":2},{"a":3}],"count":3})", "items:3,root:1"},
      {R"({"items":[{"a":1}]})", "items:1"},
      {R"({"a":1,"b":"x"})", "root:1"},
      {R"({"x.y":[{"a":1}],"n":1})", "root:1"},
      {R"({"deep":{"er":{"list":[{"a":1}]}},"also":{"list":[]}})", "deep.er.list:1,also.list:0"},
      {"\xEF\xBB\xBF  [{\"a\":1}]  ", "root:1"},
      {R"("text")", "JSON document cannot be represented as records"},
      {R"([1,2])", "JSON document cannot be represented as records"},
      {R"({"a":[{"x":1}],"b":{"c":[]}})", "a:1,b.c:0"},
      {R"({"a":{}})", "JSON document has no record collection"},
      {R"([{"a":1}] [{"a":2}])", "JSON document is not valid"},
      {"", "JSON document is not valid"},
      {"[{\"a\":\"\xC0\xAF\"}]", "JSON document is not valid"},
      {R"([{"a":1},)", "JSON document is not valid"},
  };
  for (const auto& c : cases) {
    auto d = parse(c.json);
    EXPECT_EQ(d ? collections(*d) : d.error().message(), c.collections) << c.json;
  }
  // The 1 lies 32 levels below the outermost array in deep32, which still parses and fails only
  // because a number is no record; one level more is refused for depth.
  std::string deep32 = std::string(32, '[') + "1" + std::string(32, ']');
  std::string deep33 = std::string(33, '[') + "1" + std::string(33, ']');
  EXPECT_EQ(parse(deep32).error().message(), "JSON document cannot be represented as records");
  EXPECT_EQ(parse(deep33).error().message(), "JSON document is nested too deeply");
  // Builds c0 to c64, 65 empty arrays, each of which would be a collection.
  std::string many = "{";
  for (int i = 0; i < 65; ++i) many += (i ? "," : "") + std::string("\"c") + std::to_string(i) + "\":[]";
  EXPECT_EQ(parse(many + "}").error().message(), "JSON document has too many record collections");
  EXPECT_EQ(ParseJSON(nullptr).error().message(), "JSON document is not valid");
  // Blank space inside an array is valid JSON, so only the length, two bytes over the limit, can
  // cause this error.
  std::string big = "[" + std::string(kMaxJSONBytes, ' ') + "]";
  EXPECT_EQ(parse(big).error().message(), "JSON file exceeds the 33554432 byte limit");
}

TEST(JSONDocuments, Tables) {
  auto d = parse(R"({"items":[
      {"id":1,"n":42,"f":42.0,"e":1e2,"big":12345678901234567890,"day":"2024-03-01","t":"42",
       "address":{"city":"Lima","geo":{}},"tags":[1.50,"<a>"],"when":"2024-03-01"},
      {"id":2,"n":7,"f":2.5,"e":3,"big":1,"day":"x","t":"","when":"2024-03-01T10:00:00Z","extra":true}
    ],"count":2})");
  ASSERT_TRUE(d.has_value()) << d.error().message();
  auto t = d->Table("items");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  std::string kinds;
  for (const auto& c : t->columns) kinds += c.name + ":" + c.kind + " ";
  // A column's kind comes from all its rows: "x" makes day a string, and a date beside a date-time
  // makes datetime. The first big exceeds a signed 64-bit integer, so the column is a string and
  // keeps its digits. The empty geo yields no column, and extra, first met in the second record,
  // comes last.
  EXPECT_EQ(kinds, "id:integer n:integer f:decimal e:decimal big:string day:string t:string "
                   "address.city:string tags:string when:datetime extra:boolean ");
  EXPECT_EQ(ToJSON(*t)["rows"][0]["tags"], "[1.50,\"\\u003ca\\u003e\"]");
  EXPECT_EQ(ToJSON(*t)["rows"][0]["big"], "12345678901234567890");
  EXPECT_EQ(ToJSON(*t)["rows"][0]["extra"], nullptr);
  EXPECT_EQ(ToJSON(*t)["rows"][1]["e"], 3.0);
  // A day among date-times names no zone: it is that day's midnight wherever it prints.
  EXPECT_EQ(ToJSON(*t)["rows"][0]["when"], "2024-03-01T00:00:00");
  EXPECT_EQ(ToJSON(*t)["rows"][1]["when"], "2024-03-01T10:00:00Z");

  auto root = d->Table("root");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->columns.size(), 2u);  // items (as its JSON text) and count
  EXPECT_EQ(root->columns[0].kind, "string");

  EXPECT_EQ(d->Table("nope").error().message(), "JSON document has no record collection \"nope\"");
  EXPECT_EQ(*d->Select("", "SELECT * FROM \"data\".\"root\""), "root");
  EXPECT_EQ(*d->Select("", "SELECT 1"), "items");
  // The configured name is trimmed before the lookup, as the message shows.
  EXPECT_EQ(d->Select(" gone ", "SELECT 1").error().message(),
            "JSON document has no record collection \"gone\"");
  // The collection the FROM names must exist, whatever the option says; letter case is matched
  // as for worksheets.
  EXPECT_EQ(*d->Select("root", "SELECT * FROM \"data\".\"ITEMS\""), "items");
  // The document's tables lie in the schema "data", named bare or quoted; another qualifier is
  // part of a dotted path.
  for (const char* from : {"data.items", "\"data\".\"items\"", "DATA . items", "data.\"items\""}) {
    // The configured collection is root, so getting items proves that FROM wins.
    EXPECT_EQ(*d->Select("root", std::string("SELECT * FROM ") + from), "items") << from;
  }
  EXPECT_EQ(d->Select("root", "SELECT * FROM sales.items").error().message(),
            "JSON document has no collection \"sales.items\" (collections: items, root)");
  auto nested = parse(R"({"sales":{"items":[{"a":1}]},"items":[{"b":2}]})");
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(*nested->Select("", "SELECT * FROM sales.items"), "sales.items");
  EXPECT_EQ(*nested->Select("", "SELECT * FROM data.items"), "items");
  // The schema "data" is dropped before matching, so the message names only itemz.
  EXPECT_EQ(d->Select("", "SELECT * FROM data.itemz").error().message(),
            "JSON document has no collection \"itemz\" (collections: items, root)");
  EXPECT_EQ(d->Select("", "SELECT * FROM itemz").error().message(),
            "JSON document has no collection \"itemz\" (collections: items, root)");

  // A literal name "a.b" and the path through a to b flatten to the same column.
  auto dup = parse(R"([{"a.b":1,"a":{"b":2}}])");
  EXPECT_EQ(dup->Table("").error().message(), "JSON document has duplicate field \"a.b\"");
  // The Document is a temporary gone by the next line, so a Table must not refer to its text.
  auto sparse = parse(R"([{"a":1},{"b":2}])")->Table("");
  EXPECT_EQ(ToJSON(*sparse)["rows"].dump(), R"([{"a":1,"b":null},{"a":null,"b":2}])");
  std::string wide = "[{";
  for (int i = 0; i < 513; ++i) wide += (i ? "," : "") + std::string("\"c") + std::to_string(i) + "\":1";
  EXPECT_EQ(parse(wide + "}]")->Table("").error().message(), "JSON document has too many fields");
  EXPECT_EQ(parse("[{\"" + std::string(257, 'k') + "\":1}]")->Table("").error().message(),
            "JSON document has a field name that is too long");
}

// Nested arrays and objects far past the reader's depth, read on a worker's stack: refused by
// name. A record nested to just under the limit is read, its deep part as JSON text.
TEST(JSONDocuments, DeepDocumentsOnAWorkerStack) {
  // A failed ASSERT returns from the lambda only, which must therefore return void.
  depth::RunOnWorkerStack([] {
    for (size_t levels : {1000u, 20000u, 100000u}) {
      std::string objects;
      for (size_t i = 0; i < levels; ++i) objects += "{\"a\":";
      objects += "1" + std::string(levels, '}');
      // Even at 100000 levels the longest text is about 600 kB, far below the size limit, so depth
      // is what refuses it.
      for (const std::string& text : {std::string(levels, '[') + std::string(levels, ']'), objects,
                                      "[{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}]"}) {
        auto d = parse(text);
        ASSERT_FALSE(d.has_value()) << levels;
        EXPECT_EQ(d.error().message(), "JSON document is nested too deeply") << levels;
      }
    }
    // With the outer array and the record, the innermost array lies 32 levels down, as deep as the
    // 1 in deep32.
    auto d = parse("[{\"a\":" + std::string(31, '[') + std::string(31, ']') + "}]");
    ASSERT_TRUE(d.has_value()) << d.error().message();
    auto t = d->Table("root");
    ASSERT_TRUE(t.has_value()) << t.error().message();
    EXPECT_EQ(PlainText(t->Row(0)[0]), std::string(31, '[') + std::string(31, ']'));
  });
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
