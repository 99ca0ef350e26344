// Parameter defaults through PreviewReport on the real report runtime: expressions are worked
// out by the engine (today's date, another parameter's value, one declared later), labels with
// brackets or quotes print as typed, with or without the prompt's values, and a value handed over
// replaces the default. The Data tab's query preview starts them as the prompt does.
#include <array>
#include <ctime>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/process.h"
#include "docsource/excelfile/test_workbook.h"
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

// Uses local time, as the SQLite rows below do with 'localtime'; in UTC the two could name
// different days. The form takes ten characters, which fit the buffer with their terminator.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &local);
  return day;
}

size_t Count(const std::string& text, const std::string& word) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t i = text.find(word); i != std::string::npos; i = text.find(word, i + 1)) ++n;
  return n;
}

model::Parameter Param(std::string name, std::string type, std::string def) {
  model::Parameter p;
  // The id is a copy of the name and has to be taken before the name is moved. Two calls with the
  // same name therefore give the same id, as with First further down.
  p.id = name;
  p.name = std::move(name);
  p.type = std::move(type);
  p.defaultValue = std::move(def);
  return p;
}

TEST(ParameterDefaults, ExpressionsAreWorkedOutByTheEngineAndLabelsPrintAsTyped) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (auto runtime = jasper::FindRuntime(); !runtime) {
    // In CI a missing runtime is a failure, so these tests cannot vanish from the run; elsewhere
    // they are skipped.
    if (te::InCI()) FAIL() << "report runtime missing: " << runtime.error().message();
    GTEST_SKIP() << "report runtime missing: " << runtime.error().message();
  }
  TempHome home;
  const std::string path = home.dir / "towns.sqlite";
  {
    // The block ends this handle's life before the app opens the same file.
    auto db = sq::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
    ASSERT_TRUE(db);
    // Maipu is founded today and Futura two days ahead, so a filter up to today keeps only Maipu.
    // The gap of two days also holds if midnight passes while the test runs.
    auto made = (*db)->Exec(sq::Context::Background().WithTimeout(10s),
                            "CREATE TABLE towns (town TEXT, founded TEXT);"
                            "INSERT INTO towns VALUES ('Maipu', date('now', 'localtime')),"
                            " ('Futura', date('now', 'localtime', '+2 days'))");
    ASSERT_TRUE(made) << made.error().message();
  }
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  auto saved = app->SaveConnection({.name = "Towns", .provider = "sqlite", .database = path});
  ASSERT_TRUE(saved) << saved.error().message();

  model::Report r = app->NewReport("Defaults").Decode();
  // The report is set up by hand rather than through UpdateQuery, so the connection, the SQL text
  // and the field list are each filled in here and have to agree. The single row of the query is
  // enough, because everything checked is printed in the title band.
  r.dataSource.provider = "sqlite";
  r.dataSource.connectionId = saved->id;
  r.query.mode = "sql";
  r.query.manualSql = "SELECT town FROM towns WHERE town = 'Maipu'";
  r.query.connectionId = saved->id;
  r.queryString = r.query.manualSql;
  r.fields = {{"", "town", "java.lang.String", "text", ""}};
  ASSERT_TRUE(app->SetReport(r));
  // First is given its default after Later exists: the default reads a parameter declared after it.
  for (const auto& p : {Param("First", "Text", ""), Param("Later", "Text", "late"),
                        Param("From", "Text", "Oslo"), Param("Label", "Text", "$P{From}"),
                        Param("Unit", "Text", "Sales (EUR)"), Param("Note", "Text", "(N/A)"),
                        Param("Today", "Date", "new java.util.Date()"),
                        Param("Offer", "Text", "\"Best\" offers"),
                        Param("First", "Text", "$P{Later}")}) {
    // Nine entries are stored in order, but First comes twice and its second entry replaces the
    // first, which leaves eight parameters.
    auto stored = app->UpsertParameter(p);
    ASSERT_TRUE(stored) << p.name << ": " << stored.error().message();
  }
  r = app->GetReport().Decode();
  // Replacing First must leave it at the front. If it moved to the end, Later would be declared
  // before it and the forward reference would go untested.
  ASSERT_EQ(r.parameters.front().name, "First");
  model::Band& title = *model::BandByType(r, model::BandTitle);
  // Eight rows of 20 make 160; the last element starts at 140 and ends at 158, inside the band.
  title.height = 20 * 8;
  double y = 0;
  for (const char* name : {"First", "Later", "From", "Label", "Unit", "Note", "Today", "Offer"}) {
    model::Element e = model::NewElement(model::ElementField, title.id, 0, y);
    e.bounds = model::Rect{0, y, 300, 18};
    e.binding = model::Expression{"parameter", "", name, "", ""};
    // Prints the date in the same form as Today() returns, so the two can be compared as text.
    if (std::string(name) == "Today") e.pattern = "yyyy-MM-dd";
    model::AddElement(r, std::move(e));
    y += 20;
  }
  ASSERT_TRUE(app->SetReport(r));

  // Previews with the given values and returns the text of the PDF, which pdftotext writes to its
  // standard output because of the "-". The checks are EXPECTs because a fatal assertion cannot be
  // used where a value is returned; on failure the text is empty and the searches that follow fail
  // as well.
  auto printed = [&](std::map<std::string, preview::ParamValue> values) -> std::string {
    preview::Result shown = app->PreviewReport(std::move(values));
    EXPECT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    if (!shown.ok) return {};
    testfiles::TempDir dir;
    testfiles::WriteFile(dir / "out.pdf", shown.PdfBytes());
    auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "out.pdf", "-"}});
    EXPECT_TRUE(text && text->Success());
    return text ? text->out : "";
  };
  // The page reads the program's decision on each default: the prompt starts an expression
  // empty (today for a date of the current moment) and a text as typed.
  std::map<std::string, std::pair<bool, bool>> kinds;
  for (const auto& p : app->GetReport().Decode().parameters) {
    // The pair holds whether the default is an expression and whether it means the current moment.
    // Offer is plain text despite its quotes, Label is an expression because it refers to From,
    // and Today is both.
    kinds[p.name] = {p.defaultIsExpression, p.defaultIsNow};
  }
  EXPECT_EQ(kinds["Offer"], std::pair(false, false));
  EXPECT_EQ(kinds["Label"], std::pair(true, false));
  EXPECT_EQ(kinds["Today"], std::pair(true, true));

  const std::string text = printed({});
  EXPECT_NE(text.find(Today()), std::string::npos) << text;
  EXPECT_NE(text.find("\"Best\" offers"), std::string::npos) << text;
  // The prompt hands the text default over as its value.
  const std::string prompted = printed({{"Offer", {"Text", "\"Best\" offers"}}});
  EXPECT_NE(prompted.find("\"Best\" offers"), std::string::npos) << prompted;
  // Oslo is printed by From and by Label, which reads it; "late" is printed by Later and by First
  // in the same way. A count of one would mean that a reference was not followed.
  EXPECT_EQ(Count(text, "Oslo"), 2u) << text;
  EXPECT_EQ(Count(text, "late"), 2u) << text;
  EXPECT_NE(text.find("Sales (EUR)"), std::string::npos) << text;
  EXPECT_NE(text.find("(N/A)"), std::string::npos) << text;

  // A typed value replaces an expression default; an empty one leaves it to the engine.
  const std::string typed =
      printed({{"Today", {"Date", "2024-05-06"}}, {"From", {"Text", "Bergen"}}, {"Label", {"Text", ""}}});
  EXPECT_NE(typed.find("2024-05-06"), std::string::npos) << typed;
  // Label was sent empty, so its default $P{From} is still worked out and gives the typed Bergen a
  // second time.
  EXPECT_EQ(Count(typed, "Bergen"), 2u) << typed;

  // The query preview takes today for the date, and names the parameter it has no value for.
  auto founded =
      app->PreviewQuery(saved->id, "SELECT town FROM towns WHERE founded <= $P{Today}", {});
  ASSERT_TRUE(founded) << founded.error().message();
  EXPECT_EQ(founded->rows, (std::vector<std::vector<std::string>>{{"Maipu"}}));
  EXPECT_EQ(founded->message, "");
  auto unset = app->PreviewQuery(
      saved->id, "SELECT town FROM towns WHERE founded <= $P{Today} OR town = $P{Nobody}", {});
  ASSERT_TRUE(unset) << unset.error().message();
  // Nobody is not declared, so it is read as NULL. A comparison with NULL is not true for any row,
  // which leaves the date condition alone to pick Maipu.
  EXPECT_EQ(unset->rows.size(), 1u);
  EXPECT_EQ(unset->message, "No value for parameter \"Nobody\": the preview reads it as NULL");
  app->Shutdown();
}

