// Dates through the whole report preview: a SQLite file holding every form SQLite users store,
// a report filtered by two date parameters, and a DuckDB report grouped by the year.
#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jrxml/runtime_fixture.h"
#include "model/bands.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "platform/sqldb/sqldb.h"
#include "preview/engine.h"
#include "provider/duckdb/jdbc/provider.h"
#include "sqldialect/dialect.h"

namespace orvane::preview {
namespace {

namespace sqldb = platform::sqldb;
using testfiles::TempDir;

// Mode rwc lets SQLite create the file when it is missing, and the script may hold several
// statements. An ASSERT here leaves only this helper, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE; without it a test would go on with a database that lacks its tables.
void MakeSQLite(const std::string& path, const std::string& script) {
  auto db = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
  ASSERT_TRUE(db) << db.error().message();
  ASSERT_TRUE((*db)->Exec(sqldb::Context::Background(), script));
  (*db)->Close();
}

// Each test builds a model with Lines, sends it through Render, which gives back the PDF's text,
// and compares the printed lines with a fixed or queried list. Rows that must be told apart from
// other text start with "#".
class PreviewDates : public jrxml::RuntimeFixture {
 protected:
  // A report of one line per row: a text field per expression, each with its pattern.
  static model::Report Lines(std::string sql, std::vector<model::Field> fields,
                             const std::vector<std::pair<std::string, std::string>>& columns) {
    model::Report r = model::NewReport("Dates");
    // A band without height prints nothing, so the text holds the detail lines alone, plus any
    // band a test opens again, as the year test does with its group header.
    for (auto& b : r.bands) b.height = 0;
    r.query.mode = std::string(model::QueryModeSQL);
    r.query.manualSql = std::move(sql);
    r.fields = std::move(fields);
    model::Band& detail = *model::BandByType(r, model::BandDetail);
    detail.height = 14;
    double x = 0;
    // Boxes are 130 wide and start every 135 units: four columns begin at 0, 135, 270 and 405. The
    // gap of 5 keeps neighbouring values apart in the extracted text.
    for (const auto& [expression, pattern] : columns) {
      model::Element e = model::NewElement(model::ElementField, detail.id, x, 0);
      e.bounds = model::Rect{x, 0, 130, 14};
      e.expression = expression;
      e.pattern = pattern;
      e.font = model::Font{"", 7, false, false, false};
      model::AddElement(r, std::move(e));
      x += 135;
    }
    return r;
  }

  // The declared column type goes through the SQLite dialect's own class mapping, and the model's
  // data type is derived from that class. A change to the mapping therefore shows up in these
  // tests instead of being hidden by a class written here.
  static model::Field SQLiteField(std::string name, std::string declared) {
    std::string cls = sqldialect::ForProvider("sqlite").MapJavaClass(declared, declared);
    return model::Field{"", std::move(name), cls, model::DataTypeFromJavaClass(cls), ""};
  }

