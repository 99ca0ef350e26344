// Values at their extremes print as their database holds them: money, 64-bit, 128-bit and
// unsigned integers, exact decimals, non-finite doubles, times of day, instants with their zone,
// days from year 1 to 9999, zero dates and long texts, in the data preview and through the
// wizard's tabular report, with its Sums; the same JRXML filled by JasperReports alone prints the
// same figures.
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/printed_test.h"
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

using printed::Exec;
using printed::PdfFileText;
using printed::RuntimeReady;
using printed::ZoneGuard;

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// The text without its blanks: a figure a narrow column wraps reads whole in it.
std::string Unwrapped(std::string_view text) { return strings::Join(strings::Fields(text), ""); }

// JasperReports alone, as a program of one's own prints a JRXML: compile, fill over the JDBC
// address, export; the run, or none without a runtime.
std::optional<process::Outcome> RunAlone(const std::string& dir, const std::string& jrxml,
                                         const std::string& url, const std::string& user,
                                         const std::string& password) {
  // The program takes the JRXML, the JDBC address, user, password and PDF path as a[0] to a[4];
  // the argument list below must keep that order. An exception ends it with exit code 1 and its
  // trace on the error stream, which the callers read.
  const std::string filler = R"JAVA(import java.sql.*;
import java.util.HashMap;
import net.sf.jasperreports.engine.*;
public class FillAlone {
  public static void main(String[] a) throws Exception {
    JasperReport report = JasperCompileManager.compileReport(a[0]);
    try (Connection c = DriverManager.getConnection(a[1], a[2], a[3])) {
      JasperExportManager.exportReportToPdfFile(
          JasperFillManager.fillReport(report, new HashMap<>(), c), a[4]);
    } catch (Exception e) {
      // The source launcher can hide an exception whose trace is short.
      e.printStackTrace();
      System.exit(1);
    }
  }
}
)JAVA";
  // An expectation and not an assertion, because gtest's ASSERT macros return without a value and
  // this function has to return one.
  EXPECT_TRUE(fs::WriteFileAtomic(dir + "/FillAlone.java", filler));
  auto runtime = jasper::FindRuntime();
  if (!runtime) return std::nullopt;
  // Given a .java file, the java launcher compiles it in memory and runs it, so no separate
  // compile step is needed. The class path supplies JasperReports to both. Headless mode lets the
  // fill run without a display.
  auto run = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-Djava.awt.headless=true", "-cp", jasper::Classpath(*runtime),
               dir + "/FillAlone.java", jrxml, url, user, password, dir + "/alone.pdf"},
      .timeout = std::chrono::seconds(180)});
  EXPECT_TRUE(run) << run.error().message();
  if (!run) return std::nullopt;
  // A run that exits with an error is still returned. FillAlone demands success, while
  // CheckSkippedHourStops demands failure and reads the error stream.
  return std::move(*run);
}

// The text JasperReports alone prints.
std::string FillAlone(const std::string& dir, const std::string& jrxml, const std::string& url,
                      const std::string& user, const std::string& password) {
  // A failed run is recorded here and gives an empty text, so the caller's searches for printed
  // figures fail as well and do not pass on an older PDF.
  auto run = RunAlone(dir, jrxml, url, user, password);
  EXPECT_TRUE(run && run->Success()) << (run ? run->err : "");
  return run && run->Success() ? PdfFileText(dir + "/alone.pdf") : "";
}

// The JRXML beside a preview's compiled report.
std::string JrxmlOf(const preview::Result& shown) {
  // Only the ending is exchanged: "/tmp/r.jasper" has 13 characters, the replacement starts at 13
  // - 7 = 6, and the result is "/tmp/r.jrxml". The path must end in ".jasper"; an empty one would
  // put the start out of range, so callers check the preview first.
  std::string jrxml = shown.jasperPath;
  jrxml.replace(jrxml.size() - std::string(".jasper").size(), std::string::npos, ".jrxml");
  return jrxml;
}

// One table's expectations. The cells are compared exactly and in row order. The printed figures
// are sought with blanks removed on both sides, the unprinted ones in the text as extracted. An
// empty schema leaves the table unqualified, and an empty spread skips the word order check.
struct Extremes {
  provider::ConnectionConfig config;
  std::string schema, table;
  std::vector<std::string> columns;  // the wizard's columns, the first one a label
  std::vector<std::vector<std::string>> cells;  // the preview of the columns, by label
  std::vector<std::string> printed;             // values and Sums, as the PDF reads them
  std::vector<std::string> unprinted;
  // A text that runs over pages: its words print in their order, with the pages' headings and
  // footings between them.
  std::string spread;
};

// Whether every word of `words` is in `text` in that order, other words between them.
bool PrintsInOrder(const std::string& words, const std::string& text) {
  // Walks the text once and moves to the next wanted word at each match. For "a b" in "a page 2 b"
  // the index goes 1, 1, 1, 2 and the result is true. Taking the earliest match never loses a
  // later one. No wanted words also gives true, so the caller tests for an empty text first.
  const std::vector<std::string> want = strings::Fields(words);
  size_t i = 0;
  for (const std::string& got : strings::Fields(text)) {
    if (i < want.size() && got == want[i]) ++i;
  }
  return i == want.size();
}

