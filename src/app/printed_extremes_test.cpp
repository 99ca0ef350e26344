// Values at their extremes print as their database holds them: money, 64-bit and unsigned
// integers, times of day, instants with their zone and zero dates, in the data preview and
// through the wizard's tabular report, with its Sums; the same JRXML filled by JasperReports
// alone prints the same figures.
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_home.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "provider/relational/preview.h"
#include "reportbuilder/spec.h"
#include "sqldialect/dialect.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

bool RuntimeReady() {
  auto runtime = jasper::FindRuntime();
  if (runtime) return true;
  if (te::InCI()) ADD_FAILURE() << "report runtime missing: " << runtime.error().message();
  return false;
}

// The printed text with every run of white space one blank.
std::string PdfText(const std::string& path) {
  auto text =
      process::Run(process::Command{.path = "pdftotext", .args = {"-raw", path, "-"}});
  EXPECT_TRUE(text && text->Success());
  return text ? strings::Join(strings::Fields(text->out), " ") : "";
}

Status Exec(const sq::Params& params, const std::string& driver, const std::string& sql) {
  ORVANE_ASSIGN(auto db, sq::DB::Open(driver, params));
  for (const std::string& statement : strings::Split(sql, ";")) {
    if (strings::TrimSpace(statement).empty()) continue;
    ORVANE_TRY(db->Exec(sq::Context::Background().WithTimeout(30s), statement));
  }
  return Ok();
}

// JasperReports alone, as a program of one's own prints a JRXML: compile, fill over the JDBC
// address, export.
std::string FillAlone(const std::string& dir, const std::string& jrxml, const std::string& url,
                      const std::string& user, const std::string& password) {
  const std::string filler = R"JAVA(import java.sql.*;
import java.util.HashMap;
import net.sf.jasperreports.engine.*;
public class FillAlone {
  public static void main(String[] a) throws Exception {
    JasperReport report = JasperCompileManager.compileReport(a[0]);
    try (Connection c = DriverManager.getConnection(a[1], a[2], a[3])) {
      JasperExportManager.exportReportToPdfFile(
          JasperFillManager.fillReport(report, new HashMap<>(), c), a[4]);
    }
  }
}
)JAVA";
  EXPECT_TRUE(fs::WriteFileAtomic(dir + "/FillAlone.java", filler));
  auto runtime = jasper::FindRuntime();
  if (!runtime) return "";
  const std::string pdf = dir + "/alone.pdf";
  auto run = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-Djava.awt.headless=true", "-cp", jasper::Classpath(*runtime),
               dir + "/FillAlone.java", jrxml, url, user, password, pdf},
      .timeout = std::chrono::seconds(180)});
  EXPECT_TRUE(run && run->Success()) << (run ? run->err : run.error().message());
  return run && run->Success() ? PdfText(pdf) : "";
}

struct Extremes {
  provider::ConnectionConfig config;
  std::string schema, table;
  std::vector<std::string> columns;  // the wizard's columns, the first one a label
  std::vector<std::vector<std::string>> cells;  // the preview of the columns, by label
  std::vector<std::string> printed;             // values and Sums, as the PDF reads them
  std::vector<std::string> unprinted;
};