  // Prepares the report with the parameters, renders it, saves the PDF beside the test's files and
  // returns what pdftotext reads from it. It uses EXPECT with an early return because ASSERT
  // cannot leave a function that returns a value; a failure gives an empty text, which then fails
  // the caller's comparison too. The engine gets no logs folder, so no WMS log is written.
  std::string Render(const model::Report& r, const ConnectionConfig& conn,
                     std::map<std::string, ParamValue> parameters = {}) {
    auto prepared = PreparePreviewData(&r, &conn, parameters, nullptr);
    EXPECT_TRUE(prepared) << (prepared ? "" : prepared.error().message());
    if (!prepared) return {};
    auto engine = Engine::Make(*runtime_, "");
    EXPECT_TRUE(engine);
    if (!engine) return {};
    Result res = (*engine)->Render(&*prepared->report,
                                   Options{.parameters = std::move(parameters), .connection = conn});
    EXPECT_TRUE(res.ok) << res.JSON().substr(0, 3000);
    if (!res.ok) return {};
    EXPECT_TRUE(fs::WriteFileAtomic(Path("out.pdf"), res.pdf));
    return Tool("pdftotext", {"-layout", Path("out.pdf"), "-"});
  }
};

// DATE, DATETIME and TIMESTAMP columns in each stored form print their dates; a text that is no
// date prints as nothing; a date column that is not on the layout (due) stops nothing.
TEST_F(PreviewDates, SQLiteDatesInEveryFormPrint) {
  std::string path = Path("inspections.db");
  ASSERT_NO_FATAL_FAILURE(MakeSQLite(path, R"sql(
CREATE TABLE inspections (id INTEGER, inspected_on DATE, logged DATETIME, stamp TIMESTAMP, due TIME);
INSERT INTO inspections VALUES
  (1, '2025-03-14', '2025-03-14 10:05', '2025-03-14T10:05:09.250Z', '10:30'),
  (2, 1741910400, 1741948509250, 2460748.5, '08:00:00'),
  (3, 'not yet', '2025-03-14T10:05:09', '2025-03-14 12:05:09+02:00', 'later'),
  (4, 2460748.75, '2025-03-14 10:05:09.5', 1741948509, NULL);
)sql"));
  model::Report r = Lines(
      "SELECT * FROM inspections ORDER BY id",
      {SQLiteField("id", "INTEGER"), SQLiteField("inspected_on", "DATE"),
       SQLiteField("logged", "DATETIME"), SQLiteField("stamp", "TIMESTAMP"), SQLiteField("due", "TIME")},
      {{"\"#\" + $F{id}", ""},
       {"$F{inspected_on}", "yyyy-MM-dd HH:mm"},
       {"$F{logged}", "yyyy-MM-dd HH:mm:ss"},
       {"$F{stamp}", "yyyy-MM-dd HH:mm:ss.SSS"}});
  r.dataSource.provider = "sqlite";
  std::string text = Render(r, ConnectionConfig{.provider = "sqlite", .database = path});
  std::vector<std::string> lines;
  for (const auto& line : strings::Split(text, "\n")) {
    std::string t = strings::TrimSpace(line);
    if (strings::HasPrefix(t, "#")) {
      std::vector<std::string> cells;
      // Layout mode fills the space between columns with runs of blanks, while a date and its time
      // have a single one. Splitting at two blanks keeps "2025-03-14 10:05" in one cell; the empty
      // pieces of longer runs are dropped.
      for (const auto& cell : strings::Split(t, "  ")) {
        if (!strings::TrimSpace(cell).empty()) cells.push_back(strings::TrimSpace(cell));
      }
      lines.push_back(strings::Join(cells, " | "));
    }
  }
  // Numbers are told apart by size: 1741910400 is seconds since 1970 (midnight), 1741948509250 is
  // milliseconds (10:35:09.250, cut by the pattern), and 2460748.5 is a Julian day, which starts
  // at noon, so .5 is midnight and .75 is 06:00. The text 12:05:09+02:00 prints as 10:05:09, its
  // UTC time. Row 3 has one cell fewer because "not yet" prints as nothing.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "#1 | 2025-03-14 00:00 | 2025-03-14 10:05:00 | 2025-03-14 10:05:09.250",
                       "#2 | 2025-03-14 00:00 | 2025-03-14 10:35:09 | 2025-03-14 00:00:00.000",
                       "#3 | 2025-03-14 10:05:09 | 2025-03-14 10:05:09.000",
                       "#4 | 2025-03-14 06:00 | 2025-03-14 10:05:09 | 2025-03-14 10:35:09.000",
                   }))
      << text;
}

