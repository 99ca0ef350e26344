// Values at their edges from documents and from Cassandra, as the data preview shows them and as
// the wizard's tabular report prints them and their totals: numbers written with an exponent at
// their scale, NaN and the infinities, days before the Gregorian calendar and Excel's first days
// of 1900.
#include <time.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/fs.h"
#include "base/process.h"
#include "base/strings.h"
#include "docsource/excelfile/test_workbook.h"
#include "jasper/runtime.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/testenv.h"
#include "provider/cassandra/cql/testnode.h"
#include "reportbuilder/spec.h"

namespace orvane::app {
namespace {

using printed::PrintedText;
using printed::RuntimeReady;
using printed::ZoneGuard;

namespace te = platform::sqldb::testenv;
namespace tb = docsource::excelfile::testbook;

// Date-times print in the local zone: their clock is checked only where that zone is UTC at the
// instant (the zone's offset then may differ from today's).
bool UTCAt(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  return localtime_r(&t, &local) != nullptr && local.tm_gmtoff == 0;
}

struct Case {
  std::string name;
  provider::ConnectionConfig config;
  std::string schema, table;
  std::vector<std::string> fields;
  std::vector<std::vector<std::string>> cells;  // the data preview's rows, in the query's order
  std::vector<std::string> printed;             // detail lines and the totals line
};

// Builds the wizard's tabular report over each case's table, then checks the preview cells of
// SELECT * and the printed lines.
void CheckCases(std::vector<Case> cases) {
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.config.name = "Edges " + c.name;
    auto saved = app->SaveConnection(c.config);
    ASSERT_TRUE(saved) << saved.error().message();

    std::string list;
    for (const auto& f : c.fields) list += (list.empty() ? "" : ", ") + f;
    const std::string from = c.name == "Cassandra" ? c.table : "\"" + c.schema + "\".\"" + c.table + "\"";
    auto shown = app->PreviewQuery(saved->id, "SELECT " + list + " FROM " + from, {});
    ASSERT_TRUE(shown) << shown.error().message();
    std::vector<std::vector<std::string>> cells = shown->rows;
    // Cassandra hands rows back in its partitions' order.
    if (c.name == "Cassandra") std::sort(cells.begin(), cells.end());
    EXPECT_EQ(cells, c.cells);

    reportbuilder::Spec spec;
    spec.name = "Edges";
    spec.connectionId = saved->id;
    spec.schema = c.schema;
    spec.table = c.table;
    spec.selectedFields = c.fields;
    auto built = app->BuildReportFromWizard(spec);
    ASSERT_TRUE(built) << built.error().message();
    preview::Result printed = app->PreviewReport({});
    ASSERT_TRUE(printed.ok) << printed.JSON().substr(0, 2000);
    const std::string text = PrintedText(printed.PdfBytes());
    for (const std::string& line : c.printed) {
      EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
    EXPECT_TRUE(app->DeleteConnection(saved->id));
  }
  app->Shutdown();
}

// The five columns every document holds: amounts written with an exponent among plain ones (their
// decimals make the scale, 0.025 three), a column with a number too small for any scale (printed
// at its shortest), and days on both sides of 15 October 1582.
const char* kDocumentRows[][4] = {
    {"r1", "0.1", "0.1", "0001-01-01"},
    {"r2", "1.5e3", "5e-324", "1582-10-04"},
    {"r3", "2.5e-2", "2.5", "1582-10-15"},
};

TEST(DocumentValues, EdgesPreviewAndPrintAsWritten) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  const std::string dir = home.dir.path();
  std::string csv = "name,amount,tiny,day\n", json;
  for (const auto& r : kDocumentRows) {
    csv += fmt::format("{},{},{},{}\n", r[0], r[1], r[2], r[3]);
    json += fmt::format(R"({}{{"name": "{}", "amount": {}, "tiny": {}, "day": "{}"}})",
                        json.empty() ? "" : ",", r[0], r[1], r[2], r[3]);
  }
  testfiles::WriteFile(home.dir / "edges.csv", csv);
  testfiles::WriteFile(home.dir / "edges.json", "{\"edges\": [" + json + "]}");
  // The workbook holds the days as ISO cells and, beside them, serials shown as dates: 1 and 59
  // are the first and the last day before Excel's 29 February 1900, 61 the day after it.
  std::string rows = tb::row(1, tb::inl("A1", "name") + tb::inl("B1", "amount") + tb::inl("C1", "tiny") +
                                    tb::inl("D1", "day") + tb::inl("E1", "serial"));
  const char* serials[] = {"1", "59", "61"};
  for (int i = 0; i < 3; ++i) {
    const auto& r = kDocumentRows[i];
    const std::string n = std::to_string(i + 2);
    rows += tb::row(i + 2, tb::inl("A" + n, r[0]) + tb::num("B" + n, r[1]) + tb::num("C" + n, r[2]) +
                               "<c r=\"D" + n + "\" t=\"d\"><v>" + r[3] + "</v></c>" +
                               tb::num("E" + n, serials[i], 1));
  }
  testfiles::WriteFile(home.dir / "edges.xlsx", tb::workbook({{"edges", rows, "", ""}}));

