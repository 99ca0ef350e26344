#include "docsource/collectionfile/table.h"

#include <gtest/gtest.h>

#include "docsource/collectionfile/csv.h"

namespace orvane::docsource::collectionfile {
namespace {

Table read(std::string_view text) {
  StringSource src(text);
  auto t = ParseCSV(&src, 0, false, 0);
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
  return t ? std::move(*t) : Table{};
}

// One column per case: the cells as a CSV column, the kind and the JSON of its values.
TEST(CellTyping, ColumnKindsAndValues) {
  struct Case {
    const char* cells;  // one cell a line, each line a record "x,<cell>"
    const char* kind;
    const char* json;
  };
  const Case cases[] = {
      {"1\n2.5\n\"\"\n", "decimal", R"([1.0,2.5,null])"},
      {"1\n2.5\n\n", "decimal", R"([1.0,2.5,null])"},
      {"2024-01-05\n2024-01-05T10:00:00Z\n", "datetime",
       R"(["2024-01-05T00:00:00Z","2024-01-05T10:00:00Z"])"},
      {"2024-01-05T10:00:00.123+02:00\n", "datetime", R"(["2024-01-05T08:00:00Z"])"},
      {"2024-01-05 10:00:00\n", "datetime", R"(["2024-01-05T10:00:00Z"])"},
      {"\"2024-01-05T9:05:07,5-03:30\"\n", "datetime", R"(["2024-01-05T12:35:07Z"])"},
      {"2024-02-29\n", "date", R"(["2024-02-29"])"},
      {"2024-02-30\n", "string", R"(["2024-02-30"])"},
      {"2024-1-5\n", "string", R"(["2024-1-5"])"},
      {"2024-01-05t10:00:00Z\n", "string", R"(["2024-01-05t10:00:00Z"])"},
      {"007\n", "string", R"(["007"])"},
      {"+5\n", "string", R"(["+5"])"},
      {"1_000\n", "string", R"(["1_000"])"},
      {"0x10\n", "string", R"(["0x10"])"},
      {"12345678901234567890\n", "string", R"(["12345678901234567890"])"},
      {"-0\n", "integer", R"([0])"},
      {"1e3\n", "decimal", R"([1000.0])"},
      {"007.5\n", "decimal", R"([7.5])"},
      {"1e400\n", "string", R"(["1e400"])"},
      {"1e-400\n", "decimal", R"([0.0])"},
      {"NaN\n", "string", R"(["NaN"])"},
      {"TRUE\nfalse\n", "boolean", R"([true,false])"},
      {"true\n1\n", "string", R"(["true","1"])"},
      {"1.50\nx\n", "string", R"(["1.50","x"])"},
      {"NULL\nNull\n\\N\n\\n\n", "string", R"([null,null,null,"\\n"])"},
      {"\"NULL\"\n", "string", R"(["NULL"])"},
      {" NULL\n", "string", R"([" NULL"])"},
      {"\"\"\n4\n", "integer", R"([null,4])"},
      {"\"\"\nx\n", "string", R"(["","x"])"},
      {"\"42\"\n", "integer", R"([42])"},
      {"null\n\n", "string", R"([null,null])"},
  };
  for (const auto& c : cases) {
    std::string text = "k,v\n";
    std::string_view cells = c.cells;
    while (!cells.empty()) {
      const size_t nl = cells.find('\n');
      text += "x," + std::string(cells.substr(0, nl)) + "\n";
      cells.remove_prefix(nl + 1);
    }
    Table t = read(text);
    ASSERT_EQ(t.columns.size(), 2u) << c.cells;
    EXPECT_EQ(t.columns[1].kind, c.kind) << c.cells;
    json::Value vals = json::Value::array();
    for (size_t r = 0; r < t.RowCount(); ++r) vals.push_back(ToJSON(t.Row(r)[1]));
    EXPECT_EQ(vals.dump(), c.json) << c.cells;
  }
}

TEST(CellTyping, DateTimeKeepsFractionButWritesWholeSeconds) {
  DateTime t;
  ASSERT_TRUE(parseDateTime("2024-01-05T10:00:00.123456789123+02:00", t));
  EXPECT_EQ(t.nsec, 123456789);
  EXPECT_EQ(MarshalJSON(t), "\"2024-01-05T08:00:00Z\"");
  EXPECT_EQ(MarshalJSON(Date{t.sec - t.sec % 86400}), "\"2024-01-05\"");
  EXPECT_FALSE(parseDateTime("2024-01-05 10:00:00Z", t));  // no zone after a blank
  EXPECT_FALSE(parseDateTime("2024-01-05T24:00:00Z", t));
  EXPECT_FALSE(parseDateTime(" 2024-01-05", t));
}

TEST(CellTyping, MergeIsOrderFree) {
  const std::string_view kinds[] = {kString, kInteger, kDecimal, kBoolean, kDate, kDateTime};
  for (auto a : kinds) {
    EXPECT_EQ(mergeKind("", a), a);
    for (auto b : kinds) EXPECT_EQ(mergeKind(a, b), mergeKind(b, a)) << a << " " << b;
  }
  EXPECT_EQ(mergeKind(kInteger, kDecimal), kDecimal);
  EXPECT_EQ(mergeKind(kDate, kDateTime), kDateTime);
  EXPECT_EQ(mergeKind(kBoolean, kInteger), kString);
}

TEST(CellTyping, SamplesOfOtherReaders) {
  EXPECT_EQ(ColumnKind({{"42", false, true}, {"7", false, false}}), "string");
  EXPECT_EQ(ColumnKind({{"", true, false}, {"7", false, false}}), "integer");
  EXPECT_EQ(ColumnKind({}), "string");
  EXPECT_EQ(ColumnKind({{"", false, true}, {"7", false, false}}), "string");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Finalize("integer", {"", true, false})));
  EXPECT_EQ(Finalize("decimal", {"7", false, false}), Value(7.0));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Finalize("integer", {"7.5", false, false})));
  EXPECT_EQ(Finalize("datetime", {"2024-01-05", false, false}), Value(DateTime{1704412800, 0}));
  EXPECT_EQ(JavaClass("datetime"), "java.sql.Timestamp");
  EXPECT_EQ(JavaClass("whatever"), "java.lang.String");
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
