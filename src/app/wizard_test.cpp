// The report wizard's operations over a saved connection: the spec completed from the
// live columns, the report made the open one, and tables described for the data step.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/test_home.h"
#include "app/wizard.h"
#include "base/strings.h"
#include "credentials/store.h"
#include "data/service.h"
#include "model/bands.h"
#include "model/constants.h"
#include "model/totals.h"
#include "platform/keyring/testenv.h"
#include "platform/sqldb/sqldb.h"
#include "platform/sqldb/testenv.h"
#include "storage/connections.h"

namespace orvane::app {
namespace {

namespace sqldb = platform::sqldb;
using namespace std::chrono_literals;
using reportbuilder::FieldSpec;
using reportbuilder::Spec;

// Each test gets a home directory and an app of its own, so saved connections do not pass from one
// test to another.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    app = NewApp();
    // Set before the app starts, so that startup does not depend on a Java installation on the
    // machine.
    app->SetRuntimeLocator([]() -> Result<jasper::Runtime> { return Fail("no Java in this test"); });
    ASSERT_TRUE(app->InitWithProgress(nullptr));
  }
  // A second service over the same catalogue, for the steps that take one.
  std::unique_ptr<data::Service> Service() const {
    // It reads the connections file under the test's home, so the tests make it after saving the
    // connections they look up.
    return data::NewService(
        std::make_shared<storage::ConnectionStore>(home.Config() + "/connections.json"),
        std::make_shared<credentials::Store>());
  }
  std::string Save(provider::ConnectionConfig c) {
    auto saved = app->SaveConnection(std::move(c));
    // EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
    // nothing. After a failure the id is empty and the test runs on.
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }
  // Declared before app, so it is destroyed after it and the directory outlasts the app that uses
  // it.
  TempHome home;
  std::unique_ptr<App> app;
};

// Its ASSERTs leave only this function. A caller that must stop as well wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void Exec(const std::string& driver, const sqldb::Params& params,
          std::initializer_list<std::string> statements) {
  auto db = sqldb::DB::Open(driver, params);
  ASSERT_TRUE(db) << db.error().message();
  for (const auto& st : statements) {
    auto r = (*db)->Exec(sqldb::Context::Background().WithTimeout(30s), st);
    ASSERT_TRUE(r) << st << ": " << r.error().message();
  }
  (*db)->Close();
}

// Name and class in one string, so one comparison checks the fields, their classes and their
// order.
std::vector<std::string> Names(const std::vector<model::Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name + " " + f.class_);
  return out;
}

// A refused spec changes nothing; one without a connection is built from itself.
TEST_F(Wizard, RefusalsAndSpecificationsWithoutAConnection) {
  const model::Report start = app->GetReport().Decode();
  // The edit gives the report an undo step and unsaved changes. A refused spec that reset either
  // would then be noticed.
  app->CreateElement("staticText", model::BandByType(start, model::BandTitle)->id, 0, 0, 50, 20);
  const std::string before = app->GetReport().JSON();
  // None of these specs names a connection, so the refusal comes from ValidateSpec alone. The
  // master-detail one has a parent but no child table.
  Spec grouped{.selectedFields = {"a"}, .layout = "grouped"};
  Spec master{.selectedFields = {"a"}, .layout = "masterDetail"};
  master.masterDetail.parentTable = "p";
  for (const auto& [spec, message] : std::vector<std::pair<Spec, std::string>>{
           {Spec{}, "select at least one field"},
           {grouped, "choose a group-by field"},
           {master, "choose parent and child tables"}}) {
    auto r = app->BuildReportFromWizard(spec);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), message);
    EXPECT_EQ(app->GetReport().JSON(), before);
    EXPECT_TRUE(app->CanUndo());
    EXPECT_TRUE(app->IsDirty());
  }

  // "n" is known as an integer without a class and gets java.lang.Integer. "town" is selected but
  // not among the known fields, and is expected as a string.
  Spec plain{.table = "towns", .allFields = {FieldSpec{.name = "n", .dataType = "integer"}},
             .selectedFields = {"n", "town"}};
  auto built = app->BuildReportFromWizard(plain);
  ASSERT_TRUE(built) << built.error().message();
  const model::Report r = built->Decode();
  EXPECT_EQ(r.name, "Towns");
  EXPECT_EQ(Names(r.fields), (std::vector<std::string>{"n java.lang.Integer", "town java.lang.String"}));
  // Without a connection no query is compiled, so there is no statement.
  EXPECT_EQ(r.queryString, "");
  EXPECT_EQ(r.dataSource.connectionName, "");
  EXPECT_EQ(r.themeName, "classic");
  EXPECT_EQ(r.styles.size(), 9u);
  // The report returned is also the one now open, and the edit made at the start is gone from the
  // undo list.
  EXPECT_EQ(app->GetReport().Decode().uuid, r.uuid);
  EXPECT_FALSE(app->CanUndo() || app->CanRedo() || app->IsDirty());
  EXPECT_EQ(app->GetProjectPath(), "");
}

