// The analysis and dataset commands through the App, on the test environment's PostGIS server,
// and a grouped analysis report compiled and filled by the real report runtime.
#include <filesystem>

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/bindings.h"
#include "app/printed_test.h"
#include "app/test_home.h"
#include "base/process.h"
#include "base/strings.h"
#include "base/test_files.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/new_report.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "querybuilder/generate.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// A runtime locator that fails each time it is asked. A test that installs it can still edit
// reports and discover fields, but its compile steps have no Java to run on.
Result<jasper::Runtime> NoJava() { return Fail("no Java here"); }

// Drops and rebuilds the whole schema, so a test starts from the same five rows whatever an
// earlier run left there. The expected figures below rest on these amounts: North has 10 and 20,
// South has 30, 50 and 70.
void Seed(const te::Server& pg) {
  auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
  ASSERT_TRUE(db);
  auto done = (*db)->Exec(sq::Context::Background().WithTimeout(30s), R"(
    CREATE EXTENSION IF NOT EXISTS postgis;
    DROP SCHEMA IF EXISTS app_analysis CASCADE;
    CREATE SCHEMA app_analysis;
    CREATE TABLE app_analysis.sales (region text, city text, amount float8);
    INSERT INTO app_analysis.sales VALUES ('North', 'Alta', 10), ('North', 'Bodo', 20),
      ('South', 'Cadiz', 30), ('South', 'Dax', 50), ('South', 'Elche', 70);
    CREATE TABLE app_analysis.parcels (id int, geom geometry(Point, 4326), shape geometry);)");
  ASSERT_TRUE(done) << done.error().message();
}

// Returns the id of the saved connection, or an empty string after recording a failure. It uses
// EXPECT because ASSERT returns without a value, which a function returning a string cannot do.
// The port must be numeric, since the parsed value is taken without a check.
std::string SavePostGIS(App& app, const te::Server& pg) {
  provider::ConnectionConfig c;
  c.provider = "postgis";
  c.name = "Sales DB";
  c.host = pg.host;
  c.port = *strings::ParseInt(pg.port);
  c.database = pg.database;
  c.username = pg.user;
  c.password = pg.password;
  c.sslMode = "disable";
  auto saved = app.SaveConnection(c);
  EXPECT_TRUE(saved) << saved.error().message();
  return saved ? saved->id : "";
}

// A dataset with an analysis but no query and no connection. UpsertDataset has to supply both, the
// query from the generator and the connection from the report it is stored in.
model::Dataset RegionMeans() {
  model::Dataset d;
  d.name = "RegionStats";
  d.analysis = model::AnalysisSpec{};
  d.analysis->type = "summaryStats";
  d.analysis->scope = "currentGroup";
  d.analysis->groupField = "region";
  d.analysis->field = "amount";
  d.analysis->stats = {"mean", "count"};
  return d;
}

// The App is not initialised here: generating the SQL needs only the design and the request, not
// the data service or a server.
TEST(AnalysisCommands, GenerateAnalysisSQLAnalysesTheReportsQueryWhenGivenNone) {
  App app;
  model::Report r = app.GetReport().Decode();
  r.query.mode = "sql";
  r.query.manualSql = "SELECT v FROM t;";
  app.SetReport(r);
  // This call goes through the binding table as the page's does, with the arguments as one JSON
  // array. The source of two spaces counts as none, so the report's manual query is used, and its
  // closing semicolon must be gone, since it would end the statement inside the WITH clause.
  auto called = Bindings().Call(
      app, BindingID("GenerateAnalysisSQL"),
      R"([{"sourceSql":"  ","spec":{"type":"frequency","field":"v","frequencySort":"x"}}])");
  ASSERT_TRUE(called) << called.error().message();
  auto answer = json::Value::parse(*called);
  EXPECT_TRUE(answer["sql"].get<std::string>().starts_with(
      "WITH source_data AS (\nSELECT v FROM t\n)\nSELECT\n  COALESCE((\"v\")::text, '(no value)') "
      "AS \"value\""))
      << *called;
  EXPECT_EQ(answer["fields"].size(), 3u);
  EXPECT_EQ(answer["defaultName"], "v Frequency");

  // SQL given in the request wins over the report's query, which still reads from t at this point.
  auto own = app.GenerateAnalysisSQL({"SELECT w FROM u", RegionMeans().analysis.value()});
  ASSERT_TRUE(own);
  EXPECT_NE(own->sql.find("SELECT w FROM u"), std::string::npos);
  // The analysis type is matched by exact case: "frequency" was accepted above and "Frequency" is
  // refused. The empty source is no error in itself, as it falls back to the report's query.
  EXPECT_EQ(app.GenerateAnalysisSQL({"", {.type = "Frequency"}}).error().message(),
            "unsupported analysis type \"Frequency\"");
}

