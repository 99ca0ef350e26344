// What the report runtime prints is what the data says: totals over money added as the Total
// dialog adds them print the database's figures on every kind of source, and the wizard's
// columns print as their columns read, whole; themes and styles leave every text readable.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/app.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "model/styles.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "reportbuilder/spec.h"

namespace orvane::app {
namespace {

using printed::Exec;
using printed::PrintedText;
using printed::RuntimeReady;

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// The price stays text, so each writer splices the same digits into SQL, CSV, JSON, XML or the
// workbook and the test adds no rounding of its own. Both pointers are to string literals, so a
// Sale can be copied freely.
struct Sale {
  const char* country;
  const char* price;
};

// Sums of these in binary fractions print noise (38 x 0.99 is 37.6199999999999); Uruguay's
// average, 0.00125, is rounded half up.
std::vector<Sale> Sales() {
  // The parentheses matter: they ask for 38 copies of one sale.
  std::vector<Sale> out(38, Sale{"Chile", "0.99"});
  // Four amounts that add up to 66902.33. Their average, 16725.5825, needs four decimals, so an
  // average printed at the two decimals of the money would be caught.
  for (const char* p : {"12345.67", "0.01", "20000.10", "34556.55"}) out.push_back({"Peru", p});
  // Seven zeros and one cent make eight rows: the sum is 0.01 and the average 0.01 / 8 = 0.00125,
  // printed as 0.0013. Rounding half to even would give 0.0012.
  for (int i = 0; i < 7; ++i) out.push_back({"Uruguay", "0.00"});
  out.push_back({"Uruguay", "0.01"});
  return out;
}

// Sum, Count and Average of each country, then of the report, as PostgreSQL computes them
// (ROUND(AVG(price), 4) for the averages).
const std::vector<std::string> kFigures = {
    "37.62",    "38", "0.99",       "66902.33", "4",  "16725.5825",
    "0.01",     "8",  "0.0013",     "66939.96", "50", "1338.7992"};

// Joins the sales into the tuples of an INSERT, as in ('Chile', 0.99),('Peru', 12345.67). Nothing
// is escaped, so a country must not hold an apostrophe. Prices go unquoted, as numeric literals.
std::string SqlValues() {
  std::string values;
  for (const Sale& s : Sales()) {
    values += std::string(values.empty() ? "" : ",") + "('" + s.country + "', " + s.price + ")";
  }
  return values;
}

// A minimal workbook with one sheet of the sales.
void WriteWorkbook(const std::string& path) {
  // Texts are written inline in their cells (inlineStr), so the workbook needs no shared strings
  // part. A price cell has no type attribute, which makes it a number.
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>country</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>price</t></is></c></row>)";
  // Row 1 is the heading, so the 50 sales fill rows 2 to 51. The argument r++ is evaluated once
  // per call, and {0} repeats that one value in the row and in both cell references.
  int r = 2;
  for (const Sale& s : Sales()) {
    rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>{1}</t></is></c>)"
                        R"(<c r="B{0}"><v>{2}</v></c></row>)",
                        r++, s.country, s.price);
  }
  // With -c, Python puts the arguments after the script in sys.argv from index 1: the path first,
  // then the rows. The rows fit on a command line because 50 of them take only a few kilobytes.
  const std::string script = R"(import zipfile, sys
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
z.writestr("xl/workbook.xml", '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="sales" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
z.writestr("xl/worksheets/sheet1.xml", '<worksheet><sheetData>' + sys.argv[2] + '</sheetData></worksheet>')
z.close())";
  auto made = process::Run(process::Command{.path = "python3", .args = {"-c", script, path, rows}});
  // An ASSERT returns from this function alone, and needs it to return void; the calling test goes
  // on. The message is the program's error output if it ran, otherwise the reason it could not be
  // started.
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

// A DuckDB database file written with the runtime's own driver.
void WriteDuckDB(const std::string& dir) {
  // In fmt's format string {{ and }} print single braces, and the lone {} takes the rows. The raw
  // string needs the JAVA delimiter because the SQL inside it contains )" and would end a plain
  // one.
  const std::string maker = fmt::format(R"JAVA(import java.sql.*;
public class MakeSales {{
  public static void main(String[] a) throws Exception {{
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0]);
         Statement s = c.createStatement()) {{
      s.execute("CREATE TABLE sales (country VARCHAR, price DECIMAL(10,2))");
      s.execute("INSERT INTO sales VALUES {}");
    }}
  }}
}}
)JAVA",
                                        SqlValues());
  ASSERT_TRUE(fs::WriteFileAtomic(dir + "/MakeSales.java", maker));
  auto runtime = jasper::FindRuntime();
  ASSERT_TRUE(runtime);
  // Given a .java file, java compiles it in memory and runs it, so no separate compile step or
  // class file is needed. What follows the file name goes to main, here the database path as a[0].
  auto made = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-cp", jasper::Classpath(*runtime), dir + "/MakeSales.java", dir + "/sales.duckdb"},
      .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

