// The typed column layout of the collection table, read back, gives the rows of the old form (one
// map of column name to value per record) value by value, for a CSV, JSON, Excel and XML
// fixture each: kinds that widen (integers to decimals, dates to date-times), numbers and dates
// in text columns, nulls and empty texts, a repeated JSON member and repeated XML elements.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "docsource/collectionfile/csv.h"
#include "docsource/collectionfile/json.h"
#include "docsource/collectionfile/table.h"
#include "docsource/excelfile/excel.h"
#include "docsource/excelfile/test_workbook.h"
#include "docsource/xmlfile/xml.h"

namespace orvane::provider::document {
namespace {

namespace cf = docsource::collectionfile;
using cf::Value;
using Row = std::map<std::string, Value>;
using namespace docsource::excelfile::testbook;

// The text is made a std::string first, so the value holds the string alternative that the
// readers' cells are compared with.
Value S(const char* s) { return Value(std::string(s)); }
// The parameter types choose the alternative: I(1) is an integer and F(1) a decimal, and same()
// tells the two apart. An expected row therefore states the kind of a cell as well as its number.
Value I(int64_t i) { return Value(i); }
Value F(double f) { return Value(f); }
Value B(bool b) { return Value(b); }
Value Day(int64_t sec) { return Value(cf::Date{sec, 0}); }
Value At(int64_t sec, int32_t nsec = 0) { return Value(cf::DateTime{sec, nsec}); }
// A date-time written without a zone: its clock.
Value Wall(int64_t sec) { return Value(cf::DateTime{sec, 0, true}); }
// A default-made value, which stands for a null cell in the expected rows.
const Value N;

// 19727 days of 86400 seconds. The other expected times are written as offsets from it.
constexpr int64_t kJan5 = 1704412800;  // 2024-01-05T00:00:00Z

// Each row must list all of the table's columns, null cells included, because the test compares
// the number of entries before it looks at the values.
struct Fixture {
  std::string name;
  Result<cf::Table> table;
  std::vector<std::string> kinds;  // name:kind, in column order
  std::vector<Row> rows;
};

Result<cf::Table> csv(std::string_view text) {
  cf::StringSource src(text);
  return cf::ParseCSV(&src, ',', false, 0);
}

Result<cf::Table> json(std::string_view text) {
  cf::StringSource src(text);
  auto d = cf::ParseJSON(&src);
  // A parse error becomes the fixture's table result, so the test can report it under the
  // fixture's name.
  if (!d) return std::unexpected(d.error());
  // With the empty name the fixture's top-level array is the collection, and its elements are the
  // rows.
  return d->Table("");
}

Result<cf::Table> excel(const std::string& bytes) {
  cf::StringSource src(bytes);
  auto wb = docsource::excelfile::Open(&src, static_cast<int64_t>(bytes.size()));
  if (!wb) return std::unexpected(wb.error());
  // The workbook of the fixture must therefore name its sheet Data.
  return wb->Table("Data");
}

Result<cf::Table> xml(std::string_view text, std::string_view collection) {
  cf::StringSource src(text);
  auto d = docsource::xmlfile::Parse(&src);
  if (!d) return std::unexpected(d.error());
  return d->Table(collection);
}

// The alternatives are compared first, so an integer 1 never equals a decimal 1.0, and std::get on
// b cannot throw. Doubles are compared by their bits: 0.0 and -0.0 differ, and a NaN matches one
// with the same bits, which == would not allow.
bool same(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  if (const auto* f = std::get_if<double>(&a)) {
    const double g = std::get<double>(b);
    return std::bit_cast<uint64_t>(*f) == std::bit_cast<uint64_t>(g);
  }
  return a == b;
}

TEST(CollectionTableLayout, RowsOfEveryReaderMatchTheOldForm) {
  std::vector<Fixture> fixtures;
  // The quoted empty note stays an empty text, while empty unquoted fields and the word NULL
  // become null. 10:00:00.5 at +02:00 is 08:00:00.5 in UTC, hence eight hours and 500000000
  // nanoseconds. One amount of 2.5 widens the whole column, so 10 is expected as a decimal, and
  // 007 keeps code a text column. The id -0 reads as the integer 0.
  fixtures.push_back(
      {"CSV",
       csv("id,amount,day,flag,note,code\n"
           "1,10,2024-01-05,true,a,007\n"
           "2,2.5,2024-01-05T10:00:00.5+02:00,FALSE,\"\",12\n"
           "3,,,,\"x, \"\"y\"\"\",\n"
           "-0,1e3,2024-01-06 00:00:00,false,NULL,1.50\n"),
       {"id:integer", "amount:decimal", "day:datetime", "flag:boolean", "note:string", "code:string"},
       {{{"id", I(1)}, {"amount", F(10)}, {"day", Wall(kJan5)}, {"flag", B(true)}, {"note", S("a")}, {"code", S("007")}},
        {{"id", I(2)}, {"amount", F(2.5)}, {"day", At(kJan5 + 8 * 3600, 500000000)}, {"flag", B(false)},
         {"note", S("")}, {"code", S("12")}},
        {{"id", I(3)}, {"amount", N}, {"day", N}, {"flag", N}, {"note", S("x, \"y\"")}, {"code", N}},
        {{"id", I(0)}, {"amount", F(1000)}, {"day", Wall(kJan5 + 86400)}, {"flag", B(false)}, {"note", N},
         {"code", S("1.50")}}}});
  // The third record has id twice, 3 and then 4, and the later one counts. The nested geo object
  // becomes the column geo.lat, while its empty member x gives no column. Arrays are kept as JSON
  // text: 1.50 keeps its zero and the angle brackets come out escaped. Text and true together make
  // t a string column. A missing k is null, but an empty one is an empty text.
  fixtures.push_back(
      {"JSON",
       json(R"([{"id":1,"n":7,"day":"2024-01-05","tags":[1.50,"<a>"],"geo":{"lat":1.5,"x":{}},"t":"42","d":"2024-01-05"},
                {"id":2,"n":2.5,"day":"2024-01-05T10:00:00Z","tags":null,"geo":{"lat":-2},"t":true,"k":"a\u00e9"},
                {"id":3,"n":null,"day":null,"tags":[{"a":{"b":1}}],"geo":{"lat":1e2},"t":"","k":"","id":4,"d":"2024-01-06"}])"),
       {"id:integer", "n:decimal", "day:datetime", "tags:string", "geo.lat:decimal", "t:string", "d:date", "k:string"},
       {{{"id", I(1)}, {"n", F(7)}, {"day", Wall(kJan5)}, {"tags", S("[1.50,\"\\u003ca\\u003e\"]")},
         {"geo.lat", F(1.5)}, {"t", S("42")}, {"d", Day(kJan5)}, {"k", N}},
        {{"id", I(2)}, {"n", F(2.5)}, {"day", At(kJan5 + 10 * 3600)}, {"tags", N}, {"geo.lat", F(-2)},
         {"t", S("true")}, {"d", N}, {"k", S("a\xC3\xA9")}},
        {{"id", I(4)}, {"n", N}, {"day", N}, {"tags", S("[{\"a\":{\"b\":1}}]")}, {"geo.lat", F(100)}, {"t", S("")},
         {"d", Day(kJan5 + 86400)}, {"k", S("")}}}});
  // The day serial 45296 is 2024-01-05, since 25569 is 1970-01-01 and 19727 days lie between them;
  // the half in 45296.5 is twelve hours. The sheet has no row 4, and row 5 follows as the third
  // record without a gap. D3 is a boolean cell without a value and reads as false, whereas the
  // absent D5 is null. The number 2.5 turns into text because its column also holds texts.
  fixtures.push_back(
      {"Excel",
       excel(workbook({{"Data",
                        row(1, inl("A1", "id") + inl("B1", "amount") + inl("C1", "day") + inl("D1", "flag") +
                                   inl("E1", "mixed")) +
                            row(2, num("A2", "1") + num("B2", "3") + num("C2", "45296", 1) +
                                       "<c r=\"D2\" t=\"b\"><v>1</v></c>" + num("E2", "2.5")) +
                            row(3, num("A3", "2") + num("B3", "0.25") + num("C3", "45296.5", 3) +
                                       "<c r=\"D3\" t=\"b\"/>" + inl("E3", "x")) +
                            row(5, num("A5", "3") + "<c r=\"E5\" t=\"str\"><v>y</v></c>"),
                        "", ""}})),
       {"id:integer", "amount:decimal", "day:datetime", "flag:boolean", "mixed:string"},
       {{{"id", I(1)}, {"amount", F(3)}, {"day", Wall(kJan5)}, {"flag", B(true)},
         {"mixed", S("2.5")}},
        {{"id", I(2)}, {"amount", F(0.25)}, {"day", Wall(kJan5 + 12 * 3600)}, {"flag", B(false)},
         {"mixed", S("x")}},
        {{"id", I(3)}, {"amount", N}, {"day", N}, {"flag", N}, {"mixed", S("y")}}}});
  // The two tag elements of the first order join into "1 | 2". The id x makes the attribute column
  // a string, so 1 and 2 are expected as texts. Empty elements are null whichever way they are
  // written, but the spaces around b are kept.
  fixtures.push_back(
      {"XML",
       xml("<orders><order id='1'><n>7</n><day>2024-01-05</day><note>a</note><tag>1</tag><tag>2</tag></order>"
           "<order id='2'><n>2.5</n><day>2024-01-05T10:00:00Z</day><note/></order>"
           "<order id='x'><n></n><day/><note>  b </note></order></orders>",
           "/orders/order"),
       {"@id:string", "n:decimal", "day:datetime", "note:string", "tag:string"},
       {{{"@id", S("1")}, {"n", F(7)}, {"day", Wall(kJan5)}, {"note", S("a")}, {"tag", S("1 | 2")}},
        {{"@id", S("2")}, {"n", F(2.5)}, {"day", At(kJan5 + 10 * 3600)}, {"note", N}, {"tag", N}},
        {{"@id", S("x")}, {"n", N}, {"day", N}, {"note", S("  b ")}, {"tag", N}}}});