TEST(WizardSteps, TotalClassesAndMergedFields) {
  model::Report r;
  r.fields = {{"1", "name", "java.lang.String", "text", ""},
              {"2", "amount", "java.math.BigDecimal", "double", ""}};
  // Each case gives a variable's class before and after it follows the fields. A sum takes
  // BigDecimal from a BigDecimal field but falls back to Double over a string, and a count becomes
  // Integer whatever it counts. A DistinctCount that is already Long stays Long, and so does an
  // expression that is more than one field.
  struct Case {
    std::string expression, calculation, before, after;
  } cases[] = {
      {"$F{name}", "Sum", "java.lang.String", "java.lang.Double"},
      {"$F{name}", "count", "java.lang.String", "java.lang.Integer"},
      {"$F{amount}", "Sum", "java.lang.Double", "java.math.BigDecimal"},
      {"$F{name}", "Nothing", "java.lang.String", "java.lang.String"},
      {"$F{name}", "DistinctCount", "java.lang.Long", "java.lang.Long"},
      {"$F{missing}", "Highest", "", "java.lang.Double"},
      {"1 + 2", "Sum", "java.lang.Long", "java.lang.Long"},
  };
  // The variables all share the name "v", so the results are compared by position.
  for (const auto& c : cases) r.variables.push_back({"", "v", c.before, c.expression, c.calculation});
  model::FollowFieldClasses(r, r.fields);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(r.variables[i].class_, cases[i].after) << cases[i].expression << " " << cases[i].calculation;
  }

  // The two geometries are recognised in different ways, "geom" by its data type and "shape" by
  // its class. "extra" is neither selected nor a geometry.
  const std::vector<model::Field> discovered = {
      {"d1", "amount", "java.lang.Double", "double", ""},
      {"d2", "geom", "java.lang.Object", "geometry", ""},
      {"d3", "shape", "org.locationtech.jts.geom.Geometry", "unknown", ""},
      {"d4", "extra", "java.lang.String", "text", ""}};
  // Without an id, to show that the merge takes over the discovered one.
  model::Field noId{"", "amount", "java.lang.String", "text", ""};
  auto merged = mergeWizardFields({r.fields[0], noId}, discovered);
  // "name" was not discovered and keeps its class, "amount" takes Double over String, and "extra"
  // is missing because only geometries are appended.
  EXPECT_EQ(Names(merged), (std::vector<std::string>{"name java.lang.String", "amount java.lang.Double",
                                                     "geom java.lang.Object",
                                                     "shape org.locationtech.jts.geom.Geometry"}));
  EXPECT_EQ(merged[1].id, "d1");
  // With no report fields the discovered ones come back whole, "extra" included.
  EXPECT_EQ(mergeWizardFields({}, discovered).size(), 4u);
  EXPECT_EQ(quoteIdentSQL(R"( we"ird )"), R"("we""ird")");
}