// A document query reads every parameter's value as a SQL query does: hidden parameters, which
// the page sends nothing for, take their defaults, expression defaults worked out first, and a
// value handed over wins. A default the program cannot work out stops the preview by name.
TEST(ParameterDefaults, DocumentQueriesReadHiddenDefaults) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  if (auto runtime = jasper::FindRuntime(); !runtime) {
    if (te::InCI()) FAIL() << "report runtime missing: " << runtime.error().message();
    GTEST_SKIP() << "report runtime missing: " << runtime.error().message();
  }
  namespace tb = docsource::excelfile::testbook;
  TempHome home;
  const std::string dir = home.dir.path();
  // The same three rows are written as CSV, JSON, XML and a workbook, so one set of expectations
  // serves every source. The dates lie around the limits 2024-02-01 and 2024-04-01 used in the
  // cases.
  const std::vector<std::array<std::string, 3>> rows = {
      {"Maipu", "North", "2024-01-10"}, {"Futura", "South", "2024-03-05"}, {"Oslo", "North", "2024-06-01"}};
  std::string csv = "town,region,founded\n", json, xml = "<towns>";
  std::string sheet = tb::row(1, tb::inl("A1", "town") + tb::inl("B1", "region") + tb::inl("C1", "founded"));
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& [town, region, founded] = rows[i];
    csv += town + "," + region + "," + founded + "\n";
    // The comma goes before every object but the first, so the list needs no trimming at the end.
    json += (json.empty() ? "" : ",") + std::string("{\"town\": \"") + town + "\", \"region\": \"" +
            region + "\", \"founded\": \"" + founded + "\"}";
    xml += "<entry><town>" + town + "</town><region>" + region + "</region><founded>" + founded +
           "</founded></entry>";
    // Sheet rows count from 1 and the header takes the first, so the entry at index 0 lands in A2,
    // B2 and C2.
    const std::string n = std::to_string(i + 2);
    // The founded cell is typed as an ISO date while the other two are inline text, so the
    // workbook hands over a real date and not a string.
    sheet += tb::row(static_cast<int>(i + 2), tb::inl("A" + n, town) + tb::inl("B" + n, region) +
                                                  "<c r=\"C" + n + "\" t=\"d\"><v>" + founded + "</v></c>");
  }
  testfiles::WriteFile(home.dir / "towns.csv", csv);
  testfiles::WriteFile(home.dir / "towns.json", "{\"towns\": [" + json + "]}");
  testfiles::WriteFile(home.dir / "towns.xml", xml + "</towns>");
  testfiles::WriteFile(home.dir / "towns.xlsx", tb::workbook({{"towns", sheet, "", ""}}));

  auto hidden = [](std::string name, std::string type, std::string def) {
    model::Parameter p = Param(std::move(name), std::move(type), std::move(def));
    p.hidden = true;
    return p;
  };
  // One set of parameters, a condition, the values handed over and the towns that must and must
  // not be printed. In the expressions case Region reads Half, declared after it: "Nor" + "th"
  // gives North, which keeps Maipu and Oslo, and the date limit 2024-02-01 then drops Maipu with
  // 2024-01-10.
  struct Case {
    std::string what;
    std::vector<model::Parameter> params;
    // Appended after " WHERE " to the statement the wizard produced, so it holds the bare
    // condition.
    std::string where;
    std::map<std::string, preview::ParamValue> values;
    std::vector<std::string> printed, unprinted;
  } cases[] = {
      {"hidden text", {hidden("Region", "Text", "North")}, "region = $P{Region}", {},
       {"Maipu", "Oslo"}, {"Futura"}},
      {"hidden date", {hidden("Since", "Date", "2024-02-01")}, "founded >= $P{Since}", {},
       {"Futura", "Oslo"}, {"Maipu"}},
      {"expressions",
       {hidden("Region", "Text", "$P{Half} + \"th\""), hidden("Half", "Text", "Nor"),
        hidden("Since", "Date", "java.sql.Date.valueOf(\"2024-02-01\")")},
       "region = $P{Region} AND founded >= $P{Since}", {}, {"Oslo"}, {"Maipu", "Futura"}},
      {"a value wins, an empty one leaves the default",
       {Param("Region", "Text", "North"), Param("Since", "Date", "2024-02-01")},
       "region = $P{Region} AND founded >= $P{Since}",
       {{"Region", {"Text", ""}}, {"Since", {"Date", "2024-04-01"}}}, {"Oslo"}, {"Maipu", "Futura"}},
  };
  // The table is named in each source's own terms: the XML source takes the path of the repeated
  // element, and the JSON source names its collection in the options as well.
  struct Source {
    std::string name;
    provider::ConnectionConfig config;
    std::string table;
  } sources[] = {
      {"CSV", {.provider = "csv", .database = dir + "/towns.csv"}, "towns"},
      {"JSON", {.provider = "json", .database = dir + "/towns.json", .options = {{"collection", "towns"}}},
       "towns"},
      {"XML", {.provider = "xml", .database = dir + "/towns.xml"}, "/towns/entry"},
      {"Excel", {.provider = "excel", .database = dir + "/towns.xlsx"}, "towns"},
  };
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  for (Source& source : sources) {
    SCOPED_TRACE(source.name);
    source.config.name = "Towns " + source.name;
    auto saved = app->SaveConnection(source.config);
    ASSERT_TRUE(saved) << saved.error().message();
    reportbuilder::Spec spec;
    spec.name = "Towns";
    spec.connectionId = saved->id;
    spec.schema = "data";
    spec.table = source.table;
    spec.selectedFields = {"town", "region", "founded"};
    ASSERT_TRUE(app->BuildReportFromWizard(spec));
    const model::Report built = app->GetReport().Decode();
    // The wizard's own statement serves as the base, so the cases need not know how each source
    // writes its table. It must not carry a WHERE of its own, since one is appended to it.
    const std::string select = model::AuthoritativeSQL(built);
    ASSERT_FALSE(select.empty());
    // Works on a copy of the wizard's report, so the parameters and SQL of one case do not reach
    // the next. The preview is returned unjudged, because the last use below expects it to fail.
    auto run = [&](const std::vector<model::Parameter>& params, const std::string& where,
                   std::map<std::string, preview::ParamValue> values) {
      model::Report r = built;
      r.parameters = params;
      r.query.mode = "sql";
      r.query.manualSql = select + " WHERE " + where;
      r.queryString = r.query.manualSql;
      EXPECT_TRUE(app->SetReport(r));
      return app->PreviewReport(std::move(values));
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      preview::Result shown = run(c.params, c.where, c.values);
      ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
      const std::string text = printed::PrintedText(shown.PdfBytes());
      for (const auto& town : c.printed) EXPECT_NE(text.find(town), std::string::npos) << text;
      for (const auto& town : c.unprinted) EXPECT_EQ(text.find(town), std::string::npos) << text;
    }
    // A method call on another parameter is beyond what the preview works out, unlike the joined
    // text and the date in the cases above. Half has a usable default, so only Region can cause
    // the refusal.
    preview::Result refused =
        run({hidden("Region", "Text", "$P{Half}.toUpperCase()"), hidden("Half", "Text", "Nor")},
            "region = $P{Region}", {});
    ASSERT_FALSE(refused.ok);
    // The message is searched in JSON, where its quotes are escaped, hence the backslash before
    // each quote in the expected text.
    EXPECT_NE(refused.JSON().find("the default of parameter \\\"Region\\\" is an expression this "
                                  "preview cannot work out"),
              std::string::npos)
        << refused.JSON().substr(0, 2000);
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
