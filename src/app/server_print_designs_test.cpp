// Designs made through the designer's own operations (the wizard's layouts, built-in templates,
// a map and a list on a second PostgreSQL connection, a Date filter over SQLite), saved, then
// filled as a JasperReports server or a user's program fills them, on JasperReports' jars and the
// report extension alone, from the .jrxml and from the .jasper: the same words and numbers, every
// font embedded, the same pictures as the designer's preview.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/app.h"
#include "app/test_home.h"
#include "base/fs.h"
#include "base/strings.h"
#include "jasper/runtime.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/new_report.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "preview/print_compare.h"
#include "sqldialect/dialect.h"

namespace orvane::app {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
namespace pc = preview::printcheck;
namespace sfs = std::filesystem;
using namespace std::chrono_literals;

// Dates as the ISO texts SQLite users store; four shops opened on or after 2023-03-14.
constexpr const char* kShops = R"sql(
CREATE TABLE shops (id INTEGER PRIMARY KEY, name TEXT, city TEXT, opened DATE, sales REAL);
INSERT INTO shops VALUES
  (1, 'Amber', 'Lyon', '2021-06-01', 1200.5), (2, 'Birch', 'Paris', '2023-03-14', 2800),
  (3, 'Cedar', 'Lyon', '2023-05-20', 900.25), (4, 'Dune', 'Nice', '2022-11-30', 2100),
  (5, 'Elm', 'Paris', '2024-01-08', 1600), (6, 'Fern', 'Lille', '2023-03-13', 750),
  (7, 'Gale', 'Nice', '2025-02-02', 3050.75);
CREATE TABLE orders (id INTEGER PRIMARY KEY, shop_id INTEGER, item TEXT, amount REAL);
INSERT INTO orders VALUES (1, 1, 'Bolts', 12.5), (2, 1, 'Gears', 40), (3, 2, 'Pins', 3.25),
  (4, 3, 'Nuts', 7), (5, 5, 'Rivets', 19.9);
CREATE TABLE invoices (number TEXT, customer TEXT, issued DATE);
INSERT INTO invoices VALUES ('INV-0042', 'Café Étoile', '2024-04-02');
CREATE TABLE invoice_lines (description TEXT, qty INTEGER, rate REAL, amount REAL);
INSERT INTO invoice_lines VALUES ('Design work', 12, 85, 1020), ('Printing', 500, 0.42, 210),
  ('Delivery', 1, 35.5, 35.5);
CREATE TABLE shipments (recipient_name TEXT, ship_address TEXT, ship_city TEXT,
  tracking_number TEXT, tracking_url TEXT);
INSERT INTO shipments VALUES
  ('Ana Núñez', '12 Rue des Lilas', 'Lyon', 'TRK-100234', 'https://example.org/t/100234'),
  ('Omar Haddad', '3 Quai Nord', 'Nice', 'TRK-100235', 'https://example.org/t/100235');
CREATE TABLE region_sales (region TEXT, sales REAL);
INSERT INTO region_sales VALUES ('Paris', 4400), ('القاهرة', 2750), ('서울', 3900), ('Lyon', 2100.75);
)sql";

// The script drops its schema before creating it, so a second run on the same server starts from
// the same rows. ST_MakePoint takes x first, so Harbour is longitude 4.84, latitude 45.76. The two
// region envelopes meet at latitude 47: North spans 47 to 51 and South 42 to 47.
constexpr const char* kSites = R"sql(
CREATE EXTENSION IF NOT EXISTS postgis;
DROP SCHEMA IF EXISTS server_print CASCADE;
CREATE SCHEMA server_print;
CREATE TABLE server_print.sites (id serial PRIMARY KEY, name text, kind text,
  geom geometry(Point, 4326));
INSERT INTO server_print.sites (name, kind, geom) VALUES
  ('Harbour', 'port', ST_SetSRID(ST_MakePoint(4.84, 45.76), 4326)),
  ('Mill', 'works', ST_SetSRID(ST_MakePoint(2.35, 48.86), 4326)),
  ('Tower', 'view', ST_SetSRID(ST_MakePoint(7.27, 43.70), 4326));
CREATE TABLE server_print.regions (id serial PRIMARY KEY, name text, population integer,
  geom geometry(Polygon, 4326));