TEST_F(Wizard, BuildsOverAPostGISTable) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  ORVANE_REQUIRE_SECRET_SERVICE();
  // The table is dropped and made again, so an earlier run on the same server leaves no rows
  // behind.
  ASSERT_NO_FATAL_FAILURE(Exec("postgres", sqldb::testenv::PostgresParams(pg),
      {"CREATE EXTENSION IF NOT EXISTS postgis", "DROP TABLE IF EXISTS public.parcels",
       "CREATE TABLE public.parcels (id serial PRIMARY KEY, owner text, area double precision, "
       "geom geometry(Polygon, 4326))",
       "INSERT INTO public.parcels (owner, area, geom) VALUES "
       "('Ann', 1.5, ST_MakeEnvelope(0, 0, 1, 1, 4326)), ('Bo', 2, ST_MakeEnvelope(1, 0, 2, 1, 4326))"}));
  const std::string id = Save({.name = "Parcels DB", .provider = "postgis", .host = pg.host,
                               .port = std::stoll(pg.port), .database = pg.database,
                               .username = pg.user, .password = pg.password, .sslMode = "disable"});

  // No fields are selected. The spec passes validation only because the table's columns are read
  // first.
  auto built = app->BuildReportFromWizard(Spec{.connectionId = id, .schema = "public", .table = "parcels"});
  ASSERT_TRUE(built) << built.error().message();
  const model::Report r = built->Decode();
  // The geometry is not among the plain fields; it is expected as the query's geometry column
  // instead.
  EXPECT_EQ(Names(r.fields), (std::vector<std::string>{"id java.lang.Integer", "owner java.lang.String",
                                                       "area java.lang.Double"}));
  EXPECT_NE(r.queryString.find(R"(FROM "public"."parcels")"), std::string::npos) << r.queryString;
  EXPECT_EQ(r.dataSource.connectionId, id);
  EXPECT_EQ(r.dataSource.connectionName, "Parcels DB");
  EXPECT_EQ(r.query.geometryColumn, "geom");
  EXPECT_EQ(r.themeName, "classic");
  EXPECT_EQ(r.styles.size(), 9u);
  EXPECT_FALSE(app->CanUndo() || app->CanRedo() || app->IsDirty());
  EXPECT_EQ(app->GetProjectPath(), "");

  // The known fields take the columns' classes; one the table lacks keeps its data type's.
  auto service = Service();
  // "Owner" differs from its column in letter case and carries a wrong class, so it can only be
  // typed through its column. "extra" has no column in the table.
  Spec known{.connectionId = id, .schema = "public", .table = "parcels",
             .allFields = {FieldSpec{.name = "Owner", .class_ = "x", .column = "owner"},
                           FieldSpec{.name = "extra", .dataType = "integer"}}};
  // Passed by value, so known is unchanged and serves again below.
  Spec enriched = enrichWizardSpec(*service, known);
  EXPECT_EQ(enriched.allFields[0].class_, "java.lang.String");
  EXPECT_EQ(enriched.allFields[0].name, "Owner");
  EXPECT_EQ(enriched.allFields[1].class_, "java.lang.Integer");
  EXPECT_EQ(enriched.allFields[1].dataType, "integer");
  EXPECT_EQ(enriched.geometryColumn, "geom");
  EXPECT_EQ(enriched.primaryKey, "id");
  EXPECT_EQ(enriched.provider, "postgis");
  // A discovered geometry the wizard did not select joins the report's fields.
  known.allFields = {};
  // With the known fields cleared, the columns come from the database again and only one is
  // chosen.
  known.selectedFields = {"owner"};
  auto withGeom = app->BuildReportFromWizard(known);
  ASSERT_TRUE(withGeom);
  // The selected field alone is expected, without "geom".
  EXPECT_EQ(Names(withGeom->Decode().fields), (std::vector<std::string>{"owner java.lang.String"}));
}

// One source to test: how the test itself reaches the database to fill it, and the connection the
// app saves to read the same tables.
struct Server {
  std::string driver;
  sqldb::Params params;
  provider::ConnectionConfig config;
  std::string createKey;  // the primary-key column's type
};