// The same 50 sales go into five files and a SQLite database, and into PostgreSQL and MariaDB
// tables where those servers are set up. For each source the test builds a report from nothing
// through the app's own calls, previews it and compares the text of the PDF with one list of
// figures.
TEST(PrintedFigures, TotalsAddedAsTheTotalDialogAddsThemPrintTheDatabasesFigures) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // Declared before the app, so it is destroyed after it: locals go in reverse order, and the
  // app's connections point at files in this directory.
  TempHome home;
  const std::string dir = home.dir.path();
  // json starts empty, which is how the loop knows its first item and leaves out the comma. The
  // enclosing object and array are put around the items when the file is written.
  std::string csv = "country,price\n", json, xml = "<sales>";
  for (const Sale& s : Sales()) {
    csv += fmt::format("{},{}\n", s.country, s.price);
    json += fmt::format("{}{{\"country\": \"{}\", \"price\": {}}}", json.empty() ? "" : ",",
                        s.country, s.price);
    xml += fmt::format("<sale><country>{}</country><price>{}</price></sale>", s.country, s.price);
  }
  testfiles::WriteFile(home.dir / "sales.csv", csv);
  testfiles::WriteFile(home.dir / "sales.json", "{\"sales\": [" + json + "]}");
  testfiles::WriteFile(home.dir / "sales.xml", xml + "</sales>");
  WriteWorkbook(dir + "/sales.xlsx");
  WriteDuckDB(dir);
  // SQLite does not store decimals: despite NUMERIC(10,2), 0.99 is kept as a binary floating-point
  // number. This source therefore brings the very noise the printed sums must not show.
  const std::string table = "CREATE TABLE sales (country TEXT, price NUMERIC(10,2)); "
                            "INSERT INTO sales VALUES " + SqlValues();
  // Mode rwc lets SQLite create the file, which does not exist yet.
  auto made = Exec({{"path", dir + "/sales.sqlite"}, {"mode", "rwc"}}, "sqlite", table);
  ASSERT_TRUE(made) << made.error().message();

  // A source read by a SQL text, or (schema and table) by the query builder's visual query.
  struct Source {
    std::string name;
    provider::ConnectionConfig config;
    std::string sql;
    // Both stay empty for a source read by a SQL text. The loop below tests table to choose
    // between the two query modes.
    std::string schema, table;
  };
  // These queries sort by country because a JasperReports group ends whenever its value changes:
  // rows of one country that did not arrive together would print as several groups, each with its
  // own totals.
  std::vector<Source> sources = {
      {"SQLite", {.provider = "sqlite", .database = dir + "/sales.sqlite"},
       "SELECT country, price FROM sales ORDER BY country"},
      {"CSV", {.provider = "csv", .database = dir + "/sales.csv"},
       "SELECT country, price FROM \"data\".\"sales\" ORDER BY country"},
      {"JSON",
       {.provider = "json", .database = dir + "/sales.json", .options = {{"collection", "sales"}}},
       "SELECT country, price FROM sales ORDER BY country"},
      {"XML", {.provider = "xml", .database = dir + "/sales.xml"},
       "SELECT country, price FROM \"data\".\"/sales/sale\" ORDER BY country"},
      {"Excel", {.provider = "excel", .database = dir + "/sales.xlsx"},
       "SELECT country, price FROM \"data\".\"sales\" ORDER BY country"},
      {"DuckDB", {.provider = "duckdb", .database = dir + "/sales.duckdb"},
       "SELECT country, price FROM sales ORDER BY country"},
  };
  // A server's database outlives the test run, so the table of an earlier run is dropped first.
  // The same statements serve PostgreSQL and MariaDB.
  const std::string serverTable = "DROP TABLE IF EXISTS printed_sales; "
                                  "CREATE TABLE printed_sales (country VARCHAR(20), price "
                                  "NUMERIC(10,2)); INSERT INTO printed_sales VALUES " + SqlValues();
  // Without the server the source is left out on a developer's machine, but counts as a failure in
  // CI. ADD_FAILURE does not end the test, so the other sources are still checked.
  if (auto pg = te::Find("ORVANE_TEST_PG")) {
    auto filled = Exec(te::PostgresParams(*pg), "postgres", serverTable);
    ASSERT_TRUE(filled) << filled.error().message();
    // The SQL text is empty here and the table is named, which sends this source through the
    // visual query. The port is text in the server's settings and a number in the connection.
    sources.push_back({"PostgreSQL",
                       {.provider = "postgis", .host = pg->host, .port = std::stoll(pg->port),
                        .database = pg->database, .username = pg->user, .password = pg->password,
                        .sslMode = "disable"},
                       "", "public", "printed_sales"});
  } else if (te::InCI()) {
    ADD_FAILURE() << "ORVANE_TEST_PG server not set up";
  }
  if (auto my = te::Find("ORVANE_TEST_MYSQL")) {
    auto filled = Exec(te::MySQLParams(*my), "mysql", serverTable);
    ASSERT_TRUE(filled) << filled.error().message();
    // MariaDB has no schemas below a database, so the database's name takes the schema's place.
    sources.push_back({"MariaDB",
                       {.provider = "mysql", .host = my->host, .port = std::stoll(my->port),
                        .database = my->database, .username = my->user, .password = my->password,
                        .sslMode = "disabled"},
                       "", my->database, "printed_sales"});
  } else if (te::InCI()) {
    ADD_FAILURE() << "ORVANE_TEST_MYSQL server not set up";
  }

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // A reference that is not const, since the connection's name is filled in on the source itself.
  // One app serves all the sources, and each pass starts a new report in it.
  for (Source& s : sources) {
    SCOPED_TRACE(s.name);
    s.config.name = "Sales " + s.name;
    auto saved = app->SaveConnection(s.config);
    ASSERT_TRUE(saved) << saved.error().message();
    model::Report r = app->NewReport("Sales").Decode();
    // The loop walks the elements of a copy, because RemoveElement takes them out of r and erasing
    // from a map while iterating over it invalidates the iterator. Binding the range to a member
    // of the temporary keeps the whole copy alive until the loop ends.
    for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
    // Decode gives a local copy, so an edit to r reaches the app only when the report is set
    // again.
    ASSERT_TRUE(app->SetReport(r));
    model::QueryDefinition q;
    q.connectionId = saved->id;
    if (s.table.empty()) {
      q.mode = "sql";
      q.manualSql = s.sql;
    } else {
      q.mode = "visual";
      q.tables = {{.id = "t", .schema = s.schema, .name = s.table}};
      // Country comes first and price second, in the order of the SQL texts, so that fields[1] is
      // the price for every source.
      q.select = {{.id = "c", .tableId = "t", .column = "country", .selected = true},
                  {.id = "p", .tableId = "t", .column = "price", .selected = true}};
    }
    auto queried = app->UpdateQuery(q);
    ASSERT_TRUE(queried) << queried.error().message();
    r = queried->Decode();
    // An ASSERT, since fields[1] is read next.
    ASSERT_EQ(r.fields.size(), 2u);
    // The scale has to be 2 for the text files as well, which declare no type for the column.
    EXPECT_EQ(r.fields[1].scale, 2) << r.fields[1].class_;

    auto grouped = app->AddGroup({.name = "country",
                                  .fieldName = "country",
                                  .sortOrder = "Ascending",
                                  .autoPopulate = true});
    ASSERT_TRUE(grouped) << grouped.error().message();
    // AddTotal names its group by this id. Totals over the whole report send an empty one.
    const std::string group = grouped->Decode().groups.front().id;
    // The order of the two loops follows kFigures: Sum, Count and Average for a group, then the
    // same three for the report. Three countries and the report give the 12 figures.
    for (const char* scope : {"Group", "Report"}) {
      for (const char* calc : {"Sum", "Count", "Average"}) {
        // As the dialog sends them: its default label and no pattern.
        const std::string label = std::string(calc) + "(price)";
        // One side is made a std::string because comparing two const char* would compare
        // addresses, not text.
        const std::string groupId = scope == std::string("Group") ? group : "";
        auto added = app->AddTotal({"price", calc, scope, groupId, label, "", ""});
        ASSERT_TRUE(added) << added.error().message();
      }
    }
    // And a crosstab's sums and averages of the same money, one row per country.
    r = app->GetReport().Decode();
    model::Band& summary = *model::BandByType(r, model::BandSummary);
    model::Element crosstab =
        model::NewElement(model::ElementCrosstab, summary.id, 0, summary.height);
    // The crosstab starts at the band's present height, below whatever the band holds, and only
    // then does the band grow: 100 for the crosstab and 10 to spare. A band 60 high puts it at y =
    // 60 and becomes 170 high. Growing first would leave a gap and push the crosstab past the
    // foot.
    crosstab.bounds = model::Rect{0, summary.height, 400, 100};
    summary.height += 110;
    crosstab.crosstabRowGroups = {
        model::CrosstabGroup{.name = "Country", .field = "country", .showTotal = true}};
    crosstab.crosstabShowRowTotals = true;
    crosstab.crosstabShowGrandTotal = true;
    crosstab.crosstabMeasures = {
        model::CrosstabMeasure{.name = "Total", .field = "price", .calculation = "sum"},
        model::CrosstabMeasure{.name = "Mean", .field = "price", .calculation = "average"}};
    crosstab.crosstabMeasuresLayout = "columns";
    crosstab.crosstabGrandTotalLabel = "All";
    // The element is moved into the report, so crosstab must not be used after this.
    model::AddElement(r, std::move(crosstab));
    ASSERT_TRUE(app->SetReport(r));

    preview::Result shown = app->PreviewReport({});
    // The message is cut to 2,000 characters to keep a failed preview's JSON from flooding the
    // log.
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string text = PrintedText(shown.PdfBytes());
    // A crosstab row reads country, sum, average. The space after the average makes the match
    // exact: "0.99 " is not found in "0.9900". The last row asks for no space, as the text may end
    // there.
    for (const char* row : {"Chile 37.62 0.99 ", "Peru 66902.33 16725.5825 ",
                            "Uruguay 0.01 0.0013 ", "All 66939.96 1338.7992"}) {
      EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
    }
    std::vector<std::string> printed;
    // A view into text, not a copy. FindAndConsume moves its start past each match, so the figures
    // are collected in the order they print. The crosstab's figures lack these labels and are not
    // picked up.
    re2::StringPiece in(text);
    std::string figure;
    while (RE2::FindAndConsume(&in, R"((?:Sum|Count|Average)\(price\) (\S+))", &figure)) {
      printed.push_back(figure);
    }
    // Comparing the whole lists catches a missing, extra or misplaced total as well as a wrong
    // figure.
    EXPECT_EQ(printed, kFigures) << text;
    // Every label prints whole.
    EXPECT_EQ(text.find("…"), std::string::npos) << text;
  }
  app->Shutdown();
}

