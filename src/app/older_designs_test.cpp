// Designs saved while some columns were read in other classes (SQLite integers and MySQL INT
// UNSIGNED as Integer, PostgreSQL money as Double, BIGINT UNSIGNED as Long, MySQL TIME as a
// time): opened, their query edited, they preview with the database's own totals, validate
// without refusals and save. An older Integer field over a 64-bit SQLite value stops the fill
// rather than print a wrapped number, and the visual query filters money as numbers.
#include <filesystem>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/strings.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/new_report.h"
#include "model/totals.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"

namespace orvane::app {
namespace {

using printed::Exec;
using printed::PrintedText;
using printed::RuntimeReady;

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;

// The text without blanks and thousands separators: a figure reads whole whatever its pattern's
// grouping and its column's wrapping.
std::string Bare(std::string_view text) {
  // Fields cuts the text at blanks and Join puts the pieces back with nothing between them, so
  // "Sum(qty) 2,147,483,655" becomes "Sum(qty)2147483655". The expected figure has to go through
  // the same steps, or its own space after the label would prevent a match.
  return strings::ReplaceAll(strings::Join(strings::Fields(text), ""), ",", "");
}

// A visual query of label, the column and note from the table, all ticked.
model::QueryDefinition ThreeColumns(const std::string& connection, const std::string& schema,
                                    const std::string& table, const std::string& column) {
  model::QueryDefinition q;
  q.connectionId = connection;
  q.mode = "visual";
  q.tables = {model::QueryTable{.id = "t", .schema = schema, .name = table}};
  // Callers rely on this order: the column under test is select[1] and note is select.back(),
  // which is the one they untick to force a query edit.
  q.select = {{"s1", "t", "label", "", "", true},
              {"s2", "t", column, "", "", true},
              {"s3", "t", "note", "", "", true}};
  return q;
}

// Builds the element without adding it; the caller hands it to AddElement. The report must already
// have a band of this type, since the looked-up band is dereferenced at once for its id.
model::Element Bound(const model::Report& r, std::string_view band, std::string field, double x) {
  model::Element e = model::NewElement(model::ElementField, model::BandByType(r, band)->id, x, 0);
  e.binding = model::Expression{"field", std::move(field), "", "", ""};
  return e;
}

// One design to replay: where its data lives, the class its column had when the design was saved,
// the class the column is read in today and the figures the print must show. CheckOlder drives a
// whole case from it, so a further column type needs only another of these.
struct Older {
  std::string name;
  provider::ConnectionConfig config;
  std::string schema, table, column;
  // Full Java class names, compared as plain strings with the class_ and formerClass of the
  // report's field.
  std::string oldClass, newClass;
  // Each name becomes one AddTotal on the column, and the printed figures below carry the same
  // names as labels.
  std::vector<std::string> calculations;
  bool numeric = true;  // a chart of the column, a crosstab summing it; else its highest
  std::vector<std::string> printed;  // the database's totals, as figures
};

// Saves the design as the earlier program made it: the field in its earlier class, totals,
// a chart and a crosstab declared in that class.
void SaveOlder(App& app, const std::string& path, const Older& o, const std::string& connection) {
  // UpdateQuery takes only a query and works on the report the app holds, so the new report is set
  // first. What it returns is decoded into a copy, and the edits made to that copy count only once
  // SetReport hands it back near the end.
  model::Report r = app.NewReport(o.name).Decode();
  ASSERT_TRUE(app.SetReport(r));
  auto queried = app.UpdateQuery(ThreeColumns(connection, o.schema, o.table, o.column));
  ASSERT_TRUE(queried) << queried.error().message();
  r = queried->Decode();
  for (auto& f : r.fields) {
    if (f.name == o.column) {
      // The column must be read in today's class to begin with; otherwise the case would not show
      // a change of class at all.
      ASSERT_EQ(f.class_, o.newClass);
      // Has to come before the totals are added, so that AddTotal meets the field in its older
      // class.
      f.class_ = o.oldClass;
    }
  }
  model::AddElement(r, Bound(r, model::BandDetail, "label", 0));
  model::AddElement(r, Bound(r, model::BandDetail, o.column, 120));
  for (const auto& calc : o.calculations) {
    model::TotalOptions t;
    t.fieldName = o.column;
    t.calculation = calc;
    ASSERT_TRUE(model::AddTotal(r, t)) << calc;
  }
  model::Band& band = *model::BandByType(r, model::BandSummary);
  // The chart and the crosstab both start at y 120, which leaves them 320 of the 440 below the
  // totals.
  band.height = 440;
  // The id is copied, so nothing below depends on the reference into the report once AddElement
  // changes it.
  const std::string summary = band.id;
  // A chart needs numbers to plot, so the time column, which is read as text today, gets only the
  // crosstab.
  if (o.numeric) {
    model::Element chart = model::NewElement(model::ElementChart, summary, 0, 120);
    chart.chartType = "bar";
    chart.categoryExpression = "$F{label}";
    chart.series = {model::ChartSeries{.id = "s", .name = "Values",
                                       .valueExpression = "$F{" + o.column + "}"}};
    model::AddElement(r, std::move(chart));
  }
  model::Element crosstab = model::NewElement(model::ElementCrosstab, summary, 300, 120);
  crosstab.crosstabRowGroups = {
      model::CrosstabGroup{.id = "g", .name = "byLabel", .field = "label"}};
  // The measure stores a class of its own beside the field's, a second place where the older class
  // sits in the saved design. A column that is not numeric cannot be summed and takes its maximum
  // instead.
  crosstab.crosstabMeasures = {model::CrosstabMeasure{
      .id = "m", .name = "measure", .field = o.column, .valueClass = o.oldClass,
      .calculation = o.numeric ? "Sum" : "Maximum"}};
  // Fills in the rest of the crosstab from the group and measure set above, so it follows them;
  // the next line moves the crosstab into the report.
  model::EnsureCrosstabDefaults(crosstab);
  model::AddElement(r, std::move(crosstab));
  ASSERT_TRUE(app.SetReport(r));
  auto saved = app.SaveReportAsPath(path);
  ASSERT_TRUE(saved) << saved.error().message();
}

// Runs one case from end to end: save the connection, write the older design, open it, edit its
// query, validate, preview and save. The order is the point of the test. Opening must leave the
// older class alone and the query edit must replace it, so the class is checked once after each of
// the two steps.
void CheckOlder(App& app, const std::string& dir, const Older& o) {
  SCOPED_TRACE(o.name);
  auto connection = app.SaveConnection(o.config);
  ASSERT_TRUE(connection) << connection.error().message();
  const std::string folder = dir + "/" + o.name;
  SaveOlder(app, folder + "/older.jrxml", o, connection->id);
  // A failed ASSERT inside SaveOlder leaves only SaveOlder, so the failure has to be looked for
  // here before the design is opened. The flag covers the whole test: after a fatal failure in one
  // case, later cases stop at this line too.
  if (::testing::Test::HasFatalFailure()) return;

  // Opened by its folder, although the design was saved as older.jrxml inside it; the money test
  // further down opens by the file's path instead.
  auto opened = app.OpenReportPath(folder);
  ASSERT_TRUE(opened) << opened.error().message();
  model::Report r = opened->Decode();
  for (const auto& f : r.fields) {
    if (f.name == o.column) {
      EXPECT_EQ(f.class_, o.oldClass);
    }
  }
  // The user unticks one column: the fields are read again, the column in its class of today.
  model::QueryDefinition q = r.query;
  q.select.back().selected = false;
  auto edited = app.UpdateQuery(q);
  ASSERT_TRUE(edited) << edited.error().message();
  r = edited->Decode();
  // With note unticked, label and the column remain. The size is asserted rather than expected
  // because fields[1] is read next.
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[1].class_, o.newClass);
  // The edit keeps the class it replaced: for qty, class_ becomes java.lang.Long and formerClass
  // holds java.lang.Integer.
  EXPECT_EQ(r.fields[1].formerClass, o.oldClass);