TEST(AnalysisCommands, DatasetsAreOneStepAndFailuresChangeNothing) {
  // An App that was not initialised has no data service, so the command is refused before the
  // design is read. This check comes before the environment macros and therefore also runs on a
  // machine without a server.
  EXPECT_EQ(App().UpsertDataset(RegionMeans()).error().message(), "data service is not ready");

  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  Seed(pg);
  // home is declared before app, so it is destroyed after it and the directory outlives the App
  // that uses it.
  TempHome home;
  auto app = NewApp();
  // Nothing in this test compiles a report, and InitWithProgress is expected to succeed without a
  // Java runtime.
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string id = SavePostGIS(*app, pg);

  model::Report r = app->GetReport().Decode();
  r.query.connectionId = id;
  r.query.mode = "sql";
  r.query.manualSql = "SELECT region, city, amount FROM app_analysis.sales";
  app->SetReport(r);
  // The baseline is taken after SetReport, because setting the report is an edit of its own. From
  // here the step count may grow only by what UpsertDataset records.
  const bool couldUndo = app->CanUndo();
  const size_t steps = app->Design().History().UndoCount();

  // Failures: the generator's, the model's (no name) and discovery's; nothing changes.
  model::Dataset noField = RegionMeans();
  noField.analysis->field = " ";
  model::Dataset noName = RegionMeans();
  noName.name = "";
  model::Dataset badSQL;
  badSQL.name = "Broken";
  badSQL.query = "SELECT nothing FROM app_analysis.missing";
  // The whole document is compared as JSON, so a change to any serialised part shows up, not only
  // one in the dataset list.
  const std::string before = app->GetReport().JSON();
  for (const auto& [dataset, want] : std::vector<std::pair<model::Dataset, std::string>>{
           {noField, "Field is required"},
           {noName, "dataset name is required"},
           {badSQL, "dataset query failed: ERROR: relation \"app_analysis.missing\" does not "
                    "exist (SQLSTATE 42P01)"}}) {
    auto failed = app->UpsertDataset(dataset);
    ASSERT_FALSE(failed) << dataset.name;
    EXPECT_EQ(failed.error().message(), want);
    EXPECT_EQ(app->GetReport().JSON(), before) << "the binding is not kept either";
    EXPECT_EQ(app->CanUndo(), couldUndo);
    EXPECT_EQ(app->Design().History().UndoCount(), steps);
  }

  // A success binds the data source and stores the dataset as one step.
  auto stored = app->UpsertDataset(RegionMeans());
  ASSERT_TRUE(stored) << stored.error().message();
  model::Report after = stored->Decode();
  ASSERT_EQ(after.datasets.size(), 1u);
  // RegionMeans names no connection, so the id and the provider must come from the report's own
  // connection. The query is generated too, and holds a parameter that stands for the value of the
  // current group.
  EXPECT_EQ(after.datasets[0].connectionId, id);
  EXPECT_EQ(after.datasets[0].provider, "postgis");
  EXPECT_NE(after.datasets[0].query.find("$P{_ANALYSIS_GROUP_VALUE_}"), std::string::npos);
  EXPECT_EQ(after.dataSource.connectionId, id);
  EXPECT_EQ(after.dataSource.connectionName, "Sales DB");
  EXPECT_TRUE(app->IsDirty());
  // The connection binding and the dataset reach the design in a single UpdateReport. One undo
  // must therefore remove both and give back the exact document from before; two separate updates
  // would leave the data source bound after the first undo.
  EXPECT_EQ(app->Design().History().UndoCount(), steps + 1);
  model::Report undone = app->Undo().Decode();
  EXPECT_TRUE(undone.datasets.empty());
  EXPECT_EQ(undone.dataSource.connectionId, "");
  EXPECT_EQ(app->GetReport().JSON(), before);
  EXPECT_EQ(app->CanUndo(), couldUndo);

  // The geometry metadata of a table's column, by the name in any case.
  auto geom = app->ResolveGeometryMeta(id, "app_analysis", "parcels", "GEOM");
  ASSERT_TRUE(geom) << geom.error().message();
  // The column was asked for as "GEOM" and is answered in the table's own spelling. Its type and
  // SRID come from the declared geometry(Point, 4326), with the type name in capitals.
  EXPECT_EQ(geom->column, "geom");
  EXPECT_EQ(geom->geometryType, "POINT");
  EXPECT_EQ(geom->srid, 4326);
  // "gone" is no saved connection, yet the call succeeds: a blank column is answered before the
  // connection is used. A page with no column chosen thus gets empty metadata instead of an error.
  auto blank = Bindings().Call(*app, BindingID("ResolveGeometryMeta"),
                               R"(["gone", "app_analysis", "parcels", " "])");
  ASSERT_TRUE(blank) << blank.error().message();
  EXPECT_EQ(*blank, R"({"column":"","geometryType":"","srid":0})");
  app->Shutdown();
}

