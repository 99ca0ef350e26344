/*
 * Pins down how raw cell texts become typed values and how a table stores them. CSV texts go
 * through the parser, and the kinds and values that come back are compared with literals or with
 * the same cells run through the shared typing functions one by one. Separate checks call the
 * date-time parser, the kind merge and the sample functions directly. The storage check then
 * pushes hand-made values by rows and by columns, expects both tables to give back the same cells,
 * and cuts and refills one of them.
 */
#include "docsource/collectionfile/table.h"

#include <gtest/gtest.h>

#include <cmath>

#include "docsource/collectionfile/csv.h"

namespace orvane::docsource::collectionfile {
namespace {

// A failed parse is recorded as a non-fatal failure and yields a table without columns, so callers
// must assert the width before they index a column.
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
  // A quoted empty cell is null in a typed column but an empty text in a string column, while an
  // unquoted one is null in both. Numbers out of range differ by direction: 1e400 stays text,
  // 1e-400 becomes 0.0. Offsets are taken off to reach UTC: 9:05:07 at -03:30 gives 12:35:07Z.
  // Cells with a decimal comma are quoted so that the comma does not split the field.
  const Case cases[] = {
      {"1\n2.5\n\"\"\n", "decimal", R"([1.0,2.5,null])"},
      {"1\n2.5\n\n", "decimal", R"([1.0,2.5,null])"},
      // A date-time without a zone is a wall clock and is written as its text reads, with its
      // fraction; one with a zone or offset is an instant, in UTC with whole seconds.
      {"2024-01-05\n2024-01-05T10:00:00Z\n", "datetime",
       R"(["2024-01-05T00:00:00","2024-01-05T10:00:00Z"])"},
      {"2024-01-05T10:00:00.123+02:00\n", "datetime", R"(["2024-01-05T08:00:00Z"])"},
      {"2024-01-05 10:00:00\n", "datetime", R"(["2024-01-05T10:00:00"])"},
      {"2024-02-29 23:59:59.999999\n\"2024-03-10T02:30:00,5\"\n", "datetime",
       R"(["2024-02-29T23:59:59.999999","2024-03-10T02:30:00.5"])"},
      {"0001-01-01T00:00:00.000000001\n9999-12-31 23:59:59.123456789123\n", "datetime",
       R"(["0001-01-01T00:00:00.000000001","9999-12-31T23:59:59.123456789"])"},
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
    // The filler column k keeps a record of two fields even where the cell under test is empty.
    std::string text = "k,v\n";
    std::string_view cells = c.cells;
    while (!cells.empty()) {
      const size_t nl = cells.find('\n');
      text += "x," + std::string(cells.substr(0, nl)) + "\n";
      // Every cells text must end in a newline: without one, nl + 1 wraps to 0 and the loop never
      // advances.
      cells.remove_prefix(nl + 1);
    }
    Table t = read(text);
    ASSERT_EQ(t.columns.size(), 2u) << c.cells;
    EXPECT_EQ(t.columns[1].kind, c.kind) << c.cells;
    json::Value vals = json::Value::array();
    for (size_t r = 0; r < t.RowCount(); ++r) vals.push_back(ToJSON(t.Row(r)[1]));
    // The dump keeps integers and floats apart, so a 1 in a decimal column must appear as 1.0.
    EXPECT_EQ(vals.dump(), c.json) << c.cells;
  }
}

TEST(CellTyping, DateTimeKeepsFractionButWritesWholeSeconds) {
  DateTime t;
  // Twelve fraction digits are cut to nine, and 10:00 at +02:00 is 08:00 UTC.
  ASSERT_TRUE(parseDateTime("2024-01-05T10:00:00.123456789123+02:00", t));
  EXPECT_EQ(t.nsec, 123456789);
  EXPECT_EQ(MarshalJSON(t), "\"2024-01-05T08:00:00Z\"");
  // Taking off the remainder of 86400 leaves midnight: 1704441600 less 28800 is 1704412800.
  EXPECT_EQ(MarshalJSON(Date{t.sec - t.sec % 86400}), "\"2024-01-05\"");
  EXPECT_FALSE(t.wall);
  ASSERT_TRUE(parseDateTime("2024-01-05T10:00:00.5", t));
  EXPECT_TRUE(t.wall);
  // 1704448800 is midnight, 1704412800, plus 36000 seconds for the ten hours the text reads.
  EXPECT_EQ(t, (DateTime{1704448800, 500000000, true}));
  EXPECT_FALSE(parseDateTime("2024-01-05 10:00:00Z", t));  // no zone after a blank
  EXPECT_FALSE(parseDateTime("2024-01-05T24:00:00Z", t));
  EXPECT_FALSE(parseDateTime(" 2024-01-05", t));
}

// A column's kind is merged cell by cell, so it must not depend on the order of the rows. The
// empty kind belongs to null cells and must leave the other kind unchanged.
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
  // A sample marked as text makes the column string even if it looks like a number, while a null
  // sample has no say. An empty text that is not null still counts as text.
  EXPECT_EQ(ColumnKind({{"42", false, true}, {"7", false, false}}), "string");
  EXPECT_EQ(ColumnKind({{"", true, false}, {"7", false, false}}), "integer");
  EXPECT_EQ(ColumnKind({}), "string");
  EXPECT_EQ(ColumnKind({{"", false, true}, {"7", false, false}}), "string");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Finalize("integer", {"", true, false})));
  EXPECT_EQ(Finalize("decimal", {"7", false, false}), Value(7.0));
  // A value that does not fit the column's kind becomes null; 7.5 is not rounded to an integer.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(Finalize("integer", {"7.5", false, false})));
  // A date in a datetime column becomes midnight on a wall clock, since it names no zone.
  EXPECT_EQ(Finalize("datetime", {"2024-01-05", false, false}), Value(DateTime{1704412800, 0, true}));
  EXPECT_EQ(JavaClass("datetime"), "java.sql.Timestamp");
  EXPECT_EQ(JavaClass("whatever"), "java.lang.String");
}