  const std::vector<std::vector<std::string>> cells = {
      {"r1", "0.1", "0.1", "0001-01-01"},
      {"r2", "1500", "0." + std::string(323, '0') + "5", "1582-10-04"},
      {"r3", "0.025", "2.5", "1582-10-15"},
  };
  const std::vector<std::string> printed = {"r1 0.100 0.1 0001-01-01", "r2 1500.000 0 1582-10-04",
                                            "r3 0.025 2.5 1582-10-15", "1500.125 2.6"};
  const std::vector<std::string> fields = {"name", "amount", "tiny", "day"};
  std::vector<Case> cases = {
      {"CSV", {.provider = "csv", .database = dir + "/edges.csv"}, "data", "edges", fields, cells, printed},
      {"JSON",
       {.provider = "json", .database = dir + "/edges.json", .options = {{"collection", "edges"}}},
       "data", "edges", fields, cells, printed},
  };
  Case excel{"Excel", {.provider = "excel", .database = dir + "/edges.xlsx"}, "data", "edges",
             {"name", "amount", "tiny", "day", "serial"}, cells, printed};
  const char* serialDays[] = {"1900-01-01", "1900-02-28", "1900-03-01"};
  for (int i = 0; i < 3; ++i) {
    excel.cells[static_cast<size_t>(i)].push_back(serialDays[i]);
    excel.printed[static_cast<size_t>(i)] += std::string(" ") + serialDays[i];
  }
  cases.push_back(std::move(excel));
  CheckCases(std::move(cases));
}

// An instant as the local zone's clock reads it.
std::string LocalClock(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  return buf;
}

// Date-times written without a zone print as they read in every zone the program runs in; those
// with a zone or an offset print their instant in that zone, and the data preview shows them in
// UTC with their Z. A clock the zone skips is shown as written and stops the report naming its
// field and column.
TEST(DocumentValues, DateTimesPrintTheirClockInEveryZone) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  struct Row {
    const char *name, *seen, *at;
    int64_t atSeconds;  // the instant of at
  };
  const Row rows[] = {
      {"r1", "2024-02-29 23:59:59.999999", "2024-01-05T10:00:00+02:00", 1704441600},
      {"r2", "2024-03-10T01:59:59", "2024-07-01T12:00:00Z", 1719835200},
      {"r3", "2024-11-03 01:30:00", "2024-03-31T00:30:00-05:00", 1711863000},
  };
  const char* atCells[] = {"2024-01-05T08:00:00Z", "2024-07-01T12:00:00Z", "2024-03-31T05:30:00Z"};
  const char* seenCells[] = {"2024-02-29 23:59:59.999999", "2024-03-10 01:59:59", "2024-11-03 01:30:00"};
  // The workbook's clocks are serials shown as date and time.
  const char* serials[] = {"45351.5", "45361.0625", "45599.0625"};
  const char* serialCells[] = {"2024-02-29 12:00:00", "2024-03-10 01:30:00", "2024-11-03 01:30:00"};
  for (const char* zone : {"UTC", "America/New_York", "Europe/Berlin"}) {
    SCOPED_TRACE(zone);
    ZoneGuard guard(zone);
    TempHome home;
    const std::string dir = home.dir.path();
    std::string csv = "name,seen,at\n", json, xml = "<log>";
    std::string sheet = tb::row(1, tb::inl("A1", "name") + tb::inl("B1", "seen") + tb::inl("C1", "at"));
    std::vector<std::vector<std::string>> cells, sheetCells;
    std::vector<std::string> printed, sheetPrinted;
    for (int i = 0; i < 3; ++i) {
      const Row& r = rows[i];
      csv += fmt::format("{},{},{}\n", r.name, r.seen, r.at);
      json += fmt::format(R"({}{{"name": "{}", "seen": "{}", "at": "{}"}})", json.empty() ? "" : ",",
                          r.name, r.seen, r.at);
      xml += fmt::format("<entry><name>{}</name><seen>{}</seen><at>{}</at></entry>", r.name, r.seen, r.at);
      const std::string n = std::to_string(i + 2);
      sheet += tb::row(i + 2, tb::inl("A" + n, r.name) + tb::num("B" + n, serials[i], 3) +
                                  "<c r=\"C" + n + "\" t=\"d\"><v>" + r.at + "</v></c>");
      cells.push_back({r.name, seenCells[i], atCells[i]});
      sheetCells.push_back({r.name, serialCells[i], atCells[i]});
      const std::string clock = std::string(seenCells[i]).substr(0, 19);
      printed.push_back(fmt::format("{} {} {}", r.name, clock, LocalClock(r.atSeconds)));
      sheetPrinted.push_back(fmt::format("{} {} {}", r.name, serialCells[i], LocalClock(r.atSeconds)));
    }
    testfiles::WriteFile(home.dir / "log.csv", csv);
    testfiles::WriteFile(home.dir / "log.json", "{\"log\": [" + json + "]}");
    testfiles::WriteFile(home.dir / "log.xml", xml + "</log>");
    testfiles::WriteFile(home.dir / "log.xlsx", tb::workbook({{"log", sheet, "", ""}}));
    const std::vector<std::string> fields = {"name", "seen", "at"};
    CheckCases({
        {"CSV", {.provider = "csv", .database = dir + "/log.csv"}, "data", "log", fields, cells, printed},
        {"JSON",
         {.provider = "json", .database = dir + "/log.json", .options = {{"collection", "log"}}},
         "data", "log", fields, cells, printed},
        {"XML", {.provider = "xml", .database = dir + "/log.xml"}, "data", "/log/entry", fields, cells,
         printed},
        {"Excel", {.provider = "excel", .database = dir + "/log.xlsx"}, "data", "log", fields,
         sheetCells, sheetPrinted},
    });

    // The hour the clocks skip there.
    const std::string skipped = std::string(zone) == "America/New_York" ? "2024-03-10 02:30:00"
                                : std::string(zone) == "Europe/Berlin"  ? "2024-03-31 02:30:00"
                                                                        : "";
    if (skipped.empty()) continue;
    testfiles::WriteFile(home.dir / "skip.csv", "name,seen\nr1," + skipped + "\n");
    auto app = NewApp();
    ASSERT_TRUE(app->InitWithProgress(nullptr));
    auto saved = app->SaveConnection({.name = "Skipped", .provider = "csv", .database = dir + "/skip.csv"});
    ASSERT_TRUE(saved) << saved.error().message();
    auto shown = app->PreviewQuery(saved->id, "SELECT name, seen FROM \"data\".\"skip\"", {});
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(shown->rows, (std::vector<std::vector<std::string>>{{"r1", skipped}}));
    reportbuilder::Spec spec;
    spec.name = "Skipped";
    spec.connectionId = saved->id;
    spec.schema = "data";
    spec.table = "skip";
    spec.selectedFields = {"name", "seen"};
    ASSERT_TRUE(app->BuildReportFromWizard(spec));
    preview::Result failed = app->PreviewReport({});
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.JSON().find(fmt::format(R"(Field \"seen\" (column \"seen\") holds {}, a time the )"
                                             "clocks of {} skip",
                                             skipped, zone)),
              std::string::npos)
        << failed.JSON().substr(0, 2000);
    app->Shutdown();
  }
}