// A report grouped on region with a current-group statistics list in the group footer: the
// real compile and fill print each region's own mean under it.
TEST(AnalysisCommands, AGroupedAnalysisReportCompilesAndFills) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  // On a developer's machine a missing report runtime skips the test. In CI it fails, so that a
  // broken environment cannot pass for a green run.
  if (auto runtime = jasper::FindRuntime(); !runtime) {
    if (te::InCI()) FAIL() << "report runtime missing: " << runtime.error().message();
    GTEST_SKIP() << "report runtime missing: " << runtime.error().message();
  }
  Seed(pg);
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string id = SavePostGIS(*app, pg);

  model::Report r = app->NewReport("Regions").Decode();
  r.query.connectionId = id;
  r.query.mode = "sql";
  // The order by region is needed, not cosmetic: a report group breaks when its value changes from
  // one row to the next, so unsorted rows would open the same region several times.
  r.query.manualSql = "SELECT region, city, amount FROM app_analysis.sales ORDER BY region, city";
  r.queryString = r.query.manualSql;
  r.fields = {{"", "region", "java.lang.String", "text", ""},
              {"", "city", "java.lang.String", "text", ""},
              {"", "amount", "java.lang.Double", "double", ""}};
  model::AddGroupWithOptions(r, {.name = "Region", .fieldName = "region"});
  // The group just added brought its own bands. The loop takes the footer that carries a groupId,
  // because the list must sit in the band printed at the end of each region.
  model::Band* footer = nullptr;
  for (auto& b : r.bands) {
    if (b.type == model::BandGroupFooter && !b.groupId.empty()) footer = &b;
  }
  ASSERT_NE(footer, nullptr);
  footer->height = 40;
  model::BandByType(r, model::BandDetail)->height = 20;
  const std::string detail = model::BandByType(r, model::BandDetail)->id;
  model::Element city = model::NewElement(model::ElementField, detail, 0, 0);
  city.bounds = model::Rect{0, 0, 200, 18};
  city.binding.type = "field";
  city.binding.field = "city";
  model::AddElement(r, city);
  // The list names the dataset "RegionStats", which does not exist yet. SetReport accepts the
  // report in this state, and UpsertDataset adds the dataset afterwards.
  model::Element list = model::NewElement(model::ElementList, footer->id, 0, 0);
  list.bounds = model::Rect{0, 0, 300, 30};
  list.datasetName = "RegionStats";
  model::TableColumn mean;
  mean.fieldName = "mean";
  mean.header = "mean";
  mean.width = 150;
  // The quoted part of the pattern prints as it stands, so a mean of 15 appears as "M=15.00" and a
  // count of 2 as "N=2". The letters let the checks below tell the two figures apart in plain
  // text.
  mean.pattern = "'M='0.00";
  // The count column starts as a copy of the mean column and so keeps its width of 150. Together
  // the two fill the list's 300 points.
  model::TableColumn count = mean;
  count.fieldName = "count";
  count.header = "count";
  count.pattern = "'N='0";
  list.columns = {mean, count};
  model::AddElement(r, list);
  app->SetReport(r);

  auto stored = app->UpsertDataset(RegionMeans());
  ASSERT_TRUE(stored) << stored.error().message();
  preview::Result shown = app->PreviewReport({});
  ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);

  testfiles::TempDir dir;
  testfiles::WriteFile(dir / "out.pdf", shown.PdfBytes());
  // The "-" sends the extracted text to standard output, where the checks can read it without a
  // second file.
  auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "out.pdf", "-"}});
  ASSERT_TRUE(text && text->Success());
  const std::string& t = text->out;
  // North's mean is (10 + 20) / 2 = 15 and South's is (30 + 50 + 70) / 3 = 50.
  const auto north = t.find("M=15.00"), south = t.find("M=50.00");
  ASSERT_NE(north, std::string::npos) << t;
  ASSERT_NE(south, std::string::npos) << t;
  // The positions prove that each mean stands in its own group's footer: 15 after North's last
  // city and before South's first, 50 after South's last. A missing "Bodo" or "Elche" fails as
  // well, because npos is larger than any position.
  EXPECT_LT(t.find("Bodo"), north);
  EXPECT_LT(north, t.find("Cadiz"));
  EXPECT_LT(t.find("Elche"), south);
  // The counts follow the seed rows too: two cities in North and three in South.
  EXPECT_NE(t.find("N=2"), std::string::npos);
  EXPECT_NE(t.find("N=3"), std::string::npos);
  EXPECT_EQ(t.find("M=40.00"), std::string::npos) << "the mean of every row must not print";
  app->Shutdown();
}