  // Only issues of severity "error" fail the test; milder ones may remain after the class has
  // changed.
  for (const auto& issue : app.ValidateReport()) {
    EXPECT_NE(issue.severity, "error") << issue.code << ": " << issue.message;
  }
  preview::Result shown = app.PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  const std::string text = PrintedText(shown.PdfBytes());
  for (const auto& figure : o.printed) {
    // The label is part of the search, so "Lowest(qty) 3" is not satisfied by some other 3 in the
    // print. Since it is a substring search, an expected figure may stop short of the printed
    // decimals.
    EXPECT_NE(Bare(text).find(Bare(figure)), std::string::npos) << figure << " in " << text;
  }
  auto saved = app.SaveReport();
  ASSERT_TRUE(saved) << saved.error().message();
  // Three layers are opened one at a time: the error of the call, an optional result and its
  // optional compile outcome. Each is asserted before the next line reads through it.
  ASSERT_TRUE(saved->has_value());
  ASSERT_TRUE((*saved)->compile.has_value());
  EXPECT_TRUE((*saved)->compile->ok) << (*saved)->JSON().substr(0, 2000);
}

// One App serves all the databases in turn; each CheckOlder call starts a new report in it, so the
// cases do not build on each other. The SQLite case needs no server, while the other two run only
// where their server settings are found.
TEST(OlderDesigns, TotalsFollowRetypedColumnsAfterAQueryEdit) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  const std::vector<std::string> all = {"Sum", "Average", "Highest", "Lowest"};
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string dir = home.dir.path();