// The wizard's grouped layout over a MariaDB table: money at its scale, days without a time, a
// date and time with it, a whole double without ".0", and a long name in a narrow column whole.
TEST(PrintedFigures, WizardColumnsAndPlainFieldsPrintAsTheDataReads) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // Both people live in Praha, so they form one group whose paid total is 768.60 + 12.00 = 780.60.
  // The character set is given so that the ř and the á of the long name are stored as they are.
  auto filled = Exec(te::MySQLParams(my), "mysql",
                     "DROP TABLE IF EXISTS printed_people; "
                     "CREATE TABLE printed_people (name VARCHAR(60), city VARCHAR(20), "
                     "paid DECIMAL(10,2), born DATE, seen DATETIME, visits DOUBLE, "
                     "notes VARCHAR(20), code VARCHAR(20)) CHARACTER SET utf8mb4; "
                     "INSERT INTO printed_people VALUES "
                     "('František Wichterlová', 'Praha', 768.60, '2024-04-01', "
                     "'2024-04-01 10:30:00', 835, 'n', 'c'), "
                     "('Ann Lee', 'Praha', 12.00, '2023-12-24', '2023-12-24 08:00:05', 2.5, "
                     "'n', 'c')");
  ASSERT_TRUE(filled) << filled.error().message();
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "People", .provider = "mysql", .host = my.host,
                                    .port = std::stoll(my.port), .database = my.database,
                                    .username = my.user, .password = my.password,
                                    .sslMode = "disabled"});
  ASSERT_TRUE(saved) << saved.error().message();
  reportbuilder::Spec spec;
  spec.name = "People";
  spec.connectionId = saved->id;
  spec.schema = my.database;
  spec.table = "printed_people";
  // Eight columns share the width of the page, which is what makes the name's column too narrow
  // for "František Wichterlová". The one-letter notes and code add nothing else to the check.
  spec.selectedFields = {"name", "city", "paid", "born", "seen", "visits", "notes", "code"};
  spec.layout = "grouped";
  spec.groupBy = "city";
  spec.groupTotals = true;
  auto built = app->BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = PrintedText(shown.PdfBytes());
  // The space in "835 " rules out "835.0" and "835.00".
  for (const char* printed : {"František Wichterlová", "768.60", "12.00", "2024-04-01 10:30:00",
                              "2023-12-24 08:00:05", "835 ", "2.5", "780.60"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in " << text;
  }
  // "12:00" would appear if a day printed with midnight on a twelve-hour clock; neither time in
  // the data contains it, and the amount 12.00 has a point instead. "768.6 " is the amount with
  // its last zero lost, and "…" a text cut short.
  for (const char* unprinted : {"12:00", "835.0", "768.6 ", "…"}) {
    EXPECT_EQ(text.find(unprinted), std::string::npos) << unprinted << " in " << text;
  }
  app->Shutdown();
}