// The optional filter on PostgreSQL: the query preview, the field discovery and the printed
// report give the same rows, with and without values.
TEST(AnalysisCommands, TheOptionalFilterPreviewsDiscoversAndFillsAlike) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (auto runtime = jasper::FindRuntime(); !runtime) {
    if (te::InCI()) FAIL() << "report runtime missing: " << runtime.error().message();
    GTEST_SKIP() << "report runtime missing: " << runtime.error().message();
  }
  Seed(pg);
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string id = SavePostGIS(*app, pg);

  // Each condition is switched off by a null parameter. With region null the first bracket is true
  // for every row; with "South" it keeps only that region's rows. The amount condition works the
  // same way.
  const std::string sql =
      "SELECT city FROM app_analysis.sales WHERE ($P{region} IS NULL OR region = $P{region}) "
      "AND ($P{least} IS NULL OR amount >= $P{least}) ORDER BY city";
  model::Report r = app->NewReport("Optional").Decode();
  // region falls back to "South" when no value is given, while least has no default and is then
  // null. The two parameters thus cover both ways of leaving a value out.
  r.parameters = {{.id = "p1", .name = "region", .type = "Text", .defaultValue = "South"},
                  {.id = "p2", .name = "least", .type = "Integer"}};
  r.query.connectionId = id;
  r.query.mode = "sql";
  r.query.manualSql = sql;
  model::BandByType(r, model::BandDetail)->height = 20;
  model::Element city =
      model::NewElement(model::ElementField, model::BandByType(r, model::BandDetail)->id, 0, 0);
  city.bounds = model::Rect{0, 0, 200, 18};
  city.binding.type = "field";
  city.binding.field = "city";
  model::AddElement(r, city);
  r.fields = {{"", "city", "java.lang.String", "text", ""}};
  app->SetReport(r);
  // A dataset over the same SQL discovers its fields with the parameters' defaults: a text and
  // a missing integer.
  model::Dataset cities;
  cities.name = "Cities";
  cities.connectionId = id;
  cities.query = sql;
  auto discovered = app->UpsertDataset(cities);
  ASSERT_TRUE(discovered) << discovered.error().message();
  const model::Report bound = discovered->Decode();
  ASSERT_EQ(bound.datasets.size(), 1u);
  ASSERT_EQ(bound.datasets[0].fields.size(), 1u);
  EXPECT_EQ(bound.datasets[0].fields[0].name, "city");

  // The first case replaces the default region and leaves least null, which gives both northern
  // cities. In the second, 40 drops Cadiz with 30 and keeps Dax with 50 and Elche with 70. The
  // third passes nothing: the default "South" applies without a lower bound, so all three southern
  // cities stay.
  struct Case {
    std::map<std::string, std::string> values;
    std::vector<std::string> cities;
  } cases[] = {
      {{{"region", "North"}}, {"Alta", "Bodo"}},
      {{{"region", "South"}, {"least", "40"}}, {"Dax", "Elche"}},
      {{}, {"Cadiz", "Dax", "Elche"}},
  };
  for (const auto& c : cases) {
    // The map is sorted by name and "least" comes before "region", so the second case is labelled
    // "40" and not "South".
    SCOPED_TRACE(c.values.empty() ? "defaults" : c.values.begin()->second);
    // The same values are prepared twice because the two paths take different types: the query
    // preview takes JSON values, the report preview takes a declared type with the text. The
    // number goes to both as the string "40".
    std::map<std::string, json::Value> typed;
    std::map<std::string, preview::ParamValue> printed;
    for (const auto& [name, value] : c.values) {
      typed[name] = value;
      printed[name] = preview::ParamValue{name == "least" ? "Integer" : "Text", value, {}};
    }
    auto rows = app->PreviewQuery(id, sql, typed);
    ASSERT_TRUE(rows) << rows.error().message();
    std::vector<std::string> previewed;
    for (const auto& row : rows->rows) previewed.push_back(row.at(0));
    // The comparison covers the order as well as the rows; the query sorts by city, so the
    // expected lists are alphabetical.
    EXPECT_EQ(previewed, c.cities);

    preview::Result shown = app->PreviewReport(printed);
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    testfiles::TempDir dir;
    testfiles::WriteFile(dir / "out.pdf", shown.PdfBytes());
    auto text = process::Run(process::Command{.path = "pdftotext", .args = {dir / "out.pdf", "-"}});
    ASSERT_TRUE(text && text->Success());
    // All five seeded cities are looked for, wanted or not. A row that the filter should have
    // removed fails the test just as a missing one does.
    for (const char* each : {"Alta", "Bodo", "Cadiz", "Dax", "Elche"}) {
      const bool wanted = std::find(c.cities.begin(), c.cities.end(), each) != c.cities.end();
      EXPECT_EQ(strings::Contains(text->out, each), wanted) << each << " in\n" << text->out;
    }
  }
  app->Shutdown();
}