INSERT INTO server_print.regions (name, population, geom) VALUES
  ('North', 120500, ST_MakeEnvelope(2, 47, 5, 51, 4326)),
  ('South', 98250, ST_MakeEnvelope(3, 42, 8, 47, 4326));
)sql";

// Runs a whole seed script on a connection of its own, apart from the app's. The 60 seconds cover
// the script as a whole, not each statement, and a failed open or statement goes back to the
// caller as the Status.
Status Exec(const std::string& driver, const sq::Params& params, const std::string& sql) {
  ORVANE_ASSIGN(auto db, sq::DB::Open(driver, params));
  ORVANE_TRY(db->Exec(sq::Context::Background().WithTimeout(60s), sql));
  db->Close();
  return Ok();
}

// The helpers keep no state between calls: each works on the report, app or configuration it is
// handed. Changes made through Place and Named reach the app only once the caller passes the
// report to SetReport.
class ServerPrintDesigns : public ::testing::Test {
 protected:
  // The JDBC address a program of its own opens for the saved connection, login included.
  static std::string Address(const provider::ConnectionConfig& c) {
    // The login is appended as URL parameters, joined with "?" when the address has none yet and
    // with "&" when it has. A configuration without a user name, such as the SQLite one, keeps its
    // address unchanged.
    std::string url = sqldialect::ForProvider(c.provider).JDBCURL(c);
    if (c.username.empty()) return url;
    return url + (strings::Contains(url, "?") ? "&" : "?") + "user=" + c.username +
           "&password=" + c.password;
  }

  // Adds an element to the given band and returns the stored one, so that edits through the
  // reference change r itself. The band must exist in the report, because the lookup result is
  // dereferenced unchecked.
  model::Element& Place(model::Report& r, std::string_view kind, std::string_view band,
                        model::Rect at) {
    model::Element e =
        model::NewElement(std::string(kind), model::BandByType(r, band)->id, at.x, at.y);
    // NewElement is told only the position, so the full rectangle is set here to fix width and
    // height as well.
    e.bounds = at;
    // The id is copied first because the element is moved into the report on the next line and
    // can't be read afterwards.
    std::string id = e.id;
    model::AddElement(r, std::move(e));
    return r.elements.at(id);
  }

  // Returns the first element with this name. When there is none, the failure is recorded without
  // stopping the test and some other element is returned, because a reference must refer to
  // something; the report therefore needs at least one element.
  model::Element& Named(model::Report& r, std::string_view name) {
    for (auto& [_, e] : r.elements) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no element " << name;
    return r.elements.begin()->second;
  }

  // Replaces the report's whole query. Starting from an empty definition means no tables, joins or
  // filters of the earlier query are carried over, only the connection and the hand-written
  // statement.
  Status SQL(App& app, const std::string& connection, const std::string& sql) {
    model::QueryDefinition q;
    q.mode = "sql";
    q.connectionId = connection;
    q.manualSql = sql;
    ORVANE_TRY(app.UpdateQuery(q));
    return Ok();
  }
};

// One row of the test's table: make builds the report in the shared app, and the main loop uses
// the rest. The name serves as project folder, file name and key of the previews, so it must be
// unique. It is also written in lower case with hyphens, since saving turns a name like "My
// Report" into my-report.jrxml and the outside run looks for the files under the name as given.
struct Design {
  std::string name;
  std::function<Status(App&)> make;
  std::string connection;  // the saved connection the report reads
  std::map<std::string, preview::ParamValue> params;
  std::vector<std::string> shown;  // words the preview must print
  std::vector<std::string> left;   // and must not
};

