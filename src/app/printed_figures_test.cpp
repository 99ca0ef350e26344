// What the report runtime prints is what the data says: totals over money added as the Total
// dialog adds them print the database's figures on every kind of source, and the wizard's
// columns print as their columns read, whole.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <re2/re2.h>

#include "app/app.h"
#include "app/test_home.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/new_report.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "reportbuilder/spec.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

struct Sale {
  const char* country;
  const char* price;
};

// Sums of these in binary fractions print noise (38 x 0.99 is 37.6199999999999); Uruguay's
// average, 0.00125, is rounded half up.
std::vector<Sale> Sales() {
  std::vector<Sale> out(38, Sale{"Chile", "0.99"});
  for (const char* p : {"12345.67", "0.01", "20000.10", "34556.55"}) out.push_back({"Peru", p});
  for (int i = 0; i < 7; ++i) out.push_back({"Uruguay", "0.00"});
  out.push_back({"Uruguay", "0.01"});
  return out;
}

// Sum, Count and Average of each country, then of the report, as PostgreSQL computes them
// (ROUND(AVG(price), 4) for the averages).
const std::vector<std::string> kFigures = {
    "37.62",    "38", "0.99",       "66902.33", "4",  "16725.5825",
    "0.01",     "8",  "0.0013",     "66939.96", "50", "1338.7992"};

bool RuntimeReady() {
  auto runtime = jasper::FindRuntime();
  if (runtime) return true;
  if (te::InCI()) ADD_FAILURE() << "report runtime missing: " << runtime.error().message();
  return false;
}

std::string PdfText(const std::string& pdf) {
  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "out.pdf", pdf);
  auto text = process::Run(
      process::Command{.path = "pdftotext", .args = {"-raw", dir / "out.pdf", "-"}});
  EXPECT_TRUE(text && text->Success());
  return text ? text->out : "";
}

// The printed text with every run of white space one blank.
std::string Flat(const std::string& text) { return strings::Join(strings::Fields(text), " "); }

std::string SqlValues() {
  std::string values;
  for (const Sale& s : Sales()) {
    values += std::string(values.empty() ? "" : ",") + "('" + s.country + "', " + s.price + ")";
  }
  return values;
}

Status Exec(const sq::Params& params, const std::string& driver, const std::string& sql) {
  ORVANE_ASSIGN(auto db, sq::DB::Open(driver, params));
  for (const std::string& statement : strings::Split(sql, ";")) {
    if (strings::TrimSpace(statement).empty()) continue;
    ORVANE_TRY(db->Exec(sq::Context::Background().WithTimeout(30s), statement));
  }
  return Ok();
}

// A minimal workbook with one sheet of the sales.
void WriteWorkbook(const std::string& path) {
  std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>country</t></is></c>)"
                     R"(<c r="B1" t="inlineStr"><is><t>price</t></is></c></row>)";
  int r = 2;
  for (const Sale& s : Sales()) {
    rows += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>{1}</t></is></c>)"
                        R"(<c r="B{0}"><v>{2}</v></c></row>)",
                        r++, s.country, s.price);
  }
  const std::string script = R"(import zipfile, sys
z = zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED)
z.writestr("xl/workbook.xml", '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="sales" sheetId="1" r:id="rId1"/></sheets></workbook>')
z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
z.writestr("xl/worksheets/sheet1.xml", '<worksheet><sheetData>' + sys.argv[2] + '</sheetData></worksheet>')
z.close())";
  auto made = process::Run(process::Command{.path = "python3", .args = {"-c", script, path, rows}});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

// A DuckDB database file written with the runtime's own driver.
void WriteDuckDB(const std::string& dir) {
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
  auto made = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-cp", jasper::Classpath(*runtime), dir + "/MakeSales.java", dir + "/sales.duckdb"},
      .timeout = std::chrono::seconds(120)});
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