// The preview cells, then the wizard's tabular report in the designer and on JasperReports alone
// over the designer's JDBC address.
void CheckExtremes(App& app, const std::string& dir, Extremes x) {
  // x is a copy, so the name given here does not reach the caller's config. A caller that checks
  // one provider several times supplies its own names to keep the saved connections apart.
  if (x.config.name.empty()) x.config.name = "Extremes " + x.config.provider;
  auto saved = app.SaveConnection(x.config);
  ASSERT_TRUE(saved) << saved.error().message();
  // The preview's SQL is written by hand, so its names are quoted by the provider's own dialect.
  // The wizard below gets the plain names.
  const sqldialect::Dialect& dialect = sqldialect::ForProvider(x.config.provider);
  const std::string source = (x.schema.empty() ? "" : dialect.QuoteIdent(x.schema) + ".") +
                             dialect.QuoteIdent(x.table);
  std::vector<std::string> quoted;
  for (const auto& c : x.columns) quoted.push_back(dialect.QuoteIdent(c));
  // Sorting by the first column, the label, fixes the row order; without it the comparison with
  // x.cells would depend on the order in which the database returns rows.
  auto preview = app.PreviewQuery(
      saved->id,
      "SELECT " + strings::Join(quoted, ", ") + " FROM " + source + " ORDER BY " + quoted[0], {});
  ASSERT_TRUE(preview) << preview.error().message();
  // An expectation, so that a wrong preview cell still lets the printed report be checked in the
  // same run.
  EXPECT_EQ(preview->rows, x.cells);

  // Each pass builds and previews the report anew. The first reads the preview's own PDF. The
  // second uses the preview only to obtain the JRXML and fills that outside the app.
  for (const bool alone : {false, true}) {
    SCOPED_TRACE(alone ? "JasperReports alone" : "the designer");
    reportbuilder::Spec spec;
    spec.name = "Extremes";
    spec.connectionId = saved->id;
    spec.schema = x.schema;
    spec.table = x.table;
    spec.selectedFields = x.columns;
    // With number formatting on, the expected figures carry group separators, such as
    // 9,007,199,254,740,993, while the preview cells above hold plain digits.
    spec.formatNumbers = true;
    spec.formatDates = true;
    spec.page = {.size = "Letter", .orientation = "Landscape", .marginTop = 20,
                 .marginBottom = 20, .marginLeft = 20, .marginRight = 20};
    // The wizard's result becomes the live report, which is what PreviewReport renders; that is
    // why the spec is not passed on to it.
    auto built = app.BuildReportFromWizard(spec);
    ASSERT_TRUE(built) << built.error().message();
    preview::Result shown = app.PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    std::string text;
    if (!alone) {
      testfiles::WriteFile(std::filesystem::path(dir) / "designer.pdf", shown.PdfBytes());
      text = PdfFileText(dir + "/designer.pdf");
    } else {
      // Here the address is made from the test's config and not read from the saved connection;
      // user and password travel as separate arguments.
      text = FillAlone(dir, JrxmlOf(shown), dialect.JDBCURL(x.config), x.config.username,
                       x.config.password);
    }
    // A long number can break over two lines in its column, so it is sought with the blanks gone.
    // Neighbouring cells run together too: a printed entry such as "a 2155 170" becomes "a2155170"
    // and so checks a whole row at once.
    const std::string whole = Unwrapped(text);
    for (const std::string& figure : x.printed) {
      EXPECT_NE(whole.find(Unwrapped(figure)), std::string::npos)
          << figure.substr(0, 200) << " in " << text.substr(0, 4000);
    }
    // These are sought in the text with its blanks, since joining neighbouring cells could form a
    // forbidden figure that was never printed. It also lets an entry end in a blank, as "08:30 "
    // does to catch a time without its seconds.
    for (const std::string& u : x.unprinted) {
      EXPECT_EQ(text.find(u), std::string::npos) << u << " in " << text.substr(0, 4000);
    }
    if (!x.spread.empty()) {
      EXPECT_TRUE(PrintsInOrder(x.spread, text)) << text.substr(0, 4000);
    }
  }
}

// The wizard's report over a table whose column holds a clock the zone skips: the fill stops
// naming the field and the column rather than print another clock, in the designer and on
// JasperReports alone with the report extension.
void CheckSkippedHourStops(App& app, const std::string& dir, provider::ConnectionConfig config,
                           const std::string& schema, const std::string& table,
                           const std::string& clock, const char* zone) {
  // The table needs the columns label and seen, which the spec selects. The connection gets a name
  // of its own beside the ones CheckExtremes saves.
  config.name = "Skipped " + config.provider;
  auto saved = app.SaveConnection(config);
  ASSERT_TRUE(saved) << saved.error().message();
  reportbuilder::Spec spec;
  spec.name = "Skipped";
  spec.connectionId = saved->id;
  spec.schema = schema;
  spec.table = table;
  spec.selectedFields = {"label", "seen"};
  spec.formatDates = true;
  auto built = app.BuildReportFromWizard(spec);
  ASSERT_TRUE(built) << built.error().message();
  preview::Result failed = app.PreviewReport({});
  EXPECT_FALSE(failed.ok);
  // Both runs must give this sentence, for example: Column "seen" holds 2024-03-10 02:30:00, a
  // time the clocks of America/New_York skip.
  const std::string held =
      fmt::format(R"(Column "seen" holds {}, a time the clocks of {} skip)", clock, zone);
  // The result is searched as JSON, where each quotation mark is preceded by a backslash, so the
  // sentence is escaped the same way. The error stream below holds it unescaped.
  EXPECT_NE(failed.JSON().find(R"(Field \"seen\" (column \"seen\") cannot be read as )"
                               "java.sql.Timestamp: " +
                               strings::ReplaceAll(held, "\"", "\\\"")),
            std::string::npos)
      << failed.JSON().substr(0, 2000);
  // The report compiled although its fill failed, so the path is there. The JRXML beside it is
  // what the second run needs.
  ASSERT_FALSE(failed.jasperPath.empty());
  // RunAlone and not FillAlone, because this run is meant to fail and FillAlone would record that
  // as an error.
  auto alone = RunAlone(dir, JrxmlOf(failed), sqldialect::ForProvider(config.provider).JDBCURL(config),
                        config.username, config.password);
  // Without this a missing runtime could be taken for the expected failure; only a run that really
  // started is judged below.
  ASSERT_TRUE(alone);
  EXPECT_FALSE(alone->Success());
  EXPECT_NE(alone->err.find(held), std::string::npos) << alone->err.substr(0, 4000);
}