// Invoice lines of a MariaDB view grouped by invoice, as the wizard's grouped layout prints
// them, with a calculated net and its Sum per invoice and over the report. The engine works
// variables out in declaration order, and a line that runs over the foot of a page is worked out
// again from its predecessor's values: a Sum declared before the net it adds up then adds the
// predecessor's net. Every invoice's Sum is the sum of its printed lines, and the report's the
// database's own SUM.
TEST(PrintedFigures, SumsOfACalculatedFieldAddUpItsPrintedLines) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // 2,000 lines on 240 invoices; every net is a whole number of cents. Some designations wrap,
  // so lines at the foot of a page overflow it and are filled again on the next, which is where
  // the engine works the variables out once more.
  const char* const designations[] = {
      "Vis inox", "Cheville nylon pour cloison creuse en plaque de platre lot de cent",
      "Joint", "Collier de serrage a vis sans fin pour tuyau souple de jardin et d arrosage"};
  std::string rows;
  for (int i = 0; i < 2000; ++i) {
    // The price b is v / 5 for v = 1 + i * 13 % 500, so 0.20 to 100.00 in steps of 0.20; c is 0.00
    // to 0.20 in steps of 0.05. As 0.20 x 0.05 is one cent, a * b * (1 - c) has no smaller part.
    // Line i = 1 is on FA-2026-0001 with a = 8, v = 14, b = 2.80 and c = 0.15: its net is 19.04.
    rows += fmt::format("{}({}, 'FA-2026-{:04d}', {}, {}.{:02d}, 0.{:02d}, '{}')", i ? "," : "",
                        i + 1, 1 + i * 240 / 2000, 1 + (i * 7) % 20, (1 + (i * 13) % 500) / 5,
                        (1 + (i * 13) % 500) % 5 * 20, (i * 3) % 5 * 5,
                        designations[(i * 5 + i / 7) % 4]);
  }
  // The view is dropped too, as CREATE VIEW fails if one is left from an earlier run. With 2,000
  // lines on 240 invoices, each invoice has eight or nine.
  auto filled = Exec(te::MySQLParams(my), "mysql",
                     "DROP VIEW IF EXISTS printed_lines_view; "
                     "DROP TABLE IF EXISTS printed_lines; "
                     "CREATE TABLE printed_lines (ligne INT, numero VARCHAR(20), a INT, "
                     "b DECIMAL(10,2), c DECIMAL(4,2), designation VARCHAR(120)); "
                     "INSERT INTO printed_lines VALUES " + rows + "; "
                     "CREATE VIEW printed_lines_view AS SELECT numero, ligne, a, b, c, designation "
                     "FROM printed_lines");
  ASSERT_TRUE(filled) << filled.error().message();
  std::string engineSum;
  {
    auto db = sq::DB::Open("mysql", te::MySQLParams(my));
    ASSERT_TRUE(db) << db.error().message();
    // The product has four decimals, two from b and two from c, so the sum is cast to two, the
    // form that cents below can read. The cast to CHAR makes the driver hand over text instead of
    // a number.
    auto summed = te::All((*db)->Query(sq::Context::Background().WithTimeout(30s),
                                       "SELECT CAST(CAST(SUM(a * b * (1 - c)) AS "
                                       "DECIMAL(14,2)) AS CHAR) FROM printed_lines_view"));
    // These two checks guard the access to the first row and the std::get, which would throw on
    // another type.
    ASSERT_EQ(summed.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<std::string>(summed[0][0]));
    engineSum = std::get<std::string>(summed[0][0]);
  }

  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Invoices", .provider = "mysql", .host = my.host,
                                    .port = std::stoll(my.port), .database = my.database,
                                    .username = my.user, .password = my.password,
                                    .sslMode = "disabled"});
  ASSERT_TRUE(saved) << saved.error().message();
  reportbuilder::Spec spec;
  spec.name = "Invoices";
  spec.connectionId = saved->id;
  spec.schema = my.database;
  spec.table = "printed_lines_view";
  // The order matters to the pattern that reads the print: invoice number, a, b, c, designation,
  // and then the net placed to their right.
  spec.selectedFields = {"numero", "a", "b", "c", "designation"};
  spec.layout = "grouped";
  spec.groupBy = "numero";
  auto built = app->BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();

  // The net, its field beside the columns, and its two Sums, as the designer adds them.
  auto net = app->UpsertCalculatedField({"", "net", "a * b * (1 - c)", "Decimal", "calc"});
  ASSERT_TRUE(net) << net.error().message();
  model::Report r = net->Decode();
  // Points into r, and is used below for the band's id, so r has to stay as it is until the net's
  // element has been made.
  const model::Band* detail = model::BandByType(r, model::BandDetail);
  ASSERT_NE(detail, nullptr);
  // Column k spans 80k to 80k + 80, so five columns end at 400 and leave room for the net at 440.
  // The narrow last column is also what makes the long designations wrap.
  for (size_t k = 0; k < detail->items.size(); ++k) {
    model::Rect& box = r.elements.at(detail->items[k]).bounds;
    box.x = 80.0 * static_cast<double>(k);
    box.width = 80;
  }
  // The moved columns are set first; the net's element and the two Sums then go into the app's own
  // report. Setting r after them would undo them.
  ASSERT_TRUE(app->SetReport(r));
  model::Element line = model::NewElement(model::ElementField, detail->id, 440, 3);
  line.bounds = model::Rect{440, 3, 120, 16};
  // A calculated field is bound as a variable, by its name, not as a field of the data.
  line.binding = model::Expression{"variable", "", "", "net", ""};
  // Two decimals at all times and commas between thousands, as in 1,234.50: the form the pattern
  // below expects of each figure.
  line.pattern = "#,##0.00";
  ASSERT_TRUE(app->AddElement(line));
  std::string group = r.groups.at(0).id;
  ASSERT_TRUE(app->AddTotal({"net", "Sum", "Group", group, "Invoice net", "#,##0.00", ""}));
  ASSERT_TRUE(app->AddTotal({"net", "Sum", "Report", "", "Report net", "#,##0.00", ""}));

  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = PrintedText(shown.PdfBytes());
  // Whole cents add up and compare exactly, where doubles could differ in a last digit. "1,234.50"
  // loses its comma and becomes 1234 * 100 + 50 = 123450. The figure must have a point followed by
  // two digits and no minus sign.
  auto cents = [](std::string figure) {
    figure = strings::ReplaceAll(figure, ",", "");
    const size_t point = figure.find('.');
    return std::stoll(figure.substr(0, point)) * 100 + std::stoll(figure.substr(point + 1));
  };
  re2::StringPiece in(text);
  std::string lineNet, invoiceNet, reportNet;
  int64_t lines = 0, linesSum = 0, invoices = 0, wrong = 0;
  std::string firstWrong;
  // One pattern with three alternatives keeps the matches in print order. Each match sets all
  // three strings, and the groups that took no part become empty, so whichever is not empty tells
  // what was found. The lazy [A-Za-z ]*? gives way to the first amount after the designation.
  while (RE2::FindAndConsume(&in,
                             R"((?:FA-\d{4}-\d{4} \d+ [\d.]+ [\d.]+ [A-Za-z ]*?([\d,]+\.\d\d))|)"
                             R"((?:Invoice net ([\d,]+\.\d\d))|(?:Report net ([\d,]+\.\d\d)))",
                             &lineNet, &invoiceNet, &reportNet)) {
    if (!lineNet.empty()) {
      ++lines;
      linesSum += cents(lineNet);
    } else if (!invoiceNet.empty()) {
      ++invoices;
      if (cents(invoiceNet) != linesSum) {
        ++wrong;
        // Only the first difference is kept for the message; wrong still counts them all.
        if (firstWrong.empty()) {
          firstWrong = fmt::format("invoice {} prints {}, its lines add up to {} cents", invoices,
                                   invoiceNet, linesSum);
        }
      }
      // Back to zero for the next invoice. This relies on an invoice's Sum printing after its last
      // line and before the next invoice's first.
      linesSum = 0;
    } else {
      // The report's Sum comes last. Leaving here keeps reportNet filled; if the text ran out
      // without one, the last match was a line or an invoice and left it empty.
      break;
    }
  }
  // Without these two counts, lines the pattern failed to read could go unnoticed.
  EXPECT_EQ(lines, 2000);
  EXPECT_EQ(invoices, 240);
  EXPECT_EQ(wrong, 0) << firstWrong;
  ASSERT_FALSE(reportNet.empty()) << text.substr(text.size() - 600);
  // The print has commas and the database's text has none; in cents the two compare directly.
  EXPECT_EQ(cents(reportNet), cents(engineSum)) << reportNet << " against " << engineSum;
  app->Shutdown();
}