// Each source: a 3-row, a 150-row and an empty table, and one whose name holds a quote and a
// semicolon.
TEST_F(Wizard, PreviewsTablesOnEverySource) {
  std::vector<Server> servers;
  const std::string sqlite = home.dir / "wizard.db";
  // SQLite needs no server, so this source is tested on any machine. The mode "rwc" creates the
  // file, which the app's connection then opens by the same path.
  servers.push_back({"sqlite", {{"path", sqlite}, {"mode", "rwc"}},
                     {.name = "Lite", .provider = "sqlite", .database = sqlite}, "INTEGER"});
  // The server connections are saved with a password, so they are tested only where the Secret
  // Service is there to keep it.
  const bool secrets = platform::keyring::testenv::Available();
  if (auto pg = sqldb::testenv::Find("ORVANE_TEST_PG"); pg && secrets) {
    servers.push_back({"postgres", sqldb::testenv::PostgresParams(*pg),
                       {.name = "PG", .provider = "postgis", .host = pg->host,
                        .port = std::stoll(pg->port), .database = pg->database,
                        .username = pg->user, .password = pg->password, .sslMode = "disable"},
                       "integer"});
  }
  if (auto my = sqldb::testenv::Find("ORVANE_TEST_MYSQL"); my && secrets) {
    servers.push_back({"mysql", sqldb::testenv::MySQLParams(*my),
                       {.name = "My", .provider = "mysql", .host = my->host,
                        .port = std::stoll(my->port), .database = my->database,
                        .username = my->user, .password = my->password},
                       "INT"});
  } else if (sqldb::testenv::InCI()) {
    // A machine without the servers tests what it has, but in CI a missing MySQL server or Secret
    // Service fails the test instead of passing with less covered.
    FAIL() << "servers and Secret Service missing";
  }
  for (const Server& s : servers) {
    SCOPED_TRACE(s.driver);
    const bool pg = s.driver == "postgres";
    const char* q = s.driver == "mysql" ? "`" : "\"";
    // Quotes a name by the source's own rule, doubling only its own quote character. The double
    // quote in we"ird is doubled for SQLite and PostgreSQL and left single between MySQL's
    // backticks.
    auto name = [&](std::string n) {
      std::string out = q;
      for (char c : n) out += c == q[0] ? std::string(2, c) : std::string(1, c);
      return out + q;
    };
    std::string many = "INSERT INTO wiz_many VALUES (1, 'r1')";
    // One statement with 150 rows, enough for the preview to be cut off.
    for (int i = 2; i <= 150; ++i) many += ", (" + std::to_string(i) + ", 'r" + std::to_string(i) + "')";
    // The drops come first because a server keeps its tables between runs. The insert into
    // wiz_three names its columns, since on PostgreSQL the table also has a geometry, which stays
    // null.
    std::vector<std::string> statements = {
        "DROP TABLE IF EXISTS wiz_three", "DROP TABLE IF EXISTS wiz_many",
        "DROP TABLE IF EXISTS wiz_empty", "DROP TABLE IF EXISTS " + name("we\"ird; t"),
        "CREATE TABLE wiz_three (id " + s.createKey + " PRIMARY KEY, label TEXT" +
            (pg ? ", geom geometry(Polygon, 4326))" : ")"),
        "INSERT INTO wiz_three (id, label) VALUES (1, 'a'), (2, 'b'), (3, 'c')",
        "CREATE TABLE wiz_many (id " + s.createKey + " PRIMARY KEY, label TEXT)", many,
        "CREATE TABLE wiz_empty (id " + s.createKey + " PRIMARY KEY, label TEXT)",
        "CREATE TABLE " + name("we\"ird; t") + " (v TEXT)",
        "INSERT INTO " + name("we\"ird; t") + " VALUES ('odd')"};
    auto db = sqldb::DB::Open(s.driver, s.params);
    ASSERT_TRUE(db) << db.error().message();
    for (const auto& st : statements) {
      auto r = (*db)->Exec(sqldb::Context::Background().WithTimeout(30s), st);
      ASSERT_TRUE(r) << st << ": " << r.error().message();
    }
    (*db)->Close();
    const std::string id = Save(s.config);
    // Each source names the schema differently: SQLite calls its main database "main", and MySQL
    // uses the database name.
    const std::string schema = s.driver == "sqlite" ? "main" : (pg ? "public" : s.config.database);

    auto three = app->PreviewWizardDataset(id, schema, "wiz_three");
    ASSERT_TRUE(three) << three.error().message();
    EXPECT_EQ(three->rowCount, 3);
    EXPECT_EQ(three->sampleRows.size(), 3u);
    // The key is read from the listing, not guessed from the sample.
    EXPECT_EQ(three->primaryKeys, std::vector<std::string>{"id"});
    if (pg) {
      EXPECT_EQ(three->columnCount, 3);
      EXPECT_EQ(three->geometryColumn, "geom");
      // Upper case, although the column was declared as Polygon.
      EXPECT_EQ(three->geometryType, "POLYGON");
    }
    auto many150 = app->PreviewWizardDataset(id, schema, "wiz_many");
    ASSERT_TRUE(many150);
    // The count is unknown because the preview stopped early, yet the sample still holds its 5
    // rows.
    EXPECT_EQ(many150->rowCount, -1);
    EXPECT_EQ(many150->sampleRows.size(), 5u);
    auto empty = app->PreviewWizardDataset(id, schema, "wiz_empty");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->columns, (std::vector<std::string>{"id", "label"}));
    // With no rows the JSON leaves the key out altogether, while the columns are still described.
    EXPECT_EQ(json::Marshal(*empty).find("sampleRows"), std::string::npos);
    auto odd = app->PreviewWizardDataset(id, schema, "we\"ird; t");
    ASSERT_TRUE(odd) << odd.error().message();
    // The one row "odd" shows that the name reached the database as a single identifier, quote,
    // space and semicolon included.
    ASSERT_EQ(odd->sampleRows.size(), 1u);
    EXPECT_EQ(odd->sampleRows[0], std::vector<std::string>{"odd"});
    // Nothing else ran: the other tables still hold their rows.
    EXPECT_EQ(app->PreviewWizardDataset(id, schema, "wiz_three")->rowCount, 3);
  }
  EXPECT_EQ(app->PreviewWizardDataset("", "s", "t").error().message(), "connection and table are required");
  EXPECT_EQ(app->PreviewWizardDataset("c", "s", "").error().message(), "connection and table are required");
  // An app that was never initialised has no data service, and that is reported before the
  // arguments are looked at.
  EXPECT_EQ(NewApp()->PreviewWizardDataset("c", "s", "t").error().message(), "data service not ready");
}