// Checks PostgreSQL values that lose digits or shift when they pass through a double or a time
// zone, then two reports that must fail: one over a skipped hour and one that reads money
// directly.
TEST(PrintedExtremes, PostgreSQLMoneyBigintTimesAndInstants) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // A time with a zone prints its own clock, not that clock moved into New York's.
  ZoneGuard zone("America/New_York");
  // The bigints are the ends of the 64-bit range and 2^53 + 1, which a double cannot hold. Their
  // sum is 9007199254740992, as the two ends add up to -1. The money adds up to 1234.56 +
  // 12345678.90 - 0.01 = 12346913.45. The clock values stand just before and just after New York's
  // skipped hour, and in the hour it has twice.
  auto made = Exec(te::PostgresParams(pg), "postgres",
                   "DROP TABLE IF EXISTS printed_extremes; "
                   "CREATE TABLE printed_extremes (label text, amount money, big bigint, "
                   "at time, seen timestamptz, zoned timetz, clock timestamp); "
                   "INSERT INTO printed_extremes VALUES "
                   "('a', 1234.56, 9223372036854775807, '08:30:00', '2024-03-31 00:30:00.5+00', "
                   "'10:15:00+02', '2024-03-10 01:59:59'), "
                   "('b', 12345678.90, -9223372036854775808, '23:59:59', NULL, '23:45:30-05:30', "
                   "'2024-03-10 03:00:00'), "
                   "('c', -0.01, 9007199254740993, '00:00:00', '2024-01-01 12:00:00+00', "
                   "'00:00:01+00', '2024-11-03 01:30:00'); "
                   "DROP TABLE IF EXISTS printed_skipped; "
                   "CREATE TABLE printed_skipped (label text, seen timestamp); "
                   "INSERT INTO printed_skipped VALUES ('a', '2024-03-10 02:30:00')");
  ASSERT_TRUE(made) << made.error().message();
  // An instant previews as psql shows it: in the session's zone, with its offset.
  auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
  ASSERT_TRUE(db);
  // The server casts the values to text itself, so the expected cells follow its money format and
  // session zone and are not fixed in the test.
  auto rows = (*db)->Query(sq::Context::Background().WithTimeout(30s),
                           "SELECT money '1234.56'::text, seen::text, zoned::text FROM "
                           "printed_extremes ORDER BY label");
  ASSERT_TRUE(rows) << rows.error().message();
  auto shown = provider::relational::ReadAll(std::move(*rows));
  ASSERT_TRUE(shown && shown->size() == 3);
  // std::get throws when a cell holds no string, and row b's seen is NULL. Its expected cell is
  // therefore written as "" below and not read through this helper.
  auto text = [&](size_t row, size_t col) { return std::get<std::string>((*shown)[row][col]); };
  // Only minutes, seconds and the fraction are compared, since the hour depends on the session's
  // zone. A lost half second would show here.
  EXPECT_NE(text(0, 1).find(":30:00.5"), std::string::npos) << text(0, 1);

  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // Rows b and c take the server's money text for 1234.56 and exchange the figure, which keeps the
  // server's currency sign. The unprinted times are the timetz values as New York would show them
  // in winter: 10:15+02 is 08:15 UTC, hence 03:15; 23:45:30-05:30 gives 00:15:30; 00:00:01+00
  // gives 19:00:01.
  Extremes x{
      .config = {.provider = "postgis", .host = pg.host, .port = std::stoll(pg.port),
                 .database = pg.database, .username = pg.user, .password = pg.password,
                 .sslMode = "disable"},
      .schema = "public",
      .table = "printed_extremes",
      .columns = {"label", "amount", "big", "at", "seen", "zoned", "clock"},
      .cells = {{"a", text(0, 0), "9223372036854775807", "08:30:00", text(0, 1), text(0, 2),
                 "2024-03-10 01:59:59"},
                {"b", strings::ReplaceAll(text(0, 0), "1,234.56", "12,345,678.90"),
                 "-9223372036854775808", "23:59:59", "", text(1, 2), "2024-03-10 03:00:00"},
                {"c", strings::ReplaceAll(text(0, 0), "$1,234.56", "-$0.01"),
                 "9007199254740993", "00:00:00", text(2, 1), text(2, 2), "2024-11-03 01:30:00"}},
      .printed = {"1,234.56", "12,345,678.90", "-0.01", "12,346,913.45",
                  "9,223,372,036,854,775,807", "-9,223,372,036,854,775,808",
                  "9,007,199,254,740,993", "9,007,199,254,740,992", "08:30:00", "23:59:59",
                  "00:00:00", "10:15:00", "23:45:30", "00:00:01",
                  "2024-03-10 01:59:59", "2024-03-10 03:00:00", "2024-11-03 01:30:00"},
      // timetz moved into New York's clock.
      .unprinted = {"1970-01-01", "03:15:00", "00:15:30", "19:00:01"},
  };
  // x goes in by value, so its config still has no name when the next check takes it.
  CheckExtremes(*app, home.dir.path(), x);
  CheckSkippedHourStops(*app, home.dir.path(), x.config, "public", "printed_skipped",
                        "2024-03-10 02:30:00", "America/New_York");

  // Money the query itself reads, not the designer, is not read as a number: the fill stops
  // naming the field and its column.
  const std::string connection = app->GetReport().Decode().query.connectionId;
  // The connection id was read from the live report first, because this call starts a new report;
  // the query below takes the id over.
  model::Report r = app->NewReport("Paid").Decode();
  // The loop runs over a copy of the report, which lives as long as the loop. RemoveElement
  // changes r.elements, and removing entries from the map being walked would upset the iteration.
  for (const auto& [id, e] : model::Report(r).elements) model::RemoveElement(r, id);
  ASSERT_TRUE(app->SetReport(r));
  model::QueryDefinition q;
  q.connectionId = connection;
  q.mode = "sql";
  q.manualSql = "SELECT amount AS paid FROM printed_extremes";
  // The returned report carries the fields found for the query, so r is replaced by it before the
  // element is added.
  auto queried = app->UpdateQuery(q);
  ASSERT_TRUE(queried) << queried.error().message();
  r = queried->Decode();
  // The field is declared as a decimal although its column is money. That mismatch is what the
  // fill has to report, so the test first makes sure it exists; at(0) throws if the query gave no
  // field.
  ASSERT_EQ(r.fields.at(0).class_, "java.math.BigDecimal");
  model::Band& detail = *model::BandByType(r, model::BandDetail);
  // The element is tied to the band by its id and prints the field "paid". The report thus uses
  // the column whose reading has to fail.
  model::Element paid = model::NewElement(model::ElementField, detail.id, 0, 0);
  paid.binding.type = std::string(model::ExprField);
  paid.binding.field = "paid";
  model::AddElement(r, std::move(paid));
  ASSERT_TRUE(app->SetReport(r));
  preview::Result failed = app->PreviewReport({});
  ASSERT_FALSE(failed.ok);
  // The message must name both the field and the column, with its quotation marks escaped as in
  // the JSON of the result.
  EXPECT_NE(failed.JSON().find(R"(Field \"paid\" (column \"paid\") cannot be read as )"
                               "java.math.BigDecimal"),
            std::string::npos)
      << failed.JSON().substr(0, 2000);
  app->Shutdown();
}