// A SQLite view's computed columns have no declared type: their values type them, so the Total
// dialog's Sum over one prints what sqlite3 adds up, whether the view is picked as a table or
// read by a query.
TEST(PrintedFigures, SQLiteViewColumnsTypedByTheirValuesAreTotalled) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  const std::string db = home.dir.path() + "/orders.sqlite";
  std::string rows;
  for (int i = 1; i <= 40; ++i) {
    rows += fmt::format("{}({}, {}.25, {}, {})", rows.empty() ? "" : ",", i, 10 + i, i % 7 + 1,
                        i % 3 == 0 ? "0.25" : "0");
  }
  auto made = Exec({{"path", db}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE lines (id INTEGER, price REAL, quantity INTEGER, discount REAL); "
                   "INSERT INTO lines VALUES " + rows + "; "
                   "CREATE VIEW amounts AS SELECT id, price * quantity * (1 - discount) AS "
                   "extended, 'n' || id AS label FROM lines");
  ASSERT_TRUE(made) << made.error().message();
  // The expected sum comes from the sqlite3 program, independent of the app and of the report
  // runtime. Its output ends in a newline, which is trimmed below.
  auto summed = process::Run(process::Command{
      .path = "sqlite3", .args = {db, "SELECT SUM(extended) FROM amounts"}});
  ASSERT_TRUE(summed && summed->Success());
  const std::string figure = strings::TrimSpace(summed->out);

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Orders", .provider = "sqlite", .database = db});
  ASSERT_TRUE(saved) << saved.error().message();
  // Both ways to read the view go over one saved connection, each with a new report, and must give
  // the same types and the same total.
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "the view picked as a table" : "the view read by a query");
    model::Report r = app->NewReport("Amounts").Decode();
    // As above, the loop walks a copy while r loses its elements.
    for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
    ASSERT_TRUE(app->SetReport(r));
    model::QueryDefinition q;
    q.connectionId = saved->id;
    if (listed) {
      q.mode = "visual";
      // SQLite calls the opened file's own schema "main".
      q.tables = {{.id = "t", .schema = "main", .name = "amounts"}};
      q.select = {{.id = "e", .tableId = "t", .column = "extended", .selected = true},
                  {.id = "l", .tableId = "t", .column = "label", .selected = true}};
    } else {
      q.mode = "sql";
      q.manualSql = "SELECT extended, label FROM amounts";
    }
    auto queried = app->UpdateQuery(q);
    ASSERT_TRUE(queried) << queried.error().message();
    r = queried->Decode();
    ASSERT_EQ(r.fields.size(), 2u);
    // The id column is left unselected, so fields[0] is the product and fields[1] the text 'n' ||
    // id.
    EXPECT_EQ(r.fields[0].class_, "java.lang.Double");
    EXPECT_EQ(r.fields[1].class_, "java.lang.String");
    auto added = app->AddTotal({"extended", "Sum", "Report", "", "Sum(extended)", "", ""});
    ASSERT_TRUE(added) << added.error().message();
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string text = PrintedText(shown.PdfBytes());
    EXPECT_NE(text.find("Sum(extended) " + figure), std::string::npos) << figure << " in " << text;
  }
  app->Shutdown();
}

// Seven columns share the page: the report total of 2,155 amounts and the caption "Extended
// Amount" are wider than their column, and print whole all the same.
TEST(PrintedFigures, WizardTotalsAndCaptionsWiderThanTheirColumnPrintWhole) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  std::string csv = "order_id,customer,product,unit_price,quantity,discount,extended_amount\n";
  // 2,154 amounts of 587.3795 and one of 577.5965 total 1,265,793.0395.
  for (int i = 1; i <= 2155; ++i) {
    // Order numbers run from 10248 to 12402. The last row alone has the different amount: 2,154 x
    // 587.3795 = 1,265,215.443, and 577.5965 more gives the total with all four of its decimals in
    // use.
    csv += fmt::format("{},Customer {},Product {},12.5,3,0,{}\n", 10247 + i, i % 89, i % 77,
                       i == 2155 ? "577.5965" : "587.3795");
  }
  testfiles::WriteFile(home.dir / "orders.csv", csv);
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection(
      {.name = "Orders", .provider = "csv", .database = home.dir.path() + "/orders.csv"});
  ASSERT_TRUE(saved) << saved.error().message();
  reportbuilder::Spec spec;
  spec.name = "Orders";
  spec.connectionId = saved->id;
  spec.schema = "data";
  // A CSV file's table is named after the file, orders.csv, in the schema "data".
  spec.table = "orders";
  spec.selectedFields = {"order_id", "customer", "product",        "unit_price",
                         "quantity", "discount", "extended_amount"};
  spec.formatNumbers = true;
  auto built = app->BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = PrintedText(shown.PdfBytes());
  // The failure messages show the end of the text for the total and its beginning for the caption,
  // where each is expected to print.
  EXPECT_NE(text.find("1,265,793.0395"), std::string::npos) << text.substr(text.size() - 600);
  EXPECT_NE(text.find("Extended Amount"), std::string::npos) << text.substr(0, 600);
  EXPECT_EQ(text.find("…"), std::string::npos);
  app->Shutdown();
}

// A table of pictures written through the runtime's own driver: a JPEG of 40 x 30 pixels, a PNG
// of 24 x 36, a NULL and bytes that are no picture.
void WritePhotos(const std::string& dir, const std::string& url, const std::string& user,
                 const std::string& password, const std::string& binaryType) {
  // Not a format string, so its braces are single. The program takes the URL, user, password and
  // column type as a[0] to a[3]; an empty user means connecting without credentials, as the file
  // databases do. The colours stay below 256 at the largest sizes (39 * 6 = 234, 35 * 7 = 245), so
  // no channel spills into the next.
  const std::string maker = R"JAVA(import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.sql.*;
import javax.imageio.ImageIO;
public class MakePhotos {
  static byte[] picture(int w, int h, String format) throws Exception {
    BufferedImage img = new BufferedImage(w, h, BufferedImage.TYPE_INT_RGB);
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) img.setRGB(x, y, (x * 6) << 16 | (y * 7) << 8 | 128);
    }
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ImageIO.write(img, format, out);
    return out.toByteArray();
  }
  public static void main(String[] a) throws Exception {
    try (Connection c = a[1].isEmpty() ? DriverManager.getConnection(a[0])
                                        : DriverManager.getConnection(a[0], a[1], a[2]);
         Statement s = c.createStatement()) {
      s.execute("DROP TABLE IF EXISTS printed_photos");
      s.execute("CREATE TABLE printed_photos (id INTEGER, name VARCHAR(20), photo " + a[3] + ")");
      Object[] photos = {picture(40, 30, "jpg"), picture(24, 36, "png"), null,
                         "no picture".getBytes()};
      String insert = "INSERT INTO printed_photos VALUES (?, ?, ?)";
      try (PreparedStatement p = c.prepareStatement(insert)) {
        for (int i = 0; i < photos.length; i++) {
          p.setInt(1, i + 1);
          p.setString(2, "Row " + (i + 1));
          if (photos[i] == null) p.setNull(3, Types.BINARY); else p.setBytes(3, (byte[]) photos[i]);
          p.executeUpdate();
        }
      }
    }
  }
}
)JAVA";
  ASSERT_TRUE(fs::WriteFileAtomic(dir + "/MakePhotos.java", maker));
  auto runtime = jasper::FindRuntime();
  ASSERT_TRUE(runtime);
  // Headless mode lets Java draw the pictures on a machine without a display. User and password
  // are passed even when empty, since leaving them out would shift the column type out of a[3].
  auto made = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-Djava.awt.headless=true", "-cp", jasper::Classpath(*runtime),
               dir + "/MakePhotos.java", url, user, password, binaryType},
      .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