// The preview cells, then the wizard's tabular report in the designer and on JasperReports alone
// over the designer's JDBC address.
void CheckExtremes(App& app, const std::string& dir, Extremes x) {
  x.config.name = "Extremes " + x.config.provider;
  auto saved = app.SaveConnection(x.config);
  ASSERT_TRUE(saved) << saved.error().message();
  const sqldialect::Dialect& dialect = sqldialect::ForProvider(x.config.provider);
  const std::string source = (x.schema.empty() ? "" : dialect.QuoteIdent(x.schema) + ".") +
                             dialect.QuoteIdent(x.table);
  std::vector<std::string> quoted;
  for (const auto& c : x.columns) quoted.push_back(dialect.QuoteIdent(c));
  auto preview = app.PreviewQuery(
      saved->id,
      "SELECT " + strings::Join(quoted, ", ") + " FROM " + source + " ORDER BY " + quoted[0], {});
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->rows, x.cells);

  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "JasperReports alone" : "the designer");
    reportbuilder::Spec spec;
    spec.name = "Extremes";
    spec.connectionId = saved->id;
    spec.schema = x.schema;
    spec.table = x.table;
    spec.selectedFields = x.columns;
    spec.formatNumbers = true;
    spec.formatDates = true;
    spec.page = {.size = "Letter", .orientation = "Landscape", .marginTop = 20,
                 .marginBottom = 20, .marginLeft = 20, .marginRight = 20};
    auto built = app.BuildReportFromWizard(spec);
    ASSERT_TRUE(built) << built.error().message();
    preview::Result shown = app.PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    std::string text;
    if (!alone) {
      testfiles::WriteFile(std::filesystem::path(dir) / "designer.pdf", shown.PdfBytes());
      text = PdfText(dir + "/designer.pdf");
    } else {
      std::string jrxml = shown.jasperPath;
      jrxml.replace(jrxml.size() - std::string(".jasper").size(), std::string::npos, ".jrxml");
      text = FillAlone(dir, jrxml, dialect.JDBCURL(x.config), x.config.username,
                       x.config.password);
    }
    for (const std::string& figure : x.printed) {
      EXPECT_NE(text.find(figure), std::string::npos) << figure << " in " << text;
    }
    for (const std::string& u : x.unprinted) {
      EXPECT_EQ(text.find(u), std::string::npos) << u << " in " << text;
    }
  }
}

TEST(PrintedExtremes, PostgreSQLMoneyBigintTimesAndInstants) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  auto made = Exec(te::PostgresParams(pg), "postgres",
                   "DROP TABLE IF EXISTS printed_extremes; "
                   "CREATE TABLE printed_extremes (label text, amount money, big bigint, "
                   "at time, seen timestamptz); "
                   "INSERT INTO printed_extremes VALUES "
                   "('a', 1234.56, 9223372036854775807, '08:30:00', '2024-03-31 00:30:00.5+00'), "
                   "('b', 12345678.90, -9223372036854775808, '23:59:59', NULL), "
                   "('c', -0.01, 9007199254740993, '00:00:00', '2024-01-01 12:00:00+00')");
  ASSERT_TRUE(made) << made.error().message();
  // An instant previews as psql shows it: in the session's zone, with its offset.
  auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
  ASSERT_TRUE(db);
  auto rows = (*db)->Query(sq::Context::Background().WithTimeout(30s),
                           "SELECT money '1234.56'::text, seen::text FROM "
                           "printed_extremes ORDER BY label");
  ASSERT_TRUE(rows) << rows.error().message();
  auto shown = provider::relational::ReadAll(std::move(*rows));
  ASSERT_TRUE(shown && shown->size() == 3);
  auto text = [&](size_t row, size_t col) { return std::get<std::string>((*shown)[row][col]); };
  EXPECT_NE(text(0, 1).find(":30:00.5"), std::string::npos) << text(0, 1);

  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  Extremes x{
      .config = {.provider = "postgis", .host = pg.host, .port = std::stoll(pg.port),
                 .database = pg.database, .username = pg.user, .password = pg.password,
                 .sslMode = "disable"},
      .schema = "public",
      .table = "printed_extremes",
      .columns = {"label", "amount", "big", "at", "seen"},
      .cells = {{"a", text(0, 0), "9223372036854775807", "08:30:00", text(0, 1)},
                {"b", strings::ReplaceAll(text(0, 0), "1,234.56", "12,345,678.90"),
                 "-9223372036854775808", "23:59:59", ""},
                {"c", strings::ReplaceAll(text(0, 0), "$1,234.56", "-$0.01"),
                 "9007199254740993", "00:00:00", text(2, 1)}},
      .printed = {"1,234.56", "12,345,678.90", "-0.01", "12,346,913.45",
                  "9,223,372,036,854,775,807", "-9,223,372,036,854,775,808",
                  "9,007,199,254,740,993", "9,007,199,254,740,992", "08:30:00", "23:59:59",
                  "00:00:00"},
      .unprinted = {"1970-01-01"},
  };
  CheckExtremes(*app, home.dir.path(), x);

  // Money the query itself reads, not the designer, is not read as a number: the fill stops
  // naming the field and its column.
  const std::string connection = app->GetReport().Decode().query.connectionId;
  model::Report r = app->NewReport("Paid").Decode();
  for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
  ASSERT_TRUE(app->SetReport(r));
  model::QueryDefinition q;
  q.connectionId = connection;
  q.mode = "sql";
  q.manualSql = "SELECT amount AS paid FROM printed_extremes";
  auto queried = app->UpdateQuery(q);
  ASSERT_TRUE(queried) << queried.error().message();
  r = queried->Decode();
  ASSERT_EQ(r.fields.at(0).class_, "java.math.BigDecimal");
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  model::Element paid = model::NewElement(model::ElementField, detail.id, 0, 0);
  paid.binding.type = std::string(model::ExprField);
  paid.binding.field = "paid";
  model::AddElement(r, std::move(paid));
  ASSERT_TRUE(app->SetReport(r));
  preview::Result failed = app->PreviewReport({});
  ASSERT_FALSE(failed.ok);
  EXPECT_NE(failed.JSON().find(R"(Field \"paid\" (column \"paid\") cannot be read as )"
                               "java.math.BigDecimal"),
            std::string::npos)
      << failed.JSON().substr(0, 2000);
  app->Shutdown();
}