// Checks values that Java's signed integers and calendar dates cannot hold directly: unsigned
// 64-bit numbers, a date of zeros, and times beyond one day or below zero.
TEST(PrintedExtremes, MariaDBZeroDatesUnsignedAndSpans) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // Berlin's clocks went from 02:00 to 03:00 on 31 March 2024 and showed 02:30 twice on 27
  // October; the driver reads a date and time as its clock there.
  ZoneGuard zone("Europe/Berlin");
  // SET STATEMENT changes sql_mode for this one INSERT only, so the rest of the session keeps its
  // own. 838:59:59 is the longest TIME the server stores, and 1901 and 2155 are the ends of YEAR.
  // The bits add up to 170 + 0 + 255 = 425, a sum that a flag could not give.
  auto made = Exec(te::MySQLParams(my), "mysql",
                   "DROP TABLE IF EXISTS printed_extremes; "
                   "CREATE TABLE printed_extremes (label VARCHAR(10), day DATE, "
                   "huge BIGINT UNSIGNED, span TIME, wide INT UNSIGNED, early DATE, "
                   "seen DATETIME, year YEAR, bits BIT(8)); "
                   "SET STATEMENT sql_mode = '' FOR INSERT INTO printed_extremes VALUES "
                   "('a', '2024-02-29', 18446744073709551615, '08:30:00', 4294967295, "
                   "'0001-01-01', '2024-03-31 01:59:59', 2155, 170), "
                   "('b', '0000-00-00', 9223372036854775808, '838:59:59', 0, '9999-12-31', "
                   "'2024-10-27 02:30:00', 0, 0), "
                   "('c', '1000-01-01', 1, '-01:00:00', 1, '1582-10-04', '9999-12-31 23:59:59', "
                   "1901, 255)");
  ASSERT_TRUE(made) << made.error().message();
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // The Sums leave the range of their columns: 18446744073709551615 + 9223372036854775808 + 1 =
  // 27670116110564327424 is more than 64 unsigned bits hold, and 4294967295 + 0 + 1 = 4294967296
  // is one more than 32 bits hold. A Sum kept in the column's own type would wrap.
  CheckExtremes(
      *app, home.dir.path(),
      {
          .config = {.provider = "mysql", .host = my.host, .port = std::stoll(my.port),
                     .database = my.database, .username = my.user, .password = my.password,
                     .sslMode = "disabled"},
          .schema = my.database,
          .table = "printed_extremes",
          .columns = {"label", "day", "huge", "span", "wide", "early", "seen"},
          .cells = {{"a", "2024-02-29", "18446744073709551615", "08:30:00", "4294967295",
                     "0001-01-01", "2024-03-31 01:59:59"},
                    {"b", "0000-00-00", "9223372036854775808", "838:59:59", "0", "9999-12-31",
                     "2024-10-27 02:30:00"},
                    {"c", "1000-01-01", "1", "-01:00:00", "1", "1582-10-04",
                     "9999-12-31 23:59:59"}},
          .printed = {"2024-02-29", "1000-01-01", "18,446,744,073,709,551,615",
                      "9,223,372,036,854,775,808", "27,670,116,110,564,327,424", "08:30:00",
                      "838:59:59", "4,294,967,295", "4,294,967,296", "0001-01-01", "9999-12-31",
                      "1582-10-04", "2024-03-31 01:59:59", "2024-10-27 02:30:00",
                      "9999-12-31 23:59:59"},
          // The zero date prints empty.
          .unprinted = {"0000", "null", "1970"},
      });
  // A year prints its year, the year 0000 empty (never 2000); BIT(8) is a number, not a flag.
  CheckExtremes(
      *app, home.dir.path(),
      {
          .config = {.name = "Extremes mysql years", .provider = "mysql", .host = my.host,
                     .port = std::stoll(my.port), .database = my.database, .username = my.user,
                     .password = my.password, .sslMode = "disabled"},
          .schema = my.database,
          .table = "printed_extremes",
          .columns = {"label", "year", "bits"},
          .cells = {{"a", "2155", "170"}, {"b", "0000", "0"}, {"c", "1901", "255"}},
          .printed = {"a 2155 170", "c 1901 255", "425"},
          .unprinted = {"2000", "0000", "-01-01", "true", "false"},
      });
  app->Shutdown();
}