// A dataset on another saved connection keeps that connection's name beside its key: the design
// names it in its property, also when it was stored without the name, and validation names it
// once the connection is gone.
TEST(AnalysisCommands, ADatasetOnAnotherConnectionCarriesItsName) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  TempHome home;
  auto app = NewApp();
  app->SetRuntimeLocator(NoJava);
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // Makes a small SQLite database in the temporary home and returns its path. The mode "rwc" lets
  // the open create the file, which does not exist yet. The checks are EXPECTs because the lambda
  // returns a value.
  auto database = [&](const char* name, const char* sql) {
    const std::string path = home.dir / name;
    auto db = sq::DB::Open("sqlite", {{"path", path}, {"mode", "rwc"}});
    EXPECT_TRUE(db);
    if (db) {
      EXPECT_TRUE((*db)->Exec(sq::Context::Background().WithTimeout(10s), sql));
    }
    return path;
  };
  auto own = app->SaveConnection(
      {.name = "Towns", .provider = "sqlite",
       .database = database("towns.sqlite", "CREATE TABLE towns (city TEXT)")});
  // The name says PostGIS while the provider is sqlite. The checks below look for this name, which
  // is the user's label and cannot be derived from the provider.
  auto other = app->SaveConnection(
      {.name = "Sales PostGIS", .provider = "sqlite",
       .database = database("sales.sqlite", "CREATE TABLE sales (city TEXT, amount REAL)")});
  ASSERT_TRUE(own && other);

  model::Report r = app->GetReport().Decode();
  // The report itself reads from "Towns"; only the chart's dataset will read from the other
  // connection. That is what makes the second connection's name worth keeping with the dataset.
  r.dataSource.provider = "sqlite";
  r.dataSource.connectionId = own->id;
  r.query.connectionId = own->id;
  r.query.mode = "sql";
  r.query.manualSql = "SELECT city FROM towns";
  r.fields = {{"", "city", "java.lang.String", "text", ""}};
  model::Band& summary = *model::BandByType(r, model::BandSummary);
  summary.height = 200;
  model::Element chart = model::NewElement(model::ElementChart, summary.id, 0, 0);
  chart.name = "Sales";
  chart.chartType = "bar";
  chart.datasetName = "Sales";
  chart.categoryExpression = "city";
  chart.series = {model::ChartSeries{.id = "s1", .name = "Amount", .valueExpression = "amount"}};
  model::AddElement(r, std::move(chart));
  ASSERT_TRUE(app->SetReport(r));
  // The dataset is given the connection's id and no name. The stored copy must have the name
  // filled in from the saved connections.
  auto stored = app->UpsertDataset(model::Dataset{.name = "Sales", .connectionId = other->id,
                                                  .query = "SELECT city, amount FROM sales"});
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->Decode().datasets.at(0).connectionName, "Sales PostGIS");

  // This puts the report back in the state of a document stored without the name: the id is still
  // there, connectionName is empty. The export must then find the name by the id while the
  // connection still exists.
  model::Report old = stored->Decode();
  old.datasets[0].connectionName.clear();
  ASSERT_TRUE(app->SetReport(old));
  const std::string out = home.dir / "out";
  std::filesystem::create_directories(out);
  // Without a runtime the compile fails; the design is written first.
  (void)app->ExportJRXMLPath(out + "/sales.jrxml");
  // The connection's id is part of the property's key and its name is the value, so a design that
  // uses several connections can name each of them.
  EXPECT_TRUE(strings::Contains(testfiles::ReadFile(out + "/sales.jrxml"),
                                "<property name=\"orvane.connection." + other->id +
                                    "\" value=\"Sales PostGIS\">"));

  // The dataset was last set without a name and the connection is now deleted, yet the message
  // must still call it "Sales PostGIS" and not show a bare id.
  ASSERT_TRUE(app->DeleteConnection(other->id));
  std::vector<std::string> missing;
  for (const auto& issue : app->ValidateReport()) {
    // Only this issue code is collected, so other findings about the report do not disturb the
    // test. Comparing the whole list also demands that the missing connection is reported exactly
    // once.
    if (issue.code == "connection_missing") missing.push_back(issue.message);
  }
  EXPECT_EQ(missing, (std::vector<std::string>{
                         "Chart \"Sales\" in the Summary band reads connection \"Sales PostGIS\", "
                         "which is no longer among the saved connections"}));
  app->Shutdown();
}