TEST(PrintedExtremes, MariaDBZeroDatesUnsignedAndSpans) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  auto made = Exec(te::MySQLParams(my), "mysql",
                   "DROP TABLE IF EXISTS printed_extremes; "
                   "CREATE TABLE printed_extremes (label VARCHAR(10), day DATE, "
                   "huge BIGINT UNSIGNED, span TIME, wide INT UNSIGNED); "
                   "SET STATEMENT sql_mode = '' FOR INSERT INTO printed_extremes VALUES "
                   "('a', '2024-02-29', 18446744073709551615, '08:30:00', 4294967295), "
                   "('b', '0000-00-00', 9223372036854775808, '838:59:59', 0), "
                   "('c', '1000-01-01', 1, '-01:00:00', 1)");
  ASSERT_TRUE(made) << made.error().message();
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  CheckExtremes(
      *app, home.dir.path(),
      {
          .config = {.provider = "mysql", .host = my.host, .port = std::stoll(my.port),
                     .database = my.database, .username = my.user, .password = my.password,
                     .sslMode = "disabled"},
          .schema = my.database,
          .table = "printed_extremes",
          .columns = {"label", "day", "huge", "span", "wide"},
          .cells = {{"a", "2024-02-29", "18446744073709551615", "08:30:00", "4294967295"},
                    {"b", "0000-00-00", "9223372036854775808", "838:59:59", "0"},
                    {"c", "1000-01-01", "1", "-01:00:00", "1"}},
          .printed = {"2024-02-29", "1000-01-01", "18,446,744,073,709,551,615",
                      "9,223,372,036,854,775,808", "27,670,116,110,564,327,424", "08:30:00",
                      "838:59:59", "4,294,967,295", "4,294,967,296"},
          // The zero date prints empty.
          .unprinted = {"0000", "null", "1970"},
      });
  app->Shutdown();
}

TEST(PrintedExtremes, SQLite64BitIntegersAndTimes) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  const std::string db = home.dir.path() + "/extremes.sqlite";
  auto made = Exec({{"path", db}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE extremes (label TEXT, big INTEGER, small INT, at TIME); "
                   "INSERT INTO extremes VALUES "
                   "('a', 9223372036854775807, 2147483647, '08:30:00'), "
                   "('b', -9223372036854775808, 1, '23:59:59'), "
                   "('c', 9007199254740993, 1, '00:00:00')");
  ASSERT_TRUE(made) << made.error().message();
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  CheckExtremes(
      *app, home.dir.path(),
      {
          .config = {.provider = "sqlite", .database = db},
          .schema = "main",
          .table = "extremes",
          .columns = {"label", "big", "small", "at"},
          .cells = {{"a", "9223372036854775807", "2147483647", "08:30:00"},
                    {"b", "-9223372036854775808", "1", "23:59:59"},
                    {"c", "9007199254740993", "1", "00:00:00"}},
          .printed = {"9,223,372,036,854,775,807", "-9,223,372,036,854,775,808",
                      "9,007,199,254,740,993", "9,007,199,254,740,992", "2,147,483,649",
                      "08:30:00", "23:59:59", "00:00:00"},
          .unprinted = {"1970", "2000-01-01"},
      });
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