// A report filtered by two date parameters over ISO text dates prints the rows sqlite3 keeps for
// the same query with the dates written as SQLite writes them.
TEST_F(PreviewDates, SQLiteDateParametersKeepTheRowsSqlite3Keeps) {
  std::string path = Path("orders.db");
  ASSERT_NO_FATAL_FAILURE(MakeSQLite(path, R"sql(
CREATE TABLE orders (id INTEGER, order_date DATE);
INSERT INTO orders VALUES (1, '2024-12-31'), (2, '2025-01-01'), (3, '2025-01-15 09:00'),
  (4, '2025-01-31'), (5, '2025-01-31 10:00'), (6, '2025-02-01'), (7, '2025-01-20T08:00:00');
)sql"));
  // SQLite compares these dates as text, and a shorter text sorts before a longer one that begins
  // with it. The first case keeps 2, 3, 4 and 7: '2025-01-31 10:00' sorts after '2025-01-31'. The
  // second keeps 4, 5 and 7: '2025-01-15 09:00' sorts before '2025-01-15 09:00:00' and drops out,
  // while '2025-01-31 10:00' sorts before the upper bound and stays.
  struct Case {
    std::string where, type, from, to, literalFrom, literalTo;
  } cases[] = {
      {"order_date BETWEEN $P{From} AND $P{To}", "Date", "2025-01-01", "2025-01-31", "2025-01-01",
       "2025-01-31"},
      {"order_date >= $P{From} AND order_date < $P{To}", "DateTime", "2025-01-15T09:00",
       "2025-01-31T10:00", "2025-01-15 09:00:00", "2025-01-31 10:00:00"},
  };
  auto lite = sqldb::DB::Open("sqlite", {{"path", path}, {"mode", "ro"}});
  ASSERT_TRUE(lite) << lite.error().message();
  for (const auto& c : cases) {
    std::string literal = c.where;
    // The counts 8 and 6 are the lengths of "$P{From}" and "$P{To}", so each whole placeholder
    // gives way to a quoted literal.
    literal.replace(literal.find("$P{From}"), 8, "'" + c.literalFrom + "'");
    literal.replace(literal.find("$P{To}"), 6, "'" + c.literalTo + "'");
    auto rows = (*lite)->Query(sqldb::Context::Background(),
                               "SELECT id FROM orders WHERE " + literal + " ORDER BY id");
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::string> want;
    while (true) {
      auto more = rows->Next();
      ASSERT_TRUE(more);
      if (!*more) break;
      want.push_back("#" + std::to_string(std::get<int64_t>(rows->Values()[0])));
    }
    // Two empty lists would compare equal, so the expected rows must exist before the report is
    // checked against them.
    ASSERT_FALSE(want.empty());

    model::Report r = Lines("SELECT id FROM orders WHERE " + c.where + " ORDER BY id",
                            {SQLiteField("id", "INTEGER")}, {{"\"#\" + $F{id}", ""}});
    r.dataSource.provider = "sqlite";
    for (const char* name : {"From", "To"}) {
      model::Parameter p;
      p.name = name;
      p.type = c.type;
      r.parameters.push_back(p);
    }
    std::string text = Render(r, ConnectionConfig{.provider = "sqlite", .database = path},
                              {{"From", {c.type, c.from}}, {"To", {c.type, c.to}}});
    std::vector<std::string> got;
    for (const auto& line : strings::Split(text, "\n")) {
      std::string t = strings::TrimSpace(line);
      if (strings::HasPrefix(t, "#")) got.push_back(t);
    }
    EXPECT_EQ(got, want) << c.where;
  }
}

// A DuckDB report grouped by the catalogue's Date.Year() prints each year once, with the days of
// the year under it in their pattern.
TEST_F(PreviewDates, DuckDBReportGroupedByYear) {
  std::string db = Path("sales.duckdb");
  std::string maker = Path("MakeSales.java");
  ASSERT_TRUE(fs::WriteFileAtomic(maker, R"JAVA(import java.sql.*;
public class MakeSales {
  public static void main(String[] a) throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0]); Statement s = c.createStatement()) {
      s.execute("CREATE TABLE sales (day DATE, amount INTEGER)");
      s.execute("INSERT INTO sales VALUES ('2023-11-05', 1), ('2023-12-31', 2), ('2024-02-29', 3)");
    }
  }
})JAVA"));
  // Java runs the source file directly, with the runtime's class path supplying the DuckDB driver;
  // the database path arrives as a[0]. The file must exist before the fields are read from the
  // query below.
  auto made = process::Run(process::Command{
      .path = runtime_->JavaBin, .args = {"-cp", jasper::Classpath(*runtime_), maker, db},
      .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
  ConnectionConfig duck{.id = "d", .provider = "duckdb", .database = db};
  const std::string sql = "SELECT day, amount FROM sales ORDER BY day";
  auto fields = provider::duckdb::FieldsFromSQL(sql, {}, duck);
  ASSERT_TRUE(fields) << fields.error().message();

  model::Report r = Lines(sql, *fields, {{"$F{day}", "dd.MM.yyyy"}});
  r.dataSource.provider = "duckdb";
  std::string year;
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/frontend/src/logic/expressions/catalogue.json");
  const nlohmann::json catalogue = nlohmann::json::parse(in);
  // The expression comes from the catalogue the frontend uses, so the test covers the text a user
  // would insert. If the entry is absent, year stays empty and the check for "${value}" fails.
  for (const auto& entry : catalogue["sets"]["java"]) {
    if (entry["id"] == "date.year") year = entry["insert"];
  }
  ASSERT_TRUE(strings::Contains(year, "${value}")) << year;
  year = strings::ReplaceAll(year, "${value}", "$F{day}");
  model::Group& g = model::AddGroup(r, "Year", year, "");
  model::Band* header = nullptr;
  // The header is looked up after AddGroup, by the id stored in the group, and given a height so
  // that it prints.
  for (auto& b : r.bands) {
    if (b.id == g.headerBandId) header = &b;
  }
  ASSERT_NE(header, nullptr);
  header->height = 14;
  model::Element e = model::NewElement(model::ElementField, header->id, 0, 0);
  e.bounds = model::Rect{0, 0, 200, 14};
  e.expression = "\"Year \" + " + year;
  model::AddElement(r, std::move(e));

  std::string text = Render(r, duck);
  std::vector<std::string> lines;
  for (const auto& line : strings::Split(text, "\n")) {
    if (std::string t = strings::TrimSpace(line); !t.empty()) lines.push_back(t);
  }
  // A group starts anew whenever its expression changes from one row to the next, so the query's
  // ORDER BY day is what makes each year appear once. All lines that are not blank are compared,
  // so stray output fails the test as well.
  EXPECT_EQ(lines, (std::vector<std::string>{"Year 2023", "05.11.2023", "31.12.2023", "Year 2024",
                                             "29.02.2024"}))
      << text;
}

}  // namespace
}  // namespace orvane::preview