// Area Statistics of districts in a projected system (EPSG:3035), with Czech names, over a query
// of the user's own and over the visual query: every figure prints whole in the list the
// Analysis Builder inserts (seven columns of 68 points), and so does every header.
TEST(AnalysisCommands, AreaStatisticsPrintEveryFigureOverSQLAndTheVisualQuery) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  if (!printed::RuntimeReady()) GTEST_SKIP() << "report runtime missing";
  Seed(pg);
  {
    // The additional table lives in the schema that Seed drops with CASCADE, so a second run can
    // create it again without a clash.
    auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
    ASSERT_TRUE(db);
    // Rectangles of whole metres: 1,480,000,000, 2,647,050,000, 1,620,375,000 and 404,500,000 m².
    auto done = (*db)->Exec(sq::Context::Background().WithTimeout(30s), R"(
      CREATE TABLE app_analysis.okresy (kod text, nazev text, geom geometry(MultiPolygon, 3035));
      INSERT INTO app_analysis.okresy VALUES
        ('CZ0201', 'Benešov', ST_Multi(ST_MakeEnvelope(4600000, 2950000, 4640000, 2987000, 3035))),
        ('CZ0635', 'Žďár nad Sázavou',
         ST_Multi(ST_MakeEnvelope(4750000, 2900000, 4800000, 2952941, 3035))),
        ('CZ0312', 'Český Krumlov',
         ST_Multi(ST_MakeEnvelope(4580000, 2800000, 4617500, 2843210, 3035))),
        ('CZ0427', 'Ústí nad Labem',
         ST_Multi(ST_MakeEnvelope(4620000, 3050000, 4640000, 3070225, 3035)));)");
    ASSERT_TRUE(done) << done.error().message();
  }
  TempHome home;
  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  const std::string id = SavePostGIS(*app, pg);

  // The figures can be checked by hand. The four areas add up to 6,151,925,000, and a quarter of
  // that is the mean, 1,537,981,250. With an even count the median is the mean of the middle two:
  // (1,480,000,000 + 1,620,375,000) / 2 = 1,550,187,500.
  const std::vector<std::string> figures = {"4", "6,151,925,000", "1,537,981,250",
                                            "1,550,187,500", "404,500,000", "2,647,050,000"};
  const std::vector<std::string> headers = {"Feature Count", "Total Area", "Mean Area",
                                            "Median Area", "Min Area", "Max Area", "Area Unit"};
  // Both rounds share one App and one connection. NewReport gives each its own document, so the
  // dataset of the first round is not there in the second.
  for (const bool visual : {false, true}) {
    SCOPED_TRACE(visual ? "visual query" : "SQL text");
    model::Report r = app->NewReport("Okresy").Decode();
    r.query.connectionId = id;
    if (visual) {
      r.query.mode = "visual";
      r.query.tables = {model::QueryTable{.id = "t1", .schema = "app_analysis", .name = "okresy",
                                          .alias = "o"}};
      for (const char* column : {"kod", "nazev", "geom"}) {
        r.query.select.push_back(
            model::SelectField{.id = column, .tableId = "t1", .column = column, .selected = true});
      }
      // As the page's query builder compiles it.
      auto generated = querybuilder::GenerateSQLDialect(r.query, {}, nullptr);
      ASSERT_TRUE(generated) << generated.error().message();
      // The visual mode needs its SQL generated beforehand, because the report is set here without
      // the page that would do it. The same text goes into queryString, as the manual query does
      // in the other branch.
      r.query.generatedSql = *generated;
      r.queryString = *generated;
    } else {
      r.query.mode = "sql";
      r.query.manualSql = "SELECT kod, nazev, geom FROM app_analysis.okresy ORDER BY kod";
      r.queryString = r.query.manualSql;
    }
    r.fields = {{"", "kod", "java.lang.String", "text", ""},
                {"", "nazev", "java.lang.String", "text", ""},
                {"", "geom", "java.lang.Object", "geometry", ""}};
    // The detail band gets no height because the districts themselves are not printed; only the
    // summary's single row of statistics matters.
    model::BandByType(r, model::BandDetail)->height = 0;
    model::Band* summary = model::BandByType(r, model::BandSummary);
    summary->height = 60;
    model::Element list = model::NewElement(model::ElementList, summary->id, 16, 16);
    // The width is seven columns of 68 points, 476 in all. A header of 20 and a row of 18 fit into
    // the height of 42, and the list ends at 16 + 42 = 58, inside the band's 60.
    list.bounds = model::Rect{16, 16, 476, 42};
    list.datasetName = "Area Statistics";
    const std::vector<std::string> names = {"feature_count", "total_area", "mean_area",
                                            "median_area",   "min_area",   "max_area",
                                            "area_unit"};
    for (size_t i = 0; i < names.size(); ++i) {
      model::TableColumn c;
      c.id = names[i];
      c.header = headers[i];
      c.fieldName = names[i];
      // For total_area this gives $F{total_area}, the field of the same name in the dataset's
      // generated query.
      c.expression = "$F{" + names[i] + "}";
      c.width = 68;
      list.columns.push_back(c);
    }
    list.headerHeight = 20;
    list.rowHeight = 18;
    list.showGrid = true;
    model::AddElement(r, list);
    app->SetReport(r);

    model::Dataset area;
    area.name = "Area Statistics";
    area.analysis = model::AnalysisSpec{};
    area.analysis->type = "areaStats";
    area.analysis->geometryColumn = "geom";
    // Only the visual round passes a geometry type and an SRID. The SQL round leaves both unset,
    // and the same figures and the same unit are still expected from it.
    if (visual) {
      // The page reads the column's type and SRID from the table the visual query names.
      auto meta = app->ResolveGeometryMeta(id, "app_analysis", "okresy", "geom");
      ASSERT_TRUE(meta) << meta.error().message();
      EXPECT_EQ(meta->srid, 3035);
      area.analysis->geometryType = meta->geometryType;
      area.analysis->srid = meta->srid;
    }
    auto stored = app->UpsertDataset(area);
    ASSERT_TRUE(stored) << stored.error().message();
    preview::Result shown = app->PreviewReport({});
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 2000);
    const std::string t = printed::PrintedText(shown.PdfBytes());
    for (const auto& f : figures) EXPECT_TRUE(strings::Contains(t, f)) << f << " in " << t;
    for (const auto& h : headers) EXPECT_TRUE(strings::Contains(t, h)) << h << " in " << t;
    // ETRS89-LAEA is a metre grid: the unit is named for it.
    EXPECT_TRUE(strings::Contains(t, "meters")) << t;
    EXPECT_FALSE(strings::Contains(t, "crs_units")) << t;
    // An ellipsis would mean that a text was cut to fit its column of 68 points.
    EXPECT_FALSE(strings::Contains(t, "\u2026")) << t;
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