TEST(PrintedFigures, TotalsAddedAsTheTotalDialogAddsThemPrintTheDatabasesFigures) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  const std::string dir = home.dir.path();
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
  const std::string table = "CREATE TABLE sales (country TEXT, price NUMERIC(10,2)); "
                            "INSERT INTO sales VALUES " + SqlValues();
  auto made = Exec({{"path", dir + "/sales.sqlite"}, {"mode", "rwc"}}, "sqlite", table);
  ASSERT_TRUE(made) << made.error().message();

  // A source read by a SQL text, or (schema and table) by the query builder's visual query.
  struct Source {
    std::string name;
    provider::ConnectionConfig config;
    std::string sql;
    std::string schema, table;
  };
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
  const std::string serverTable = "DROP TABLE IF EXISTS printed_sales; "
                                  "CREATE TABLE printed_sales (country VARCHAR(20), price "
                                  "NUMERIC(10,2)); INSERT INTO printed_sales VALUES " + SqlValues();
  if (auto pg = te::Find("ORVANE_TEST_PG")) {
    auto filled = Exec(te::PostgresParams(*pg), "postgres", serverTable);
    ASSERT_TRUE(filled) << filled.error().message();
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
  for (Source& s : sources) {
    SCOPED_TRACE(s.name);
    s.config.name = "Sales " + s.name;
    auto saved = app->SaveConnection(s.config);
    ASSERT_TRUE(saved) << saved.error().message();
    model::Report r = app->NewReport("Sales").Decode();
    for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
    ASSERT_TRUE(app->SetReport(r));
    model::QueryDefinition q;
    q.connectionId = saved->id;
    if (s.table.empty()) {
      q.mode = "sql";
      q.manualSql = s.sql;
    } else {
      q.mode = "visual";
      q.tables = {{.id = "t", .schema = s.schema, .name = s.table}};
      q.select = {{.id = "c", .tableId = "t", .column = "country", .selected = true},
                  {.id = "p", .tableId = "t", .column = "price", .selected = true}};
    }
    auto queried = app->UpdateQuery(q);
    ASSERT_TRUE(queried) << queried.error().message();
    r = queried->Decode();
    ASSERT_EQ(r.fields.size(), 2u);
    EXPECT_EQ(r.fields[1].scale, 2) << r.fields[1].class_;

    auto grouped = app->AddGroup({.name = "country",
                                  .fieldName = "country",
                                  .sortOrder = "Ascending",
                                  .autoPopulate = true});
    ASSERT_TRUE(grouped) << grouped.error().message();
    const std::string group = grouped->Decode().groups.front().id;
    for (const char* scope : {"Group", "Report"}) {
      for (const char* calc : {"Sum", "Count", "Average"}) {
        // As the dialog sends them: its default label and no pattern.
        const std::string label = std::string(calc) + "(price)";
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
    model::AddElement(r, std::move(crosstab));
    ASSERT_TRUE(app->SetReport(r));

    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string text = Flat(PdfText(shown.PdfBytes()));
    for (const char* row : {"Chile 37.62 0.99 ", "Peru 66902.33 16725.5825 ",
                            "Uruguay 0.01 0.0013 ", "All 66939.96 1338.7992"}) {
      EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
    }
    std::vector<std::string> printed;
    re2::StringPiece in(text);
    std::string figure;
    while (RE2::FindAndConsume(&in, R"((?:Sum|Count|Average)\(price\) (\S+))", &figure)) {
      printed.push_back(figure);
    }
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
  spec.selectedFields = {"name", "city", "paid", "born", "seen", "visits", "notes", "code"};
  spec.layout = "grouped";
  spec.groupBy = "city";
  spec.groupTotals = true;
  auto built = app->BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = Flat(PdfText(shown.PdfBytes()));
  for (const char* printed : {"František Wichterlová", "768.60", "12.00", "2024-04-01 10:30:00",
                              "2023-12-24 08:00:05", "835 ", "2.5", "780.60"}) {
    EXPECT_NE(text.find(printed), std::string::npos) << printed << " in " << text;
  }
  for (const char* unprinted : {"12:00", "835.0", "768.6 ", "…"}) {
    EXPECT_EQ(text.find(unprinted), std::string::npos) << unprinted << " in " << text;
  }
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
  auto summed = process::Run(process::Command{
      .path = "sqlite3", .args = {db, "SELECT SUM(extended) FROM amounts"}});
  ASSERT_TRUE(summed && summed->Success());
  const std::string figure = strings::TrimSpace(summed->out);

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Orders", .provider = "sqlite", .database = db});
  ASSERT_TRUE(saved) << saved.error().message();
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "the view picked as a table" : "the view read by a query");
    model::Report r = app->NewReport("Amounts").Decode();
    for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
    ASSERT_TRUE(app->SetReport(r));
    model::QueryDefinition q;
    q.connectionId = saved->id;
    if (listed) {
      q.mode = "visual";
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
    EXPECT_EQ(r.fields[0].class_, "java.lang.Double");
    EXPECT_EQ(r.fields[1].class_, "java.lang.String");
    auto added = app->AddTotal({"extended", "Sum", "Report", "", "Sum(extended)", "", ""});
    ASSERT_TRUE(added) << added.error().message();
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string text = Flat(PdfText(shown.PdfBytes()));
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
  spec.table = "orders";
  spec.selectedFields = {"order_id", "customer", "product",        "unit_price",
                         "quantity", "discount", "extended_amount"};
  spec.formatNumbers = true;
  auto built = app->BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = Flat(PdfText(shown.PdfBytes()));
  EXPECT_NE(text.find("1,265,793.0395"), std::string::npos) << text.substr(text.size() - 600);
  EXPECT_NE(text.find("Extended Amount"), std::string::npos) << text.substr(0, 600);
  EXPECT_EQ(text.find("…"), std::string::npos);
  app->Shutdown();
}

// A table of pictures written through the runtime's own driver: a JPEG of 40 x 30 pixels, a PNG
// of 24 x 36, a NULL and bytes that are no picture.
void WritePhotos(const std::string& dir, const std::string& url, const std::string& user,
                 const std::string& password, const std::string& binaryType) {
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
  EXPECT_TRUE(listed && listed->Success());
  std::vector<std::string> out;
  for (const std::string& line : strings::Split(listed ? listed->out : "", "\n")) {
    const std::vector<std::string> cells = strings::Fields(line);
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
    EXPECT_EQ(PdfPictures(shown.PdfBytes()), (std::vector<std::string>{"40x30", "24x36"}));
    EXPECT_NE(Flat(PdfText(shown.PdfBytes())).find("Row 4"), std::string::npos);

    // Pictures are counted, never added up: the Total dialog's Sum is refused, and a design that
    // holds one is refused by Validate and Save, naming the element that prints it.
    auto summed = app->AddTotal({"photo", "Sum", "Report", "", "Sum(photo)", "", ""});
    ASSERT_FALSE(summed);
    EXPECT_NE(summed.error().message().find("holds pictures"), std::string::npos)
        << summed.error().message();
    ASSERT_TRUE(app->AddTotal({"photo", "Count", "Report", "", "Count(photo)", "", ""}));
    model::Report r = app->GetReport().Decode();
    r.variables.push_back(model::Variable{.name = "Sum_photo", .class_ = "[B",
                                          .expression = "$F{photo}", .calculation = "Sum",
                                          .resetType = "Report"});
    model::Band& summary = *model::BandByType(r, model::BandSummary);
    model::Element total = model::NewElement(model::ElementField, summary.id, 300, 0);
    total.name = "Photo sum";
    total.binding = model::Expression{"variable", "", "", "Sum_photo", ""};
    const std::string totalId = total.id;
    model::AddElement(r, std::move(total));
    ASSERT_TRUE(app->SetReport(r));
    bool named = false;
    for (const auto& issue : app->ValidateReport()) {
      if (issue.code != "design_refused") continue;
      named = issue.elementId == totalId;
      EXPECT_TRUE(issue.message.starts_with("Text field \"Photo sum\" in the Summary band: its "
                                            "Sum totals field \"photo\", which holds pictures"))
          << issue.message;
    }
    EXPECT_TRUE(named);
    auto stored = app->SaveReportAsPath(dir + "/" + s.name + "/photos.jrxml");
    ASSERT_FALSE(stored);
    EXPECT_NE(stored.error().message().find("Text field \"Photo sum\""), std::string::npos)
        << stored.error().message();
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