// Works in three stages: collect the designs as functions, then make, save and preview each one
// while noting its outside runs, then do all those runs at once and compare every PDF with its
// preview.
TEST_F(ServerPrintDesigns, DesignsOfEveryKindPrintOnJasperReportsAsInThePreview) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  auto runtime = jasper::FindRuntime();
  // A missing runtime only skips the test on a developer's machine, but fails it in CI, where a
  // skip could go unnoticed.
  if (!runtime) {
    if (te::InCI()) FAIL() << runtime.error().message();
    GTEST_SKIP() << "report runtime missing";
  }
  ASSERT_TRUE(Exec("postgres", te::PostgresParams(pg), kSites));
  TempHome home;
  const std::string root = home.dir / "projects";
  const std::string db = home.dir / "shops.db";
  // Mode rwc lets SQLite create the database file, which does not exist yet in the fresh folder.
  ASSERT_TRUE(Exec("sqlite", {{"path", db}, {"mode", "rwc"}}, kShops));

  auto app = NewApp();
  ASSERT_TRUE(app->InitWithProgress(nullptr));
  // Both configurations stay in scope because the loop below builds the outside program's JDBC
  // addresses from them, while the designs refer to the saved connections by id.
  const provider::ConnectionConfig liteConfig = {
      .name = "Shops", .provider = "sqlite", .database = db};
  const provider::ConnectionConfig geoConfig = {.name = "Tour PostGIS",
                                                .provider = "postgis",
                                                .host = pg.host,
                                                .port = std::stoll(pg.port),
                                                .database = pg.database,
                                                .username = pg.user,
                                                .password = pg.password,
                                                .sslMode = "disable"};
  auto lite = app->SaveConnection(liteConfig);
  auto geo = app->SaveConnection(geoConfig);
  ASSERT_TRUE(lite && geo);
  const std::string shops = lite->id, sites = geo->id;

  // Wraps a wizard spec as a make function. The inner lambda holds its own copy of the spec, so it
  // can run long after the caller's spec was changed or went away.
  auto wizard = [&](reportbuilder::Spec spec) {
    return [spec](App& a) -> Status {
      ORVANE_TRY(a.BuildReportFromWizard(spec));
      return Ok();
    };
  };
  auto shopSpec = [&](std::string layout, std::vector<std::string> columns) {
    reportbuilder::Spec s;
    s.connectionId = shops;
    s.schema = "main";
    s.table = "shops";
    s.layout = std::move(layout);
    s.selectedFields = std::move(columns);
    s.formatNumbers = s.formatDates = true;
    return s;
  };

  // The functions stored here run later, in the loop below, and several capture this test's locals
  // by reference. They must not outlive the test body.
  std::vector<Design> designs;
  designs.push_back({"tabular",
                     wizard(shopSpec("tabular", {"name", "city", "opened", "sales"})),
                     shops,
                     {},
                     {"Amber", "2021-06-01", "1,200.5"}});
  reportbuilder::Spec grouped = shopSpec("grouped", {"city", "name", "sales"});
  grouped.groupBy = "city";
  grouped.groupTotals = true;
  designs.push_back({"grouped", wizard(grouped), shops, {}, {"Lille", "Gale"}});
  // The inner join keeps only shops that have orders: 1, 2, 3 and 5. Gears is the second order of
  // shop 1 and Rivets belongs to shop 5, so the expected words need both several details under one
  // master and the last master.
  reportbuilder::Spec master;
  master.connectionId = shops;
  master.layout = "masterDetail";
  master.primaryKey = "id";
  master.masterDetail.parentTable = "shops";
  master.masterDetail.childTable = "orders";
  master.query = model::QueryDefinition{};
  master.query->tables = {{.id = "s", .schema = "main", .name = "shops", .alias = "s"},
                          {.id = "o", .schema = "main", .name = "orders", .alias = "o"}};
  master.query->joins = {{.id = "j",
                          .type = "INNER",
                          .leftTableId = "s",
                          .leftColumn = "id",
                          .rightTableId = "o",
                          .rightColumn = "shop_id"}};
  master.query->select = {{.id = "1", .tableId = "s", .column = "name", .selected = true},
                          {.id = "2", .tableId = "o", .column = "item", .selected = true},
                          {.id = "3", .tableId = "o", .column = "amount", .selected = true},
                          {.id = "4", .tableId = "s", .column = "id"}};
  designs.push_back({"master-detail", wizard(master), shops, {}, {"Rivets", "Gears"}});
  reportbuilder::Spec labels = shopSpec("labels", {"name", "city"});
  labels.autoCreateLabels = true;
  designs.push_back({"labels", wizard(labels), shops, {}, {"Fern"}});
  // The expected text is the total of all seven shops: 1200.5 + 2800 + 900.25 + 2100 + 1600 + 750
  // + 3050.75 = 12401.5, printed with a thousands separator.
  designs.push_back(
      {"summary", wizard(shopSpec("summary", {"city", "name", "sales"})), shops, {}, {"12,401.5"}});
  reportbuilder::Spec map;
  map.connectionId = sites;
  map.schema = "server_print";
  map.table = "sites";
  map.layout = "mapReport";
  map.selectedFields = {"id", "name", "kind", "geom"};
  designs.push_back({"map-report", wizard(map), sites, {}, {"Harbour", "Tower"}});

  designs.push_back({"invoice",
                     [&](App& a) -> Status {
                       // One invoice crossed with three lines gives three rows. Sorting by amount,
                       // largest first, makes the 1020 row for Design work the first one.
                       ORVANE_TRY(a.NewReportFromTemplate("invoice", "Invoice"));
                       // The template's table prints the current row under its header.
                       return SQL(
                           a, shops,
                           "SELECT i.number, i.customer, l.description, l.qty, l.rate, l.amount "
                           "FROM invoices i, invoice_lines l ORDER BY l.amount DESC");
                     },
                     shops,
                     {},
                     {"INVOICE", "Design work", "1,020"}});
  designs.push_back({"shipping-label",
                     [&](App& a) -> Status {
                       ORVANE_TRY(a.NewReportFromTemplate("shipping-label", "Shipping"));
                       // TRK-100235 is on the second shipment, so finding it shows that printing
                       // goes on past the first row.
                       return SQL(a, shops, "SELECT * FROM shipments");
                     },
                     shops,
                     {},
                     {"Ana Núñez", "TRK-100235"}});
  designs.push_back(
      {"statistics",
       [&](App& a) -> Status {
         ORVANE_TRY(a.NewReportFromTemplate("statistics", "Statistics"));
         // Each column is selected twice, under its own name and under an alias. The chart below
         // uses region and sales. The region names include Arabic and Korean ones, so the fonts
         // have to cover more than Latin text.
         ORVANE_TRY(SQL(
             a, shops, "SELECT region, sales, region AS metric, sales AS value FROM region_sales"));
         // The report is read only after the query was set. SetReport stores the whole report, so
         // a copy taken earlier would put the old query back.
         model::Report r = a.GetReport().Decode();
         model::Element& chart = Named(r, "Distribution");
         chart.chartType = "bar";
         chart.categoryExpression = "region";
         chart.series = {
             model::ChartSeries{.id = "s", .name = "Sales", .valueExpression = "sales"}};
         chart.showLabels = true;
         ORVANE_TRY(a.SetReport(r));
         return Ok();
       },
       shops,
       {},
       {"Lyon", "2,100.75"}});

  designs.push_back(
      {"second-connection",
       [&](App& a) -> Status {
         ORVANE_TRY(a.BuildReportFromWizard(shopSpec("tabular", {"name", "city"})));
         // The dataset reads from PostGIS while the main query stays on SQLite, so one report
         // needs two connections. It is added before the report is decoded below, so that the copy
         // given to SetReport contains it.
         ORVANE_TRY(a.UpsertDataset(
             {.name = "Regions",
              .connectionId = sites,
              .query = "SELECT name, population FROM server_print.regions ORDER BY name"}));
         model::Report r = a.GetReport().Decode();
         // The band must be tall enough for what is placed in it: the map starts at 10 and is 200
         // high, so it ends at 210, within 260.
         model::BandByType(r, model::BandSummary)->height = 260;
         model::Element& m = Place(r, model::ElementMap, model::BandSummary, {0, 10, 260, 200});
         m.name = "Regions";
         m.source = "postgis";
         m.connectionId = sites;
         m.connectionName = "Tour PostGIS";
         m.schema = "server_print";
         m.table = "regions";
         m.geometryColumn = "geom";
         model::Element& list =
             Place(r, model::ElementList, model::BandSummary, {280, 10, 250, 40});
         list.name = "Region list";
         list.datasetName = "Regions";
         // The two widths of 125 fill the list's 250. No number format is set on the columns, and
         // the population is expected as plain 98250.
         list.columns = {
             model::TableColumn{.header = "Region", .fieldName = "name", .width = 125},
             model::TableColumn{.header = "People", .fieldName = "population", .width = 125}};
         ORVANE_TRY(a.SetReport(r));
         return Ok();
       },
       shops,
       {},
       {"North", "98250"}});

  designs.push_back({"date-filter",
                     [&](App& a) -> Status {
                       ORVANE_TRY(a.BuildReportFromWizard(shopSpec("tabular", {"name", "opened"})));
                       model::QueryDefinition q = a.GetReport().Decode().query;
                       // Saving the parameter against the "opened" column also changes the stored
                       // query, which is why the query is read again before its filter is edited.
                       ORVANE_TRY(a.SaveParameter({.name = "Since", .type = "Date"}, q, "opened",
                                                  q.tables.at(0).id));
                       q = a.GetReport().Decode().query;
                       // The filter is found by its parameter name and changed to "on or after".
                       // With 2023-03-14, Birch, opened that very day, stays, and Fern, opened one
                       // day earlier, drops out, so both sides of the limit are tested.
                       for (auto& f : q.filters) {
                         if (f.paramName == "Since") f.operator_ = ">=";
                       }
                       ORVANE_TRY(a.UpdateQuery(q));
                       return Ok();
                     },
                     shops,
                     {{"Since", preview::ParamValue{.type = "Date", .value = "2023-03-14"}}},
                     {"Birch", "Gale"},
                     {"Amber", "Fern"}});

  // Each design made, saved into a project of its own and previewed.
  std::map<std::string, pc::Printed> previews;
  // Collects one line per outside run, with tabs between the fields: input file, PDF to write,
  // JDBC address, then any name=value pairs. Each design adds two lines, one for each form.
  std::string runs;
  // All designs go through the same app, each replacing the report left open by the one before. A
  // design that can't be made, saved or previewed ends the test here, before any outside run.
  for (const Design& d : designs) {
    SCOPED_TRACE(d.name);
    Status made = d.make(*app);
    ASSERT_TRUE(made) << made.error().message();
    const std::string project = root + "/" + d.name;
    auto saved = app->SaveReportAsPath(project + "/" + d.name + ".jrxml");
    ASSERT_TRUE(saved && saved->compile && saved->compile->ok)
        << (saved ? saved->JSON() : saved.error().message());
    preview::Result shown = app->PreviewReport(d.params);
    ASSERT_TRUE(shown.ok) << shown.JSON().substr(0, 3000);
    const std::string pdf = project + "/preview.pdf";
    // The preview is written to a file so that it is read back by the same pc::Read as the outside
    // PDFs. The project folder exists by now because the save created it.
    ASSERT_TRUE(fs::WriteFileAtomic(pdf, shown.PdfBytes()));
    previews[d.name] = pc::Read(pdf);
    for (const std::string& word : d.shown) {
      EXPECT_TRUE(strings::Contains(previews[d.name].text, word)) << word << "\n"
                                                                  << previews[d.name].text;
    }
    for (const std::string& word : d.left) {
      EXPECT_FALSE(strings::Contains(previews[d.name].text, word)) << word << "\n"
                                                                   << previews[d.name].text;
    }
    std::string tail = "\t" + Address(d.connection == shops ? liteConfig : geoConfig);
    // The main address covers only the report's own connection. The map and the list read from the
    // second one, so its address is passed as well, under a name that ends in the saved
    // connection's id.
    if (d.name == "second-connection")
      tail += "\torvane.connection." + sites + "=" + Address(geoConfig);
    for (const auto& [name, value] : d.params) tail += "\t" + name + "=" + value.value;
    for (const char* form : {"jrxml", "jasper"}) {
      runs +=
          project + "/" + d.name + "." + form + "\t" + project + "/" + form + ".pdf" + tail + "\n";
    }
  }

  // All of them outside, in one JVM: JasperReports' jars and the report extension, no runner.
  const std::string jars = pc::ServerClassPath(*runtime);
  const std::string classes = home.dir / "server";
  ASSERT_TRUE(pc::BuildServerFill(jars, classes));
  const std::string list = home.dir / "runs.tsv";
  ASSERT_TRUE(fs::WriteFileAtomic(list, runs));
  // A failed run is recorded without ending the test, so the loop below can still compare the PDFs
  // that were written and name the designs that are missing.
  EXPECT_TRUE(pc::RunServerFill(*runtime, jars, classes, {list}));
  for (const Design& d : designs) {
    for (const char* form : {"jrxml", "jasper"}) {
      SCOPED_TRACE(d.name + " from its ." + form);
      const std::string pdf = root + "/" + d.name + "/" + form + ".pdf";
      // A missing PDF is reported for its design and form, then skipped, so that the remaining
      // ones are still compared.
      if (!sfs::exists(pdf)) {
        ADD_FAILURE() << "not printed";
        continue;
      }
      pc::ExpectSame(previews[d.name], pc::Read(pdf));
    }
  }
  app->Shutdown();
}

}  // namespace
}  // namespace orvane::app