// The sample statement's form by provider: quoted by the connection's own rules.
TEST_F(Wizard, SampleStatements) {
  ORVANE_REQUIRE_SECRET_SERVICE();
  // The statements are only built and compared as text, never run, so no database has to answer at
  // these addresses.
  const std::string pg = Save({.name = "PG", .provider = "postgis", .host = "127.0.0.1", .database = "d",
                               .username = "u", .password = "p"});
  const std::string my = Save({.name = "My", .provider = "mysql", .host = "127.0.0.1", .database = "d",
                               .username = "u", .password = "p"});
  // One listed file under the alias "sales", so that the cases with table "t" match no file and
  // take the ordinary quoting.
  const std::string duck = Save({.name = "Duck", .provider = "duckdb",
                                 .options = {{"mode", "files"},
                                             {"files", R"([{"alias":"sales","source":"https://data.example/sales.parquet"}])"}}});
  const std::string snow = Save({.name = "Snow", .provider = "snowflake", .host = "acme",
                                 .username = "u", .password = "p"});
  auto service = Service();
  // The two PostgreSQL and two MySQL cases cover a name with and without a schema, with the
  // source's own quote character inside the name. DuckDB drops an empty schema and "files" but
  // keeps "main".
  struct Case {
    std::string connection, schema, table, sql;
  } cases[] = {
      // Without a database Snowflake lists DATABASE.SCHEMA: each part is quoted.
      {snow, "SALES.PUBLIC", "ORDERS", R"(SELECT * FROM "SALES"."PUBLIC"."ORDERS")"},
      {snow, "PUBLIC", "ORDERS", R"(SELECT * FROM "PUBLIC"."ORDERS")"},
      {pg, "public", "roads", R"(SELECT * FROM "public"."roads")"},
      {pg, "", R"(a"b)", R"(SELECT * FROM "a""b")"},
      {my, "public", "roads", "SELECT * FROM `public`.`roads`"},
      {my, "", "x`; DROP TABLE y", "SELECT * FROM `x``; DROP TABLE y`"},
      {duck, "", "t", R"(SELECT * FROM "t")"},
      {duck, "files", "t", R"(SELECT * FROM "t")"},
      {duck, "main", "t", R"(SELECT * FROM "main"."t")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wizardSampleSQL(*service, c.connection, c.schema, c.table), c.sql) << c.table;
  }
  // The alias was saved in lower case, so the lookup must ignore case. The file is found before
  // the schema matters, and the statement reads its source instead of a table named SALES.
  const std::string sales = wizardSampleSQL(*service, duck, "files", "SALES");
  EXPECT_TRUE(sales.starts_with("SELECT * FROM read_parquet(")) << sales;
  EXPECT_NE(sales.find("sales.parquet"), std::string::npos) << sales;
}

}  // namespace
}  // namespace orvane::app