// Runs on a file in the temporary home, so it needs no database server.
TEST(PrintedExtremes, SQLite64BitIntegersAndTimes) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // New York's clocks went from 02:00 to 03:00 on 10 March 2024 and showed 01:30 twice on 3
  // November.
  ZoneGuard zone("America/New_York");
  TempHome home;
  const std::string db = home.dir.path() + "/extremes.sqlite";
  // Mode "rwc" creates the file when it is missing. The column small peaks at 2147483647, and its
  // Sum of 2147483649 no longer fits a 32-bit integer. The column big holds the same three values
  // as the PostgreSQL test and has the same Sum.
  auto made = Exec({{"path", db}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE extremes (label TEXT, big INTEGER, small INT, at TIME, "
                   "day DATE, seen DATETIME); "
                   "INSERT INTO extremes VALUES "
                   "('a', 9223372036854775807, 2147483647, '08:30:00', '0001-01-01', "
                   "'2024-03-10 01:59:59'), "
                   "('b', -9223372036854775808, 1, '23:59:59', '9999-12-31', "
                   "'2024-11-03 01:30:00'), "
                   "('c', 9007199254740993, 1, '00:00:00', '1582-10-04', '9999-12-31 23:59:59'); "
                   "CREATE TABLE skipped (label TEXT, seen DATETIME); "
                   "INSERT INTO skipped VALUES ('a', '2024-03-10 02:30:00')");
  ASSERT_TRUE(made) << made.error().message();
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // The unprinted entries catch a time of day or a date that is printed with a substitute date,
  // such as the 1970 epoch, in place of its own value.
  CheckExtremes(
      *app, home.dir.path(),
      {
          .config = {.provider = "sqlite", .database = db},
          .schema = "main",
          .table = "extremes",
          .columns = {"label", "big", "small", "at", "day", "seen"},
          .cells = {{"a", "9223372036854775807", "2147483647", "08:30:00", "0001-01-01",
                     "2024-03-10 01:59:59"},
                    {"b", "-9223372036854775808", "1", "23:59:59", "9999-12-31",
                     "2024-11-03 01:30:00"},
                    {"c", "9007199254740993", "1", "00:00:00", "1582-10-04",
                     "9999-12-31 23:59:59"}},
          .printed = {"9,223,372,036,854,775,807", "-9,223,372,036,854,775,808",
                      "9,007,199,254,740,993", "9,007,199,254,740,992", "2,147,483,649",
                      "08:30:00", "23:59:59", "00:00:00", "0001-01-01", "9999-12-31",
                      "1582-10-04", "2024-03-10 01:59:59", "2024-11-03 01:30:00",
                      "9999-12-31 23:59:59"},
          .unprinted = {"1970", "2000-01-01"},
      });
  // The config is built again with only its provider and file, since CheckSkippedHourStops names
  // the connection itself.
  CheckSkippedHourStops(*app, home.dir.path(), {.provider = "sqlite", .database = db}, "main",
                        "skipped", "2024-03-10 02:30:00", "America/New_York");
  app->Shutdown();
}

// A DuckDB database file written with the runtime's own driver.
void MakeDuckDB(const std::string& dir, const std::string& path, const std::string& sql) {
  // The SQL arrives as one argument and is cut at each ";", so no literal in it may contain a
  // semicolon. The database path is the first argument and the file is made by the JDBC driver.
  const std::string maker = R"JAVA(import java.sql.*;
public class MakeDuckDB {
  public static void main(String[] a) throws Exception {
    try (Connection c = DriverManager.getConnection("jdbc:duckdb:" + a[0]);
         Statement s = c.createStatement()) {
      for (String statement : a[1].split(";")) s.execute(statement);
    }
  }
}
)JAVA";
  // The assertions here return only from this helper. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE, without which a test would go on with no database file.
  ASSERT_TRUE(fs::WriteFileAtomic(dir + "/MakeDuckDB.java", maker));
  auto runtime = jasper::FindRuntime();
  ASSERT_TRUE(runtime);
  auto made = process::Run(process::Command{
      .path = runtime->JavaBin,
      .args = {"-cp", jasper::Classpath(*runtime), dir + "/MakeDuckDB.java", path, sql},
      .timeout = std::chrono::seconds(120)});
  // The message comes from the program's error stream if it ran, and from the launch error if it
  // never started.
  ASSERT_TRUE(made && made->Success()) << (made ? made->err : made.error().message());
}