// The pictures a PDF draws, as pdfimages lists them: width x height of each.
std::vector<std::string> PdfPictures(const std::string& pdf) {
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "out.pdf", pdf);
  auto listed =
      process::Run(process::Command{.path = "pdfimages", .args = {"-list", dir / "out.pdf"}});
  // An EXPECT, because ASSERT cannot be used in a function that returns a value. If the program
  // could not be run, the list comes back empty.
  EXPECT_TRUE(listed && listed->Success());
  std::vector<std::string> out;
  for (const std::string& line : strings::Split(listed ? listed->out : "", "\n")) {
    const std::vector<std::string> cells = strings::Fields(line);
    // In the listing the third column is the type and the next two are width and height. The test
    // for "image" passes over the heading lines and masks, and the size is that of the stored
    // pixels, not of the picture on the page.
    if (cells.size() > 4 && cells[2] == "image") out.push_back(cells[3] + "x" + cells[4]);
  }
  return out;
}

// The wizard's tabular report over a binary column prints each row's picture at its own pixels
// (nothing for a NULL or for bytes that are no picture); a total over it is refused, named.
TEST(PrintedFigures, WizardPicturesOfBinaryColumnsPrintOnEverySource) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  const std::string dir = home.dir.path();
  struct Source {
    std::string name;
    provider::ConnectionConfig config;
    std::string schema;
  };
  std::vector<Source> sources;
  // Each call runs the Java program to its end, and the program closes its connection, before the
  // app opens the file. The type of the binary column is passed in because the databases name it
  // differently: BLOB, BYTEA and LONGBLOB.
  WritePhotos(dir, "jdbc:sqlite:" + dir + "/photos.sqlite", "", "", "BLOB");
  sources.push_back({"SQLite", {.provider = "sqlite", .database = dir + "/photos.sqlite"}, "main"});
  WritePhotos(dir, "jdbc:duckdb:" + dir + "/photos.duckdb", "", "", "BLOB");
  sources.push_back({"DuckDB", {.provider = "duckdb", .database = dir + "/photos.duckdb"}, "main"});
  if (auto pg = te::Find("ORVANE_TEST_PG")) {
    WritePhotos(dir, fmt::format("jdbc:postgresql://{}:{}/{}", pg->host, pg->port, pg->database),
                pg->user, pg->password, "BYTEA");
    sources.push_back({"PostgreSQL",
                       {.provider = "postgis", .host = pg->host, .port = std::stoll(pg->port),
                        .database = pg->database, .username = pg->user, .password = pg->password,
                        .sslMode = "disable"},
                       "public"});
  } else if (te::InCI()) {
    ADD_FAILURE() << "ORVANE_TEST_PG server not set up";
  }
  if (auto my = te::Find("ORVANE_TEST_MYSQL")) {
    WritePhotos(dir, fmt::format("jdbc:mariadb://{}:{}/{}", my->host, my->port, my->database),
                my->user, my->password, "LONGBLOB");
    sources.push_back({"MariaDB",
                       {.provider = "mysql", .host = my->host, .port = std::stoll(my->port),
                        .database = my->database, .username = my->user, .password = my->password,
                        .sslMode = "disabled"},
                       my->database});
  } else if (te::InCI()) {
    ADD_FAILURE() << "ORVANE_TEST_MYSQL server not set up";
  }

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  for (Source& s : sources) {
    SCOPED_TRACE(s.name);
    s.config.name = "Photos " + s.name;
    auto saved = app->SaveConnection(s.config);
    ASSERT_TRUE(saved) << saved.error().message();
    reportbuilder::Spec spec;
    spec.name = "Photos";
    spec.connectionId = saved->id;
    spec.schema = s.schema;
    spec.table = "printed_photos";
    spec.selectedFields = {"id", "name", "photo"};
    auto built = app->BuildReportFromWizard(spec);
    ASSERT_TRUE(built) << built.error().message();
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    // Exactly two pictures, in the order of the rows: the NULL and the bytes that are no picture
    // must add none. The search for "Row 4" then shows that the last row still printed.
    EXPECT_EQ(PdfPictures(shown.PdfBytes()), (std::vector<std::string>{"40x30", "24x36"}));
    EXPECT_NE(PrintedText(shown.PdfBytes()).find("Row 4"), std::string::npos);

    // Pictures are counted, never added up: the Total dialog's Sum is refused, and a design that
    // holds one is refused by Validate and Save, naming the element that prints it.
    auto summed = app->AddTotal({"photo", "Sum", "Report", "", "Sum(photo)", "", ""});
    ASSERT_FALSE(summed);
    EXPECT_NE(summed.error().message().find("holds pictures"), std::string::npos)
        << summed.error().message();
    // The Count over the same field is accepted, so the refusal depends on the calculation and not
    // on the field alone.
    ASSERT_TRUE(app->AddTotal({"photo", "Count", "Report", "", "Count(photo)", "", ""}));
    model::Report r = app->GetReport().Decode();
    // Put into the model directly, since AddTotal refuses such a Sum. The class "[B" is Java's
    // name for an array of bytes.
    r.variables.push_back(model::Variable{.name = "Sum_photo", .class_ = "[B",
                                          .expression = "$F{photo}", .calculation = "Sum",
                                          .resetType = "Report"});
    model::Band& summary = *model::BandByType(r, model::BandSummary);
    model::Element total = model::NewElement(model::ElementField, summary.id, 300, 0);
    total.name = "Photo sum";
    total.binding = model::Expression{"variable", "", "", "Sum_photo", ""};
    // Kept before the element is moved into the report, as total cannot be read afterwards.
    const std::string totalId = total.id;
    model::AddElement(r, std::move(total));
    ASSERT_TRUE(app->SetReport(r));
    bool named = false;
    for (const auto& issue : app->ValidateReport()) {
      // Other issues the report may have are passed over; this one has to carry the id of the
      // element that prints the Sum.
      if (issue.code != "design_refused") continue;
      named = issue.elementId == totalId;
      EXPECT_TRUE(issue.message.starts_with("Text field \"Photo sum\" in the Summary band: its "
                                            "Sum totals field \"photo\", which holds pictures"))
          << issue.message;
    }
    EXPECT_TRUE(named);
    // The refused Sum is still in the report, so the save must fail with the element's name in its
    // error.
    auto stored = app->SaveReportAsPath(dir + "/" + s.name + "/photos.jrxml");
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().message().find("Text field \"Photo sum\""), std::string::npos)
        << stored.error().message();
  }
  app->Shutdown();
}