  for (const auto& f : fixtures) {
    // A failed assertion leaves the test, so the table below is never taken from a failed parse.
    // The message reads error() only when the check fails, which is when there is an error.
    ASSERT_TRUE(f.table.has_value()) << f.name << ": " << f.table.error().message();
    const cf::Table& t = *f.table;
    std::vector<std::string> kinds;
    for (const auto& c : t.columns) kinds.push_back(c.name + ":" + c.kind);
    // Compares the order of the columns along with their names and kinds.
    EXPECT_EQ(kinds, f.kinds) << f.name;
    // The row count has to match before the loop, which uses the expected row numbers to index the
    // table.
    ASSERT_EQ(t.RowCount(), f.rows.size()) << f.name;
    for (size_t r = 0; r < f.rows.size(); ++r) {
      const Row got = t.RowMap(r);
      // Equal sizes, together with the lookup of each expected name below, mean that an extra
      // column cannot slip through.
      ASSERT_EQ(got.size(), f.rows[r].size()) << f.name << " row " << r;
      for (const auto& [name, want] : f.rows[r]) {
        const int c = t.IndexOf(name);
        // Checked before the cast, since -1 would turn into a huge index.
        ASSERT_GE(c, 0) << f.name << " " << name;
        // The same cell is read in three ways, by At, through Row and from the map of RowMap, and
        // all three must give the expected value.
        EXPECT_TRUE(same(t.At(r, static_cast<size_t>(c)), want))
            << f.name << " row " << r << " " << name << ": " << cf::PlainText(t.At(r, static_cast<size_t>(c)))
            << " (type " << t.At(r, static_cast<size_t>(c)).index() << ") for " << cf::PlainText(want);
        EXPECT_TRUE(same(t.Row(r)[static_cast<size_t>(c)], want)) << f.name << " row " << r << " " << name;
        EXPECT_TRUE(same(got.at(name), want)) << f.name << " row " << r << " " << name;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::provider::document