// In New York, on either side of its daylight-saving changes of 2024: 01:30 EST and 03:30 EDT of
// 10 March are an hour apart, and 01:30 of 3 November is there twice.
TEST(PrintedExtremes, DuckDBIntegersDecimalsDaysInstantsAndLongTexts) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  ZoneGuard zone("America/New_York");
  TempHome home;
  const std::string dir = home.dir.path();
  const std::string db = dir + "/extremes.duckdb";
  // The two HUGEINT ends cancel out, which leaves 18446744073709551616 as their Sum. The decimals
  // add up to 1234567890123456789012345679.0123456788 and the cents to 9999999999999999.99 - 0.01
  // + 0.10 = 10000000000000000.08. Each would lose its last digits in a double.
  ASSERT_NO_FATAL_FAILURE(MakeDuckDB(
      dir, db,
      "CREATE TABLE extremes (label VARCHAR, big BIGINT, huge HUGEINT, exact DECIMAL(38,10), "
      "cents DECIMAL(18,2), ratio DOUBLE, ubig UBIGINT, day DATE, clock TIME, seen TIMESTAMP, "
      "instant TIMESTAMPTZ, flag BOOLEAN, id UUID, note VARCHAR);"
      "INSERT INTO extremes VALUES "
      "('a', 9223372036854775807, 170141183460469231731687303715884105727, "
      "1234567890123456789012345678.0123456789, 9999999999999999.99, 'NaN', "
      "18446744073709551615, '0001-01-01', '08:30:00', '2024-03-10 01:59:59.999999', "
      "'2024-03-10 06:30:00+00', true, '123e4567-e89b-12d3-a456-426614174000', NULL), "
      "('b', -9223372036854775808, -170141183460469231731687303715884105727, -0.0000000001, "
      "-0.01, 'inf', 0, '1582-10-04', '23:59:59', '2024-11-03 01:30:00.5', "
      "'2024-03-10 07:30:00.25+00', false, NULL, NULL), "
      "('c', 9007199254740993, 18446744073709551616, 1, 0.1, '-inf', 1, '9999-12-31', "
      "'00:00:00', '9999-12-31 23:59:59.999999', NULL, NULL, "
      "'00000000-0000-0000-0000-000000000000', "
      "(SELECT string_agg(printf('w%05d', i), ' ' ORDER BY i) || ' xxxxx' "
      "FROM range(1, 14286) t(i)));"
      "CREATE TABLE skipped (label VARCHAR, seen TIMESTAMP);"
      "INSERT INTO skipped VALUES ('a', '2024-03-10 02:30:00')"));
  // Builds the same text as the string_agg in the SQL, so the stored note can be compared word for
  // word.
  std::string note;
  // range(1, 14286) in the SQL leaves out its end, and so does this loop: both give w00001 to
  // w14285.
  for (int i = 1; i < 14286; ++i) note += fmt::format("{}w{:05}", i == 1 ? "" : " ", i);
  note += " xxxxx";
  // 14285 words of 6 characters make 85710, the 14284 blanks between them bring it to 99994, and "
  // xxxxx" adds the last 6. This guards the loop and the SQL against drifting apart.
  ASSERT_EQ(note.size(), 100000u);

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const provider::ConnectionConfig config{.provider = "duckdb", .database = db};
  // One table is checked in three parts, each through its own saved connection to the same file.
  // The name given here keeps CheckExtremes from using its default name for all three.
  auto part = [&](std::string name) {
    provider::ConnectionConfig c = config;
    c.name = "Extremes DuckDB " + std::move(name);
    return c;
  };
  // The preview writes the non-finite doubles as words, while the report prints the infinities as
  // signs. The trailing zeros of 1.0000000000 and 0.10 come from the scale of the column, not from
  // the inserted 1 and 0.1.
  CheckExtremes(
      *app, dir,
      {
          .config = part("numbers"),
          .schema = "main",
          .table = "extremes",
          .columns = {"label", "big", "huge", "exact", "cents", "ratio", "ubig"},
          .cells = {{"a", "9223372036854775807", "170141183460469231731687303715884105727",
                     "1234567890123456789012345678.0123456789", "9999999999999999.99", "NaN",
                     "18446744073709551615"},
                    {"b", "-9223372036854775808", "-170141183460469231731687303715884105727",
                     "-0.0000000001", "-0.01", "Infinity", "0"},
                    {"c", "9007199254740993", "18446744073709551616", "1.0000000000", "0.10",
                     "-Infinity", "1"}},
          .printed = {"9,223,372,036,854,775,807", "-9,223,372,036,854,775,808",
                      "9,007,199,254,740,993", "9,007,199,254,740,992",
                      "170,141,183,460,469,231,731,687,303,715,884,105,727",
                      "-170,141,183,460,469,231,731,687,303,715,884,105,727",
                      "18,446,744,073,709,551,616",
                      "1,234,567,890,123,456,789,012,345,678.0123456789", "-0.0000000001",
                      "1.0000000000", "1,234,567,890,123,456,789,012,345,679.0123456788",
                      "9,999,999,999,999,999.99", "-0.01", "0.10", "10,000,000,000,000,000.08",
                      "NaN", "∞", "-∞", "18446744073709551615"},
      });
  // The preview keeps the microseconds, while the print is sought to the second. The unprinted
  // days are shifts between the Julian and Gregorian calendars: 10 days turn 1582-10-04 into
  // 1582-10-14, and 2 days turn 0001-01-01 into 0001-01-03 or 0000-12-30.
  CheckExtremes(
      *app, dir,
      {
          .config = part("days"),
          .schema = "main",
          .table = "extremes",
          .columns = {"label", "day", "clock", "seen", "instant", "flag", "id"},
          .cells = {{"a", "0001-01-01", "08:30:00", "2024-03-10 01:59:59.999999",
                     "2024-03-10 01:30:00-05",
                     "true", "123e4567-e89b-12d3-a456-426614174000"},
                    {"b", "1582-10-04", "23:59:59", "2024-11-03 01:30:00.5",
                     "2024-03-10 03:30:00.25-04", "false", ""},
                    {"c", "9999-12-31", "00:00:00", "9999-12-31 23:59:59.999999", "", "",
                     "00000000-0000-0000-0000-000000000000"}},
          .printed = {"0001-01-01", "1582-10-04", "9999-12-31", "08:30:00", "23:59:59",
                      "00:00:00", "2024-03-10 01:59:59", "2024-11-03 01:30:00",
                      "9999-12-31 23:59:59", "2024-03-10 01:30:00", "2024-03-10 03:30:00",
                      "true", "false", "123e4567-e89b-12d3-a456-426614174000",
                      "00000000-0000-0000-0000-000000000000"},
          .unprinted = {"1970", "08:30 ", "1582-10-14", "0000-12-30", "0001-01-03"},
      });
  // No printed figures are given, because the long note breaks over many pages and would not be
  // found in one piece. Its words are followed in order instead.
  CheckExtremes(*app, dir,
                {
                    .config = part("texts"),
                    .schema = "main",
                    .table = "extremes",
                    .columns = {"label", "note"},
                    .cells = {{"a", ""}, {"b", ""}, {"c", note}},
                    .spread = note,
                });
  CheckSkippedHourStops(*app, dir, part("skipped"), "main", "skipped", "2024-03-10 02:30:00",
                        "America/New_York");
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app