  // 3 + 5 + 2147483647 passes the 32-bit range: the older Integer sum would wrap.
  const std::string sqlite = dir + "/older.db";
  // Mode rwc lets SQLite create the file, which does not exist yet in the fresh home.
  ASSERT_TRUE(Exec({{"path", sqlite}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE stock (label TEXT, qty INTEGER, note TEXT); "
                   "INSERT INTO stock VALUES ('alpha', 3, 'x'), ('bravo', 5, 'y'), "
                   "('charlie', 2147483647, 'z')"));
  // The sum is 2147483655 and the average exactly a third of it, 715827885. Wrapped to 32 bits the
  // sum would read 2147483655 - 4294967296 = -2147483641, which the expected figure rules out.
  CheckOlder(*app, dir,
             {.name = "sqlite-integer",
              .config = {.name = "Older SQLite", .provider = "sqlite", .database = sqlite},
              .schema = "main", .table = "stock", .column = "qty",
              .oldClass = "java.lang.Integer", .newClass = "java.lang.Long",
              .calculations = all,
              .printed = {"Sum(qty) 2147483655", "Average(qty) 715827885",
                          "Highest(qty) 2147483647", "Lowest(qty) 3"}});

  if (auto pg = te::Find("ORVANE_TEST_PG")) {
    // The table is dropped first because a server keeps it between runs, unlike the SQLite file in
    // the temporary home.
    ASSERT_TRUE(Exec(te::PostgresParams(*pg), "postgres",
                     "DROP TABLE IF EXISTS older_money; "
                     "CREATE TABLE older_money (label text, amount money, note text); "
                     "INSERT INTO older_money VALUES ('alpha', 1234.56, 'x'), "
                     "('bravo', 0.01, 'y'), ('charlie', 99.99, 'z')"));
    // 1234.56 + 0.01 + 99.99 = 1334.56, and a third of that is 444.85333 and so on; the expected
    // average stops at four decimals and matches any longer print of it.
    CheckOlder(*app, dir,
               {.name = "postgresql-money",
                .config = {.name = "Older PostgreSQL", .provider = "postgis", .host = pg->host,
                           .port = *strings::ParseInt(pg->port), .database = pg->database,
                           .username = pg->user, .password = pg->password, .sslMode = "disable"},
                .schema = "public", .table = "older_money", .column = "amount",
                .oldClass = "java.lang.Double", .newClass = "java.math.BigDecimal",
                .calculations = all,
                .printed = {"Sum(amount) 1334.56", "Average(amount) 444.8533",
                            "Highest(amount) 1234.56", "Lowest(amount) 0.01"}});
  } else if (te::InCI()) {
    // In CI a missing server is a failure, so the case cannot drop out of the run unnoticed;
    // elsewhere it is passed over.
    FAIL() << "PostgreSQL not set up";
  }

  if (auto my = te::Find("ORVANE_TEST_MYSQL")) {
    // One config serves the three columns; CheckOlder saves it for each and works with the id it
    // gets back.
    const provider::ConnectionConfig config = {
        .name = "Older MariaDB", .provider = "mysql", .host = my->host,
        .port = *strings::ParseInt(my->port), .database = my->database, .username = my->user,
        .password = my->password, .sslMode = "disable"};
    // What differs between the MariaDB cases. The values exceed the older classes: 4294967295 is
    // past a signed 32-bit integer, 18446744073709551615 is past a signed 64-bit one, and
    // 838:59:59 is no time of day. As text the three times still sort as durations do, "08" before
    // "10" before "83", so Highest and Lowest hold for strings as well.
    struct Column {
      std::string column, type, values, oldClass, newClass;
      std::vector<std::string> calculations;
      bool numeric;
      std::vector<std::string> printed;
    } columns[] = {
        {"wide", "INT UNSIGNED", "4294967295, 1, 2", "java.lang.Integer", "java.lang.Long", all,
         true,
         {"Sum(wide) 4294967298", "Average(wide) 1431655766", "Highest(wide) 4294967295",
          "Lowest(wide) 1"}},
        {"huge", "BIGINT UNSIGNED", "18446744073709551615, 1, 2", "java.lang.Long",
         "java.math.BigDecimal", all, true,
         {"Sum(huge) 18446744073709551618", "Average(huge) 6148914691236517206",
          "Highest(huge) 18446744073709551615", "Lowest(huge) 1"}},
        {"span", "TIME", "'838:59:59', '08:30:00', '100:00:00'", "java.sql.Time",
         "java.lang.String", {"Highest", "Lowest"}, false,
         {"Highest(span) 838:59:59", "Lowest(span) 08:30:00"}},
    };
    for (const auto& c : columns) {
      // Each list must hold three literals parted by exactly a comma and a space, since v[0] to
      // v[2] are read below. The time literals bring their own SQL quotes.
      const std::vector<std::string> v = strings::Split(c.values, ", ");
      // The column's name is part of the table's name, which gives each case a table of its own,
      // such as older_wide.
      ASSERT_TRUE(Exec(te::MySQLParams(*my), "mysql",
                       "DROP TABLE IF EXISTS older_" + c.column + "; CREATE TABLE older_" +
                           c.column + " (label VARCHAR(10), " + c.column + " " + c.type +
                           ", note VARCHAR(10)); INSERT INTO older_" + c.column +
                           " VALUES ('alpha', " + v[0] + ", 'x'), ('bravo', " + v[1] +
                           ", 'y'), ('charlie', " + v[2] + ", 'z')"));
      // MariaDB has no schema level apart from the database, so the database's name is passed as
      // the schema.
      CheckOlder(*app, dir,
                 {.name = "mariadb-" + c.column, .config = config, .schema = my->database,
                  .table = "older_" + c.column, .column = c.column, .oldClass = c.oldClass,
                  .newClass = c.newClass, .calculations = c.calculations, .numeric = c.numeric,
                  .printed = c.printed});
    }
  } else if (te::InCI()) {
    FAIL() << "MariaDB not set up";
  }
  app->Shutdown();
}

// An older SQLite design whose field is still Integer over 2^31 + 5: the fill stops naming the
// field, the column, the value and the class to choose; once the query is edited the field is a
// Long and the value prints whole.
TEST(OlderDesigns, SQLiteIntegerPastItsRangeStopsTheFill) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string db = home.dir / "wide.db";
  // 2147483653 is six more than 2147483647, the largest java.lang.Integer.
  ASSERT_TRUE(Exec({{"path", db}, {"mode", "rwc"}}, "sqlite",
                   "CREATE TABLE counts (label TEXT, n INTEGER, note TEXT); "
                   "INSERT INTO counts VALUES ('alpha', 2147483653, 'x')"));
  auto connection =
      app->SaveConnection({.name = "Wide", .provider = "sqlite", .database = db});
  ASSERT_TRUE(connection) << connection.error().message();
  auto queried = app->UpdateQuery(ThreeColumns(connection->id, "main", "counts", "n"));
  ASSERT_TRUE(queried) << queried.error().message();
  model::Report r = queried->Decode();
  // Fields follow the ticked columns, label, n and note, so index 1 is n. Setting the class by
  // hand after the query was read stands in for an older saved design without writing one.
  r.fields[1].class_ = "java.lang.Integer";
  model::AddElement(r, Bound(r, model::BandDetail, "n", 0));
  ASSERT_TRUE(app->SetReport(r));
  preview::Result failed = app->PreviewReport({});
  ASSERT_FALSE(failed.ok);
  // The search runs over JSON, where the message's quotes are escaped; the raw string therefore
  // carries the backslashes as they appear there.
  EXPECT_NE(failed.JSON().find(R"(Field \"n\" (column \"n\"): 2147483653 does not fit )"
                               R"(java.lang.Integer; change the field's class to java.lang.Long)"),
            std::string::npos)
      << failed.JSON().substr(0, 2000);

