#include "provider/sqlite/dates.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/test_files.h"
#include "model/preview_params.h"
#include "provider/relational/preview.h"
#include "provider/sqlite/sqlite.h"
#include "provider/sqlite/testdb.h"

namespace orvane::provider::sqlite {
namespace {

namespace sq = platform::sqldb;
using namespace std::chrono_literals;

std::string Stamp(const std::optional<sq::DateTime>& t) {
  if (!t) return "NULL";
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}.{:03d}", t->year, t->month, t->day,
                     t->hour, t->minute, t->second, t->nanosecond / 1000000);
}

// One column of text answers from libsqlite3 itself.
std::vector<std::string> Answers(sq::DB& db, const std::string& sql, const std::vector<sq::Value>& args) {
  auto rows = db.Query(sq::Context::Background().WithTimeout(10s), sql, args);
  EXPECT_TRUE(rows) << sql << ": " << (rows ? "" : rows.error().message());
  std::vector<std::string> out;
  if (!rows) return out;
  while (true) {
    auto more = rows->Next();
    EXPECT_TRUE(more) << sql;
    if (!more || !*more) break;
    const sq::Value& v = rows->Values()[0];
    if (auto* s = std::get_if<std::string>(&v)) {
      out.push_back(*s);
    } else if (auto* i = std::get_if<int64_t>(&v)) {
      out.push_back(std::to_string(*i));
    } else {
      out.push_back("NULL");
    }
  }
  return out;
}

// Every form is read as SQLite's own strftime(..., 'auto') reads it; milliseconds, which SQLite
// has no modifier for, as the same instant in Unix seconds.
TEST(SQLiteDates, ReadAsSQLiteReadsThem) {
  auto db = sq::DB::Open("sqlite", {{"path", ":memory:"}, {"mode", "rwc"}});
  ASSERT_TRUE(db) << db.error().message();
  const std::vector<sq::Value> values = {
      std::string("2025-03-14"),
      std::string("2025-03-14 10:05"),
      std::string("2025-03-14 10:05:09"),
      std::string("2025-03-14T10:05:09"),
      std::string("2025-03-14T10:05:09.25"),
      std::string("2025-03-14 10:05:09.123456"),
      std::string("2025-03-14T23:30:00Z"),
      std::string("2025-03-14T01:30:00+02:00"),
      std::string("2025-03-14 10:05:09 -05:30"),
      std::string("2025-03-14T"),
      std::string("2460748.5"),
      std::string("14/03/2025"),
      std::string("2025-3-14"),
      std::string("2025-03-14 25:00"),
      std::string("2025-03-14 10:05 +2"),
      std::string("soon"),
      std::string(""),
      int64_t{1741910400},
      int64_t{-86400},
      int64_t{2460748},
      2460748.75,
      1741910400.5,
      1e20,
      sq::Value{},
  };
  for (const auto& v : values) {
    auto want = Answers(**db, "SELECT strftime('%Y-%m-%d %H:%M:%f', ?, 'auto')", {v});
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(Stamp(ReadDate(v)), want[0]) << relational::CellText(v, relational::DateCells::kDateTime);
  }
  for (int64_t ms : {int64_t{1741948509250}, int64_t{253402300799000}}) {
    auto want = Answers(**db, "SELECT strftime('%Y-%m-%d %H:%M:%f', ? / 1000.0, 'unixepoch')", {ms});
    EXPECT_EQ(Stamp(ReadDate(ms)), want.at(0)) << ms;
  }
  // SQLite prints February 30 as it stands but counts it as March 2; it is no date.
  EXPECT_FALSE(ReadDate(std::string("2025-02-30")));
  // A time of day alone is dated as SQLite dates it.
  EXPECT_EQ(Stamp(ReadDate(std::string("10:30"))),
            Answers(**db, "SELECT strftime('%Y-%m-%d %H:%M:%f', '10:30')", {}).at(0));
}

const char* kInspections = R"sql(
CREATE TABLE inspections (id INTEGER, inspected_on DATE, logged DATETIME, stamp TIMESTAMP,
  due TIME, code TEXT);
INSERT INTO inspections VALUES
  (1, '2025-03-14', '2025-03-14 10:05:09', '2025-03-14T10:05:09.250Z', '10:30', '2025-03-14'),
  (2, 1741910400, 1741948509250, 2460748.5, '08:00:00', 'A-1'),
  (3, 'not yet', NULL, '2025-03-14T12:05:09+02:00', NULL, NULL);
)sql";