namespace orvane::app {
namespace {

// A report moved between PostgreSQL, DuckDB and SQLite takes the table of the same name there,
// its fields' classes from that database, and prints that database's figures; a connection
// that cannot run it is refused with the reason and leaves the report on its own.
TEST(PrintedConnections, AReportMovesBetweenPostgreSQLDuckDBAndSQLite) {
  // The three databases hold the same table with different figures, so the number on the page
  // tells which database was really read.
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // PostgreSQL's cases column is a 32-bit integer, while the DuckDB one is BIGINT. The field's
  // class therefore has to change when the report moves, from Integer to Long and back.
  ASSERT_TRUE(Exec(te::PostgresParams(pg), "postgres",
                   "DROP TABLE IF EXISTS moved_cases; "
                   "CREATE TABLE moved_cases (district text, cases integer); "
                   "INSERT INTO moved_cases VALUES ('Brno', 1101), ('Zlín', 2202)"));
  TempHome home;
  const std::string dir = home.dir.path();
  ASSERT_NO_FATAL_FAILURE(MakeDuckDB(
      dir, dir + "/cases.duckdb",
      "CREATE TABLE moved_cases (district VARCHAR, cases BIGINT);"
      "INSERT INTO moved_cases VALUES ('Brno', 3303), ('Zlín', 4404)"));
  ASSERT_TRUE(Exec({{"path", dir + "/cases.sqlite"}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE moved_cases (district TEXT, cases INTEGER); "
                   "INSERT INTO moved_cases VALUES ('Brno', 5505), ('Zlín', 6606)"));
  // This file opens as a database but has no moved_cases table; it serves the first refusal below.
  ASSERT_TRUE(Exec({{"path", dir + "/other.sqlite"}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE unrelated (x INTEGER)"));

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // A connection that cannot be saved is recorded as a failure and gives an empty id, so the
  // lambda can still return a string.
  auto save = [&](provider::ConnectionConfig c) {
    auto saved = app->SaveConnection(std::move(c));
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : std::string();
  };
  const std::string pgId =
      save({.name = "Cases PG", .provider = "postgis", .host = pg.host,
            .port = std::stoll(pg.port), .database = pg.database, .username = pg.user,
            .password = pg.password, .sslMode = "disable"});
  const std::string duckId =
      save({.name = "Cases DuckDB", .provider = "duckdb", .database = dir + "/cases.duckdb"});
  const std::string sqliteId =
      save({.name = "Cases SQLite", .provider = "sqlite", .database = dir + "/cases.sqlite"});
  const std::string otherId =
      save({.name = "Other SQLite", .provider = "sqlite", .database = dir + "/other.sqlite"});

  // The spec does not ask for number formatting, and the figures are sought without separators:
  // "1101", not "1,101".
  reportbuilder::Spec spec;
  spec.name = "Cases";
  spec.connectionId = pgId;
  spec.schema = "public";
  spec.table = "moved_cases";
  spec.selectedFields = {"district", "cases"};
  ASSERT_TRUE(app->BuildReportFromWizard(spec));

  // Renders whatever report is live at the moment, so it must be called after the change it is to
  // show. Every call overwrites shown.pdf; what names the step in a failure.
  auto prints = [&](const std::string& what) {
    preview::Result shown = app->PreviewReport({});
    EXPECT_TRUE(shown.ok) << what << ": " << shown.JSON().substr(0, 1500);
    testfiles::WriteFile(std::filesystem::path(dir) / "shown.pdf", shown.PdfBytes());
    return PdfFileText(dir + "/shown.pdf");
  };
  // Reads the class from the live report, not from the value ChangeReportConnection returned, so
  // it shows that the change was kept. "none" means that the field itself is gone.
  auto casesClass = [&] {
    model::Report r = app->GetReport().Decode();
    for (const auto& f : r.fields)
      if (f.name == "cases") return f.class_;
    return std::string("none");
  };
  // Each step's unprinted figure belongs to the database the report has just left, so rows kept
  // from there would be noticed. The order therefore matters. SQLite comes twice, reached from
  // DuckDB and from PostgreSQL, and comes last because the refusals below expect the report to be
  // on it.
  struct Step {
    std::string id, provider, printed, unprinted, cls;
  } steps[] = {
      {duckId, "duckdb", "3303", "1101", "java.lang.Long"},
      {sqliteId, "sqlite", "5505", "3303", "java.lang.Long"},
      {pgId, "postgis", "1101", "5505", "java.lang.Integer"},
      {sqliteId, "sqlite", "5505", "1101", "java.lang.Long"},
  };
  std::string text = prints("PostgreSQL");
  EXPECT_NE(text.find("1101"), std::string::npos) << text;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.provider);
    auto moved = app->ChangeReportConnection(step.id);
    ASSERT_TRUE(moved) << moved.error().message();
    model::Report r = moved->Decode();
    // The id is kept in two places, the data source and the query, and both have to follow the
    // move.
    EXPECT_EQ(r.dataSource.connectionId, step.id);
    EXPECT_EQ(r.query.connectionId, step.id);
    EXPECT_EQ(r.dataSource.provider, step.provider);
    EXPECT_EQ(casesClass(), step.cls);
    text = prints(step.provider);
    EXPECT_NE(text.find(step.printed), std::string::npos) << text;
    EXPECT_EQ(text.find(step.unprinted), std::string::npos) << text;
  }

  // Refused: a database without the table, and, in a saved project, a DuckDB file outside it.
  const std::string before = app->GetReport().JSON();
  // other.sqlite can be opened, so the refusal comes from the query, and its reason names the
  // missing table.
  auto lacking = app->ChangeReportConnection(otherId);
  ASSERT_FALSE(lacking);
  EXPECT_EQ(lacking.error().message(),
            "The report stays on its connection: Other SQLite cannot run its query (this "
            "connection has no table \"moved_cases\")");
  // The whole report is compared as JSON, so a half-made change to a field, the query or the data
  // source would show.
  EXPECT_EQ(app->GetReport().JSON(), before);
  // Saving gives the report a project folder. Before this the same DuckDB connection was accepted
  // in the first step; now its file lies outside the folder and is refused.
  ASSERT_TRUE(app->SaveReportAsPath(dir + "/project/cases.jrxml"));
  auto outside = app->ChangeReportConnection(duckId);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message(),
            "The report stays on its connection: database file is not in the report (copy "
            "cases.duckdb into the project's data folder and name it relatively, as "
            "data/cases.duckdb)");
  EXPECT_EQ(app->GetReport().Decode().dataSource.connectionId, sqliteId);
  text = prints("SQLite after the refusals");
  // The refused DuckDB would have printed 3303; 5505 shows that the report still runs on SQLite.
  EXPECT_NE(text.find("5505"), std::string::npos) << text;
  // The same file copied into the project's data folder, named by its absolute path there.
  std::filesystem::create_directories(dir + "/project/data");
  std::filesystem::copy_file(dir + "/cases.duckdb", dir + "/project/data/cases.duckdb");
  // An absolute path is enough as long as it leads into the project folder, although the refusal
  // above advises a relative one.
  const std::string insideId = save(
      {.name = "Cases DuckDB inside", .provider = "duckdb", .database = dir + "/project/data/cases.duckdb"});
  auto inside = app->ChangeReportConnection(insideId);
  ASSERT_TRUE(inside) << inside.error().message();
  text = prints("DuckDB inside the project");
  // The file is a copy, so DuckDB's figure comes back, which shows that the report left SQLite and
  // reads from inside the project.
  EXPECT_NE(text.find("3303"), std::string::npos) << text;
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