  // Any edit would do: it is UpdateQuery reading the fields again that turns n into a Long.
  // Unticking note leaves label and n in place.
  model::QueryDefinition q = r.query;
  q.select.back().selected = false;
  ASSERT_TRUE(app->UpdateQuery(q));
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
  EXPECT_NE(Bare(PrintedText(shown.PdfBytes())).find("2147483653"), std::string::npos);
  app->Shutdown();
}

// Money compared as numbers in the visual query's filters, with literals and a Decimal
// parameter, prints the rows the database gives for the same comparison of its numeric form,
// whether the query selects the money column or not, also once the report is saved and loaded.
TEST(OlderDesigns, MoneyFiltersOnPostgreSQL) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (!RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  // The amounts sit around the limits used below: alpha is just under 1000 and bravo exactly on
  // it. Compared as text, "999.99" would come after "1000", so a filter that did not compare
  // numbers would print the wrong rows.
  ASSERT_TRUE(Exec(te::PostgresParams(pg), "postgres",
                   "DROP TABLE IF EXISTS money_filters; "
                   "CREATE TABLE money_filters (label text, amount money, note text); "
                   "INSERT INTO money_filters VALUES ('alpha', 999.99, ''), "
                   "('bravo', 1000, ''), ('charlie', 1234.56, ''), ('delta', 20.5, '')"));
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto connection = app->SaveConnection(
      {.name = "Money", .provider = "postgis", .host = pg.host,
       .port = *strings::ParseInt(pg.port), .database = pg.database, .username = pg.user,
       .password = pg.password, .sslMode = "disable"});
  ASSERT_TRUE(connection) << connection.error().message();
  for (const bool selected : {true, false}) {
    SCOPED_TRACE(selected ? "amount selected" : "amount not selected");
    app->NewReport("Paid");
    model::QueryDefinition q = ThreeColumns(connection->id, "public", "money_filters", "amount");
    q.select.back().selected = false;
    // note stays off in both rounds. In the second round label is the only column selected, so the
    // filter has to reach amount through the table and not through the report's fields.
    q.select[1].selected = selected;
    auto queried = app->UpdateQuery(q);
    ASSERT_TRUE(queried) << queried.error().message();
    model::Report r = queried->Decode();
    model::AddElement(r, Bound(r, model::BandDetail, "label", 0));
    // All three are declared for every case, including those whose filters use literals only.
    for (const char* name : {"least", "low", "high"}) {
      r.parameters.push_back(model::Parameter{.name = name, .type = "Decimal"});
    }
    ASSERT_TRUE(app->SetReport(r));

    auto filter = [](std::string op, std::string value, std::string value2 = "") {
      return model::FilterClause{.logic = "AND", .tableId = "t", .column = "amount",
                                 .operator_ = std::move(op), .value = std::move(value),
                                 .value2 = std::move(value2)};
    };
    // The name is copied into the clause's value first and moved into paramName last; the other
    // way round the value would be left without it. For BETWEEN, value2 carries the name of the
    // second parameter in the same way.
    auto param = [&](std::string op, std::string name, std::string value2 = "") {
      model::FilterClause f = filter(std::move(op), name, std::move(value2));
      f.isParam = true;
      f.paramName = std::move(name);
      return f;
    };
    // The limits low and high equal the amounts of delta and alpha, so the BETWEEN case also
    // checks that both ends are included: it prints those two rows and leaves out bravo and
    // charlie.
    std::map<std::string, preview::ParamValue> values = {{"least", {"Decimal", "1000"}},
                                                         {"low", {"Decimal", "20.5"}},
                                                         {"high", {"Decimal", "999.99"}}};
    struct Case {
      model::FilterClause filter;
      std::string where;  // the same comparison on the numeric form
    } cases[] = {
        {filter(">=", "1000"), "amount::numeric >= 1000"},
        {filter("=", "1234.56"), "amount::numeric = 1234.56"},
        {filter("BETWEEN", "20", "1000"), "amount::numeric BETWEEN 20 AND 1000"},
        {filter("IN", "20.5, 1000"), "amount::numeric IN (20.5, 1000)"},
        {param(">=", "least"), "amount::numeric >= 1000"},
        {param("BETWEEN", "low", "high"), "amount::numeric BETWEEN 20.5 AND 999.99"},
    };
    // A connection apart from the app's, so the expected rows come straight from the database and
    // not through the code under test.
    auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
    ASSERT_TRUE(db);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.where);
      model::QueryDefinition filtered = app->GetReport().Decode().query;
      // Replaces the filters of the report as it now stands, so the clause of the case before does
      // not pile up with this one.
      filtered.filters = {c.filter};
      auto applied = app->UpdateQuery(filtered);
      ASSERT_TRUE(applied) << applied.error().message();
      preview::Result shown = app->PreviewReport(values);
      ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
      const std::string text = PrintedText(shown.PdfBytes());
      auto rows = (*db)->Query(sq::Context::Background().WithTimeout(std::chrono::seconds(30)),
                               "SELECT label FROM money_filters WHERE " + c.where);
      ASSERT_TRUE(rows) << rows.error().message();
      std::set<std::string> want;
      while (true) {
        // Next reports an error, a row or the end, and the row's values are read before the next
        // call.
        auto more = rows->Next();
        ASSERT_TRUE(more) << more.error().message();
        if (!*more) break;
        want.insert(std::get<std::string>(rows->Values()[0]));
      }
      // Without this a comparison that matches no row would pass with a print that shows nothing.
      ASSERT_FALSE(want.empty());
      for (const char* label : {"alpha", "bravo", "charlie", "delta"}) {
        // Checked in both directions: a wanted label must be printed and any other must be absent.
        // None of the four labels is contained in another, so a substring search is enough.
        EXPECT_EQ(text.find(label) != std::string::npos, want.contains(label))
            << label << ": " << text;
      }
    }
    // Saved and opened again, the report regenerates its SQL without the database.
    const std::string folder = home.dir / (selected ? "selected" : "unselected");
    // Each round saves into a folder of its own, so the second does not meet the files of the
    // first.
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/paid.jrxml";
    auto saved = app->SaveReportAsPath(path);
    ASSERT_TRUE(saved) << saved.error().message();
    auto opened = app->OpenReportPath(path);
    ASSERT_TRUE(opened) << opened.error().message();
    // The report still carries the filter of the last case, BETWEEN low and high, so it needs the
    // parameter values again.
    preview::Result reopened = app->PreviewReport(values);
    ASSERT_TRUE(reopened.ok) << reopened.JSON().substr(0, 2000);
    // Looks for the cast itself, since the preview succeeding does not show how the money column
    // was compared.
    EXPECT_NE(app->GetReport().Decode().query.generatedSql.find("\"money_filters\".\"amount\"::numeric"),
              std::string::npos);
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