// A SQLite file of visits whose addresses wrap in their column, one over several pages.
std::string WriteVisits(const std::string& dir) {
  std::string rows;
  // The cities alternate from row to row, twelve rows each, so a grouped report cannot rely on the
  // order of the file. The addresses are spliced into the SQL as they are and must not hold an
  // apostrophe.
  for (int i = 0; i < 36; ++i) {
    std::string address = fmt::format("n° {} montée de Fourvière, bâtiment {}, escalier {}",
                                      269 + i, i % 5 + 1, "ABC"[i % 3]);
    // Ninety more floors and doors make this one address, in Annecy, some 1,700 characters long,
    // which wraps over more than a page in its column.
    if (i == 20) {
      for (int n = 0; n < 90; ++n) address += fmt::format(", étage {} porte {}", n, n + 1);
    }
    rows += fmt::format("{}('{}', '{}', {}.5)", rows.empty() ? "" : ",",
                        i % 3 == 0 ? "Lyon" : i % 3 == 1 ? "Vienne" : "Annecy", address, i * 3);
  }
  const std::string db = dir + "/visits.sqlite";
  auto made = Exec({{"path", db}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE visits (city TEXT, address TEXT, amount REAL); "
                   "INSERT INTO visits VALUES " + rows);
  EXPECT_TRUE(made) << made.error().message();
  return db;
}

// A program whose report is the wizard's over that file: the spec's fields of table "visits".
std::unique_ptr<App> WizardOverVisits(const TempHome& home, reportbuilder::Spec spec) {
  // The caller's spec chooses the fields and the layout; the connection, schema and table are
  // filled in here on a copy. A failure gives a null pointer, since ASSERT cannot be used here, so
  // callers must check it. The home must outlive the app, which reads the file in it.
  const std::string db = WriteVisits(home.dir.path());
  auto app = NewApp();
  EXPECT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Visits", .provider = "sqlite", .database = db});
  EXPECT_TRUE(saved) << saved.error().message();
  if (!saved) return nullptr;
  spec.connectionId = saved->id;
  spec.schema = "main";
  spec.table = "visits";
  auto built = app->BuildReportFromWizard(spec);
  EXPECT_TRUE(built) << built.error().message();
  if (!built) return nullptr;
  return app;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  // Gives std::map an order for its keys: by red, then green, then blue.
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

// The relative luminance of WCAG: 0 for black and 1 for white. Each channel, 0 to 255, is first
// made linear, as sRGB values do not grow in step with light; green weighs the most and blue the
// least.
double Luminance(const Rgb& c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

// The contrast ratio of WCAG, the same whichever colour comes first. It runs from 1 for equal
// colours to 1.05 / 0.05 = 21 for black on white. The grey #777777 on white comes to about 4.48,
// just short of the 4.5 asked for below.
double Contrast(const Rgb& a, const Rgb& b) {
  const double x = Luminance(a), y = Luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// Every word of every page of the PDF against what is behind it, drawn without smoothing so
// that a glyph's pixels are its colour: the commonest colour of the word's box is its ground,
// the pixel that stands out most from it the text. Answers the words below 4.5:1, and counts
// the words seen.
std::vector<std::string> UnreadableWords(const std::string& pdf, int* words) {
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "out.pdf", pdf);
  // With -bbox, pdftotext writes each word with its box in points, measured from the top left of
  // the page, so the boxes need scaling but no flipping to match the drawn page.
  auto boxes = process::Run(process::Command{
      .path = "pdftotext", .args = {"-bbox", dir / "out.pdf", dir / "words.html"}});
  EXPECT_TRUE(boxes && boxes->Success());
  auto html = fs::ReadFile(dir / "words.html");
  EXPECT_TRUE(html);
  std::vector<std::string> out;
  *words = 0;
  // PDF points are 1/72 inch, so at 144 dots per inch a point is two pixels.
  constexpr int kDpi = 144;
  constexpr double kScale = kDpi / 72.0;
  std::vector<std::string> pages = strings::Split(html ? *html : "", "<page ");
  // The piece before the first "<page " is the document's head, so counting starts at 1, which
  // also matches the page numbers pdftoppm takes.
  for (size_t p = 1; p < pages.size(); ++p) {
    const std::string stem = dir / ("p" + std::to_string(p));
    // With -singlefile the output is the stem plus .ppm, without a page number, which is the name
    // opened below.
    auto drawn = process::Run(process::Command{
        .path = "pdftoppm",
        .args = {"-r", std::to_string(kDpi), "-aa", "no", "-aaVector", "no", "-f",
                 std::to_string(p), "-l", std::to_string(p), "-singlefile", dir / "out.pdf",
                 stem}});
    EXPECT_TRUE(drawn && drawn->Success());
    std::ifstream ppm(stem + ".ppm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    ppm >> magic >> width >> height >> max;
    // A single whitespace byte separates the header from the pixels. Left unread, it would shift
    // every colour channel by one byte.
    ppm.get();
    // Three bytes a pixel, row after row from the top. The width is made a size_t first, so the
    // product is not computed in int.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    ppm.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    re2::StringPiece in(pages[p]);
    double x0, y0, x1, y1;
    std::string word;
    while (RE2::FindAndConsume(&in,
                               R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" )re"
                               R"re(xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re",
                               &x0, &y0, &x1, &y1, &word)) {
      // Counted before any test, so the caller can tell a PDF without words from one whose words
      // all read well.
      ++*words;
      std::map<Rgb, int> seen;
      const int left = static_cast<int>(x0 * kScale), right = static_cast<int>(x1 * kScale);
      const int top = static_cast<int>(y0 * kScale), bottom = static_cast<int>(y1 * kScale);
      auto at = [&](int x, int y) {
        const unsigned char* px = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return Rgb{px[0], px[1], px[2]};
      };
      // The box is clamped to the page, as a word may reach past its edge and at does not check
      // its arguments.
      for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, width); ++x) seen[at(x, y)]++;
      }
      // A box wholly off the page, or less than a pixel wide or high, has no pixels to judge.
      if (seen.empty()) continue;
      Rgb ground;
      int most = 0;
      for (const auto& [c, n] : seen) {
        // The comparison is strict, so of two equally common colours the first in Rgb's order is
        // the ground.
        if (n > most) ground = c, most = n;
      }
      // Starts at the lowest ratio there is. A word whose box shows a single colour, text drawn in
      // its own background, stays at 1 and is reported.
      double best = 1;
      Rgb ink = ground;
      for (const auto& [c, n] : seen) {
        if (Contrast(c, ground) > best) best = Contrast(c, ground), ink = c;
      }
      // The least contrast WCAG level AA asks of text of normal size.
      if (best < 4.5) {
        out.push_back(fmt::format("page {}: \"{}\" in #{:02X}{:02X}{:02X} on "
                                  "#{:02X}{:02X}{:02X} ({:.2f}:1)",
                                  p, word, ink.r, ink.g, ink.b, ground.r, ground.g, ground.b,
                                  best));
      }
    }
  }
  return out;
}

// A grouped report whose addresses wrap (one over several pages), under Dark and then under
// Government: every printed word reads against what is behind it, on every page, and no
// colour Dark gave a text, a fill or a band is left under Government.
TEST(PrintedFigures, ThemesKeepEveryPrintedWordReadable) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  reportbuilder::Spec spec;
  spec.name = "Visites";
  spec.selectedFields = {"city", "address", "amount"};
  spec.layout = "grouped";
  spec.groupBy = "city";
  spec.groupTotals = true;
  spec.formatNumbers = true;
  auto app = WizardOverVisits(home, spec);
  ASSERT_TRUE(app);
  // A table of the same rows in the group footer, as the table wizard places one.
  model::Report r = app->GetReport().Decode();
  for (model::Band& band : r.bands) {
    if (band.type != model::BandGroupFooter) continue;
    model::Element table = model::NewElement(model::ElementTable, band.id, 0, band.height);
    table.bounds = model::Rect{0, band.height + 4, 400, 38};
    table.columns = {model::TableColumn{.id = "c1", .header = "City", .fieldName = "city",
                                        .width = 200},
                     model::TableColumn{.id = "c2", .header = "Amount", .fieldName = "amount",
                                        .width = 200}};
    band.height += 46;
    model::AddElement(r, std::move(table));
    break;
  }
  ASSERT_TRUE(app->SetReport(r));

  // The order matters: Government is applied to the report that Dark has coloured, so a colour it
  // fails to replace is still there for the checks after the loop.
  for (const char* theme : {"dark", "government"}) {
    SCOPED_TRACE(theme);
    auto applied = app->ApplyTheme(theme);
    ASSERT_TRUE(applied) << applied.error().message();
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    // More than two pages show that the wrapped addresses carried over, so the words on continued
    // pages are judged as well.
    EXPECT_GT(shown.pageCount, 2);
    int words = 0;
    const std::vector<std::string> unreadable = UnreadableWords(shown.PdfBytes(), &words);
    // Guards against an empty answer for want of words: a PDF without text would have no
    // unreadable ones either.
    EXPECT_GT(words, 500);
    EXPECT_TRUE(unreadable.empty()) << unreadable.size() << " words, the first: "
                                    << strings::Join(std::vector<std::string>(
                                           unreadable.begin(),
                                           unreadable.begin() +
                                               std::min<size_t>(unreadable.size(), 8)),
                                       "\n");
  }
  const std::set<std::string> dark = {"#E0E0E0", "#1E1E1E", "#2D2D30", "#252526",
                                      "#9E9E9E", "#3FA9F5", "#3E3E42", "#5C6BC0"};
  r = app->GetReport().Decode();
  for (const auto& [id, e] : r.elements) {
    // The colours are compared in capitals, as the set holds them. An empty colour is not in the
    // set and passes.
    for (const std::string& colour : {e.foregroundColor, e.backgroundColor, e.border.color}) {
      EXPECT_FALSE(dark.contains(strings::ToUpper(colour))) << e.type << " " << e.name << " "
                                                            << colour;
    }
  }
  for (const model::Band& band : r.bands) {
    EXPECT_FALSE(dark.contains(strings::ToUpper(band.backgroundColor))) << band.type;
  }
  app->Shutdown();
}