// NaN and the infinities print as JasperReports prints a PostgreSQL double holding them, and
// carry into the totals as PostgreSQL's SUM carries them; old days print as their texts.
TEST(DocumentValues, CassandraEdgesPreviewAndPrintAsTheNodeHoldsThem) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  ORVANE_REQUIRE_CASSANDRA(node);
  auto admin = node->Admin();
  ASSERT_TRUE(admin);
  for (const char* s : {
           "CREATE KEYSPACE IF NOT EXISTS edges_ks WITH replication = {'class': 'SimpleStrategy', "
           "'replication_factor': 1}",
           "DROP TABLE IF EXISTS edges_ks.edges",
           "CREATE TABLE edges_ks.edges (name text PRIMARY KEY, big double, odd double, low float, "
           "stamp timestamp, day date)",
           "INSERT INTO edges_ks.edges (name, big, odd, low, stamp, day) VALUES ('r1', 1.5, NaN, "
           "-Infinity, '0001-01-01T10:20:30Z', '0001-01-01')",
           "INSERT INTO edges_ks.edges (name, big, odd, low, stamp, day) VALUES ('r2', Infinity, 1, "
           "1.5, '1582-10-04T23:00:00Z', '1582-10-04')",
           "INSERT INTO edges_ks.edges (name, big, odd, low, stamp, day) VALUES ('r3', 2, 2, 2, "
           "'2024-03-31T00:30:00Z', '1582-10-15')",
       }) {
    ASSERT_TRUE(admin->Query(s)) << s;
  }
  TempHome home;
  provider::ConnectionConfig config = node->Config("edges_ks");
  config.passwordSet = !config.password.empty();
  Case c{"Cassandra", config, "edges_ks", "edges", {"name", "big", "odd", "low", "stamp", "day"},
         {{"r1", "1.5", "NaN", "-Infinity", "0001-01-01T10:20:30Z", "0001-01-01T00:00:00Z"},
          {"r2", "Infinity", "1", "1.5", "1582-10-04T23:00:00Z", "1582-10-04T00:00:00Z"},
          {"r3", "2", "2", "2", "2024-03-31T00:30:00Z", "1582-10-15T00:00:00Z"}},
         {"∞ NaN -∞"}};
  const bool utc = UTCAt(-62135596800) && UTCAt(-12219379200) && UTCAt(1711845000);
  c.printed.push_back(utc ? "r1 1.5 NaN -∞ 0001-01-01 10:20:30 0001-01-01" : "0001-01-01");
  c.printed.push_back(utc ? "r2 ∞ 1 1.5 1582-10-04 23:00:00 1582-10-04" : "1582-10-04");
  c.printed.push_back(utc ? "r3 2 2 2 2024-03-31 00:30:00 1582-10-15" : "1582-10-15");
  CheckCases({std::move(c)});
}

}  // namespace
}  // namespace orvane::app