// Data Preview shows a declared date column's dates in one form whatever form they are stored
// in; a text that is no date, a time of day and a text column stay as they are. Field
// discovery makes the three date columns date fields.
TEST(SQLiteDates, PreviewAndFieldsReadDeclaredDates) {
  testfiles::TempDir dir;
  std::string path = dir / "inspections.db";
  testdb::Make(path, kInspections);
  Provider p;
  auto result = p.PreviewQuery(testdb::Conn(path), "SELECT * FROM inspections ORDER BY id", {}, 10);
  ASSERT_TRUE(result && *result) << (result ? "" : result.error().message());
  const std::vector<std::vector<std::string>> want = {
      {"1", "2025-03-14", "2025-03-14 10:05:09", "2025-03-14 10:05:09", "10:30", "2025-03-14"},
      {"2", "2025-03-14", "2025-03-14 10:35:09", "2025-03-14", "08:00:00", "A-1"},
      {"3", "not yet", "", "2025-03-14 10:05:09", "", ""},
  };
  EXPECT_EQ((*result)->rows, want);

  auto fields = FieldsFromSQL("SELECT * FROM inspections", {}, testdb::Conn(path));
  ASSERT_TRUE(fields) << fields.error().message();
  std::vector<std::string> classes;
  for (const auto& f : *fields) classes.push_back(f.class_);
  EXPECT_EQ(classes, (std::vector<std::string>{"java.lang.Long", "java.util.Date", "java.util.Date",
                                                "java.util.Date", "java.util.Date", "java.lang.String"}));
}

// Date and Date & Time parameters keep the rows sqlite3 keeps for the same query written with
// the texts SQLite writes, in the query preview and in field discovery's sampling alike.
TEST(SQLiteDates, DateParametersKeepTheRowsSqlite3Keeps) {
  testfiles::TempDir dir;
  std::string path = dir / "orders.db";
  testdb::Make(path, R"sql(
CREATE TABLE orders (id INTEGER, order_date DATE);
INSERT INTO orders VALUES (1, '2024-12-31'), (2, '2025-01-01'), (3, '2025-01-15 09:00'),
  (4, '2025-01-31'), (5, '2025-01-31 10:00'), (6, '2025-02-01'), (7, '2025-01-20T08:00:00');
)sql");
  auto lite = sq::DB::Open("sqlite", {{"path", path}, {"mode", "ro"}});
  ASSERT_TRUE(lite) << lite.error().message();
  auto param = [](std::string name, std::string type) {
    model::Parameter p;
    p.name = std::move(name);
    p.type = std::move(type);
    return p;
  };
  struct Case {
    std::string where;       // with $P{From} and $P{To}
    std::string type;        // of both parameters
    std::string from, to;    // as the prompt sends them
    std::string literalFrom, literalTo;  // as a SQLite user writes them
  } cases[] = {
      {"order_date BETWEEN $P{From} AND $P{To}", "Date", "2025-01-01", "2025-01-31", "2025-01-01",
       "2025-01-31"},
      {"order_date >= $P{From} AND order_date < $P{To}", "Date", "2025-01-01", "2025-02-01",
       "2025-01-01", "2025-02-01"},
      {"order_date BETWEEN $P{From} AND $P{To}", "DateTime", "2025-01-15T09:00", "2025-01-31T09:00",
       "2025-01-15 09:00:00", "2025-01-31 09:00:00"},
      {"date(order_date) BETWEEN $P{From} AND $P{To}", "Date", "2025-01-01 00:00", "2025-01-31",
       "2025-01-01", "2025-01-31"},
  };
  Provider p;
  for (const auto& c : cases) {
    std::vector<model::Parameter> params = {param("From", c.type), param("To", c.type)};
    model::PreviewValues values = model::CoercePreviewParams(
        "sqlite", params, {{"From", c.from}, {"To", c.to}});
    ParamValues bound;
    for (const auto& [name, v] : values) bound[name] = model::PreviewValueJSON(v);
    std::string sql = "SELECT id FROM orders WHERE " + c.where + " ORDER BY id";
    auto result = p.PreviewQuery(testdb::Conn(path), sql, bound, 100);
    ASSERT_TRUE(result && *result) << (result ? "" : result.error().message());
    std::vector<std::string> got;
    for (const auto& row : (*result)->rows) got.push_back(row.at(0));

    std::string literal = c.where;
    literal.replace(literal.find("$P{From}"), 8, "'" + c.literalFrom + "'");
    literal.replace(literal.find("$P{To}"), 6, "'" + c.literalTo + "'");
    auto want = Answers(**lite, "SELECT id FROM orders WHERE " + literal + " ORDER BY id", {});
    EXPECT_FALSE(want.empty()) << literal;
    EXPECT_EQ(got, want) << c.where << " " << c.type;
  }

  // Discovery samples an undeclared column over the rows the same values keep: here only
  // '2025-01-31 10:00', which the prompt's "T" form would miss.
  std::vector<model::Parameter> params = {param("From", "DateTime"), param("To", "DateTime")};
  auto fields = DiscoverSQLFields(
      "SELECT date(order_date) AS day FROM orders WHERE order_date BETWEEN $P{From} AND $P{To}",
      ExpressionSampleParams(params, {{"From", "2025-01-31T09:30"}, {"To", "2025-01-31T10:00"}}),
      testdb::Conn(path));
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 1u);
  EXPECT_EQ(fields->at(0).evidence, kSampledValues);
}

}  // namespace
}  // namespace orvane::provider::sqlite