// Heading 1 made larger in the styles panel: the wizard's title grows with it and prints whole,
// and a text box left too short for its font is named by Validate.
TEST(PrintedFigures, ALargerHeadingPrintsWhole) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  reportbuilder::Spec spec;
  spec.name = "Visites de Fourvière";
  spec.selectedFields = {"city", "amount"};
  auto app = WizardOverVisits(home, spec);
  ASSERT_TRUE(app);
  // The larger size comes last, so the checks after the loop start from a heading of 36 points.
  for (double size : {24.0, 36.0}) {
    SCOPED_TRACE(size);
    model::ReportStyle heading;
    for (const auto& s : app->GetReportStyles()) {
      // The style is copied out, so everything but the size goes back unchanged. If there is no
      // Heading1, the name stays empty and the next check stops the test.
      if (s.name == "Heading1") heading = s;
    }
    ASSERT_EQ(heading.name, "Heading1");
    heading.font.size = size;
    auto styled = app->UpdateReportStyle(heading);
    ASSERT_TRUE(styled) << styled.error().message();
    // The report that comes back already has the new heights: each text in this style must be at
    // least one line of the new font high.
    for (const auto& [id, e] : styled->Decode().elements) {
      if (e.styleName == "Heading1") {
        EXPECT_GE(e.bounds.height, model::OneLineHeight(heading.font));
      }
    }
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string text = PrintedText(shown.PdfBytes());
    EXPECT_NE(text.find("Visites de Fourvière"), std::string::npos) << text.substr(0, 300);
    for (const auto& issue : app->ValidateReport()) EXPECT_NE(issue.code, "text_too_short");
  }
  // Shrunk by hand below its font, the title is named.
  model::Report r = app->GetReport().Decode();
  for (auto& [id, e] : r.elements) {
    // A font of 36 points needs 43, so 30 is too low for a single line. The height is set in the
    // model directly, so that nothing makes the box grow again.
    if (e.styleName == "Heading1") e.bounds.height = 30;
  }
  ASSERT_TRUE(app->SetReport(r));
  std::vector<std::string> named;
  for (const auto& issue : app->ValidateReport()) {
    if (issue.code == "text_too_short") named.push_back(issue.message);
  }
  // Just one issue is expected, and its text is read next. It also shows that an element in the
  // style exists, which the height check in the loop would not notice by itself.
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0], "Static text \"Visites de Fourvière\" in the Title band: its font of 36 "
                      "points needs a box 43 points high, and at 30 it prints empty; make it "
                      "taller or its font smaller");
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