// The typed columns give, cell by cell, the rows of the one-value-per-cell form: CSV fixtures
// against the shared cell rules applied to every record, and every value type pushed by rows,
// by columns and in a column that mixes types.
TEST(CollectionTable, TypedColumnsGiveTheRowsOfTheValueForm) {
  const char* files[] = {
      "id,region,amount,day,flag,note\n1,north,10,2024-03-01,true,a\n2,south,250.5,2024-03-02,false,b\n"
      "3,,99,2024-02-29,TRUE,c\n4,north,250.5,,false,d\n5,east,,2024-03-01,true,10\n",
      "a,b,c,d\n\"x, y\",\\N,2024-01-05,-0.0\n\"\",NULL,2024-01-05T10:00:00.5+02:00,1e308\n"
      "\"line\nbreak\",null,,-7\n\"say \"\"hi\"\"\",7,2024-01-06T00:00:00Z,0\n",
      "n,m\n9223372036854775807,0.1\n-9223372036854775808,x\n007,1e-400\n",
  };
  for (const char* file : files) {
    const Table t = read(file);
    RecordReader reader(file, ',', false);
    std::vector<RawField> fields;
    // The first record is the header; it sets the number of columns, so no later record in a
    // fixture may have more fields.
    ASSERT_TRUE(*reader.Next(fields));
    std::vector<std::vector<cell>> cols(fields.size());
    while (*reader.Next(fields)) {
      for (size_t c = 0; c < fields.size(); ++c) cols[c].push_back(classifyCell(fields[c].text, fields[c].quoted));
    }
    ASSERT_EQ(t.Width(), cols.size()) << file;
    for (size_t c = 0; c < cols.size(); ++c) {
      const std::string_view kind = widenKind("", cols[c]);
      EXPECT_EQ(t.columns[c].kind, kind) << file << " column " << c;
      ASSERT_EQ(t.RowCount(), cols[c].size()) << file;
      for (size_t r = 0; r < cols[c].size(); ++r) {
        const Value want = finalizeCell(kind, cols[c][r]);
        EXPECT_EQ(t.At(r, c), want) << file << " cell " << r << "," << c;
        // This reads through the row view, a second path to the cell, and checks that it gives the
        // same value type.
        EXPECT_EQ(t.Row(r)[c].index(), want.index()) << file << " cell " << r << "," << c;
      }
    }
  }

  // Each inner list is one column and needs five cells, as the loops below read rows 0 to 4. The
  // lists hold leading nulls, both ends of the 64-bit range, negative zero, the smallest double
  // and times before 1970. The next to last mixes types, so it must fall back to one value per
  // cell.
  const std::vector<std::vector<Value>> columns = {
      {Value(), Value(std::string("a")), Value(std::string()), Value(), Value(std::string(100, 'x'))},
      {Value(int64_t{INT64_MIN}), Value(), Value(int64_t{0}), Value(int64_t{INT64_MAX}), Value()},
      {Value(-0.0), Value(1e308), Value(), Value(5e-324), Value(0.1)},
      {Value(), Value(), Value(true), Value(false), Value()},
      {Value(Date{-86400, 0}), Value(Date{0, 5}), Value(), Value(Date{1709251200, 0}), Value()},
      {Value(DateTime{1, 999999999}), Value(), Value(DateTime{-1, 0}), Value(), Value(DateTime{0, 0})},
      {Value(DateTime{1, 999999999, true}), Value(DateTime{-1, 0}), Value(),
       Value(DateTime{253402300799, 0, true}), Value(DateTime{0, 1, true})},
      {Value(), Value(int64_t{1}), Value(std::string("1")), Value(1.0), Value(Date{0, 0})},
      {Value(), Value(), Value(), Value(), Value()},
  };
  Table byRows, byColumns;
  for (size_t c = 0; c < columns.size(); ++c) {
    // The declared kind is string throughout: storage follows the type of the pushed values, not
    // this label.
    byRows.columns.push_back({"c" + std::to_string(c), "string"});
    byColumns.columns.push_back(byRows.columns.back());
  }
  for (size_t r = 0; r < 5; ++r) {
    std::vector<Value> row;
    for (const auto& col : columns) row.push_back(col[r]);
    byRows.AppendRow(std::move(row));
  }
  for (size_t c = 0; c < columns.size(); ++c) {
    for (const auto& v : columns[c]) byColumns.PushTo(c, Value(v));
  }
  for (const Table* t : {&byRows, &byColumns}) {
    ASSERT_EQ(t->RowCount(), 5u);
    for (size_t c = 0; c < columns.size(); ++c) {
      for (size_t r = 0; r < 5; ++r) {
        const Value got = t->At(r, c);
        // The type is compared as well as the text, because integer 1 and text "1" have the same
        // plain form.
        EXPECT_EQ(got.index(), columns[c][r].index()) << r << "," << c;
        EXPECT_EQ(PlainText(got), PlainText(columns[c][r])) << r << "," << c;
        if (const auto* f = std::get_if<double>(&got)) {
          // Negative zero equals zero under ==, so the sign bit is checked by itself.
          EXPECT_EQ(std::signbit(*f), std::signbit(std::get<double>(columns[c][r])));
        }
        if (const auto* d = std::get_if<Date>(&got)) {
          // Plain text shows a date's day but not its nanoseconds, so the whole struct is
          // compared.
          EXPECT_EQ(*d, std::get<Date>(columns[c][r]));
        }
        if (const auto* d = std::get_if<DateTime>(&got)) {
          EXPECT_EQ(*d, std::get<DateTime>(columns[c][r]));
        }
      }
    }
  }
  byRows.Truncate(2);
  ASSERT_EQ(byRows.RowCount(), 2u);
  // The new row must land at index 2, right after the kept rows. Its texts also force the columns
  // of other types to change their storage, and the cells already there must come through
  // unchanged.
  byRows.AppendRow(std::vector<Value>(columns.size(), Value(std::string("z"))));
  EXPECT_EQ(byRows.At(2, 0), Value(std::string("z")));
  EXPECT_EQ(byRows.At(1, 0), Value(std::string("a")));
  EXPECT_EQ(byRows.At(2, 1), Value(std::string("z")));  // an integer column that met a text
  EXPECT_EQ(byRows.At(1, 1), Value());
  EXPECT_EQ(byRows.At(0, 1), Value(int64_t{INT64_MIN}));
}

}  // namespace
}  // namespace orvane::docsource::collectionfile
