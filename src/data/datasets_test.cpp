/*
 * Runs Service::PrepareDataset against the real providers, with the catalogue in a temporary
 * folder and secrets in a fake keyring. Tests save their connections through the service, so
 * dataset preparation sees them normalised as in normal use. Refusals, analysis datasets, sample
 * values and SQLite typing work without a database server. The PostGIS and MariaDB tests need one
 * each, and create their own tables before asking for fields.
 */
#include <gtest/gtest.h>

#include "base/strings.h"
#include "base/test_files.h"
#include "data/service.h"
#include "platform/keyring/fake.h"
#include "platform/sqldb/testenv.h"
#include "provider/sqlite/testdb.h"

namespace orvane::data {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// The real providers over a catalogue in a temporary folder, secrets in memory.
struct Datasets {
  // The body runs after the members are initialised, so the cfg folder is there when the store
  // path is built from it.
  Datasets() {
    auto store =
        std::make_shared<storage::ConnectionStore>(cfg / "Orvane Report Studio/connections.json");
    auto creds = std::make_shared<credentials::Store>(
        std::make_shared<platform::keyring::FakeKeyring>());
    service = std::make_unique<Service>(store, creds, DefaultRegistry());
  }
  // Returns the id the service assigned, which the reports and datasets then refer to. A failed
  // save is recorded and gives "", so the test goes on and later checks may fail too. The error
  // text is read only on failure, when the result really holds one.
  std::string Save(ConnectionConfig c) {
    auto saved = service->SaveConnection(std::move(c));
    EXPECT_TRUE(saved) << saved.error().message();
    return saved ? saved->id : "";
  }
  std::string Err(const model::Report* report, model::Dataset dataset) const {
    auto got = service->PrepareDataset(report, std::move(dataset));
    // The marker makes an unexpected success show up as a plain mismatch in the comparison with
    // the wanted message.
    return got ? std::string("<ok>") : got.error().message();
  }

  // Declared before service and so destroyed after it: the folders outlive the service that uses
  // them.
  testfiles::TempDir cfg, files;
  std::unique_ptr<Service> service;
};

// Wanted texts come from the same function the service calls, so the cases check which provider is
// named. The full wording is pinned once, at the end of the first test.
std::string Message(std::string_view provider) { return customDatasetProviderMessage(provider); }

// Empty defaults leave provider and connection to be found through the report.
model::Dataset Custom(std::string query, std::string provider = "", std::string connection = "") {
  model::Dataset d;
  d.id = "ds1";
  d.name = "Extra";
  d.query = std::move(query);
  d.provider = std::move(provider);
  d.connectionId = std::move(connection);
  return d;
}

model::Dataset Analysis(std::string type) {
  model::Dataset d;
  d.name = "Stats";
  d.analysis = model::AnalysisSpec{};
  // An empty type is valid and means that nothing is generated.
  d.analysis->type = std::move(type);
  d.analysis->field = "v";
  return d;
}

// Joins name, class and type, as in "id:java.lang.Integer:integer", so a mismatch prints readable
// text for the whole list.
std::vector<std::string> Shape(const std::vector<model::Field>& fields) {
  std::vector<std::string> out;
  for (const auto& f : fields) out.push_back(f.name + ":" + f.class_ + ":" + f.dataType);
  return out;
}

// Each case trips one check, and several inputs would fail a later one as well, so the wanted
// message also pins the order of the checks.
TEST(PrepareDataset, RefusalsBeforeAndAfterTheConnection) {
  Datasets d;
  testfiles::WriteFile(d.files / "sales.csv", "a,b\n1,2\n");
  ConnectionConfig csv;
  csv.provider = "csv";
  csv.database = d.files / "sales.csv";
  const std::string csvId = d.Save(csv);
  ConnectionConfig snowflake;
  // No username is set. Saving accepts that, and the refusal is expected later, when fields are
  // discovered.
  snowflake.provider = "snowflake";
  snowflake.host = "acme.snowflakecomputing.com";
  const std::string snowflakeId = d.Save(snowflake);
  ConnectionConfig maria;
  maria.provider = "mariadb";
  maria.host = "db.example.com";
  const std::string mariaId = d.Save(maria);

  // Names neither provider nor connection, so a result depends on the dataset alone. Analyses on
  // it count as PostGIS, which is how the percentiles case gets as far as the generator.
  model::Report plain;
  model::Report mysqlReport;
  mysqlReport.dataSource.provider = "mysql";
  model::Report mariaBound;
  // Only the query names a connection here, so the provider must be looked up in the catalogue
  // before the analysis can be refused.
  mariaBound.query.connectionId = mariaId;
  model::Report wmsReport;
  wmsReport.dataSource.provider = "wms";

  struct Case {
    std::string why;
    const model::Report* report;
    model::Dataset dataset;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"no report", nullptr, Custom("SELECT 1"), "report is nil"},
      {"a blank query before anything else", &plain, Custom("  ", "csv"),
       "dataset query is required"},
      {"a csv dataset at once", &plain, Custom("SELECT 1", "csv", "nowhere"), Message("csv")},
      {"the provider as written, trimmed", &plain, Custom("SELECT 1", " Excel "), Message("Excel")},
      {"the report's provider", &wmsReport, Custom("SELECT 1"), Message("wms")},
      {"a saved CSV connection, found once loaded", &plain, Custom("SELECT 1", "", csvId),
       Message("csv")},
      {"no connection anywhere", &plain, Custom("SELECT 1"), "dataset connection is required"},
      {"a lost connection", &plain, Custom("SELECT 1", "", "gone"),
       d.service->loadConfigFor("gone").error().message()},
      {"a Snowflake connection without a user, before any login", &plain,
       Custom("SELECT 1", "", snowflakeId), "username is required"},
      {"an analysis on a MySQL report", &mysqlReport, Analysis("summaryStats"),
       "Analysis Builder is currently available for PostgreSQL/PostGIS data sources only"},
      {"an analysis on a report bound to a MariaDB connection", &mariaBound,
       Analysis("summaryStats"),
       "Analysis Builder is currently available for PostgreSQL/PostGIS data sources only"},
      {"the generator's own errors", &plain, Analysis("percentiles"),
       "select at least one percentile"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the streamed text tells which one
  // failed.
  for (const auto& c : cases) {
    EXPECT_EQ(d.Err(c.report, c.dataset), c.want) << c.why;
  }
  // A blank provider is replaced by a general phrase, so the brackets are not left without a
  // subject.
  EXPECT_EQ(Message(" "),
            "Custom datasets require a JDBC data source such as SQLite, PostgreSQL, MySQL, "
            "Oracle, Db2, SQL Server, Snowflake, or DuckDB (this data source is not supported)");
}

TEST(PrepareDataset, AnalysisDatasetsOverTheReportsQuery) {
  Datasets d;
  // No provider and no connection count as PostGIS; an empty type keeps query and fields.
  model::Report plain;
  model::Dataset untyped = Analysis("");
  untyped.query = "SELECT 1";
  // One field is enough to show that the list is kept and not replaced by a generated one.
  untyped.fields = {{"f1", "one", "java.lang.Integer", "integer", ""}};
  auto kept = d.service->PrepareDataset(&plain, untyped);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->query, "SELECT 1");
  EXPECT_EQ(kept->fields.size(), 1u);
  EXPECT_EQ(kept->provider, "postgis");
  EXPECT_EQ(kept->connectionId, "");

  // The data source's connection first, the report's authoritative SQL analysed.
  model::Report report;
  // Both connections are set, with different ids, so the result shows which one wins.
  report.dataSource.connectionId = "c1";
  report.query.connectionId = "q1";
  report.query.mode = "sql";
  // The blanks and the semicolon must be gone when this is placed inside the WITH clause, where a
  // semicolon would end the statement early.
  report.query.manualSql = " SELECT v FROM t; ";
  // Differs from the manual SQL, so the query check below would fail if this text were analysed
  // instead.
  report.queryString = "SELECT stale";
  auto made = d.service->PrepareDataset(&report, Analysis("summaryStats"));
  ASSERT_TRUE(made) << made.error().message();
  EXPECT_EQ(made->connectionId, "c1");
  EXPECT_EQ(made->provider, "postgis");
  EXPECT_TRUE(made->query.starts_with("WITH source_data AS (\nSELECT v FROM t\n)\nSELECT\n"))
      << made->query;
  EXPECT_EQ(made->fields.size(), 6u);
  EXPECT_EQ(made->name, "Stats");

  // With the data source's connection emptied, the query's "q1" is next in line. The provider has
  // odd case and blanks: it must pass the PostGIS check and still come back unchanged.
  report.dataSource.connectionId = "";
  report.dataSource.provider = " PostgreSQL ";
  auto keptProvider = d.service->PrepareDataset(&report, Analysis("summaryStats"));
  ASSERT_TRUE(keptProvider);
  EXPECT_EQ(keptProvider->connectionId, "q1");
  EXPECT_EQ(keptProvider->provider, " PostgreSQL ");
}

TEST(PrepareDataset, SampleValues) {
  // No parameter here has a default and none is Text, so there is nothing to sample and the result
  // is nullopt, as for an empty list.
  const std::vector<model::Parameter> typedOnly = {
      {.name = "since", .type = "Date"}, {.name = "n", .type = "Integer"},
      {.name = "ok", .type = "Boolean"}};
  EXPECT_FALSE(datasetSampleParams("postgis", typedOnly));
  EXPECT_FALSE(datasetSampleParams("postgis", {}));

  // A Text parameter without a default does count and samples as an empty string. The Integer
  // shows the difference between providers: number 1 for postgis, string "1" for mariadb.
  const std::vector<model::Parameter> params = {
      {.name = "who", .type = "Text"}, {.name = "id", .type = "Integer", .defaultValue = "1"}};
  auto pg = datasetSampleParams("postgis", params);
  ASSERT_TRUE(pg);
  EXPECT_EQ(json::Value(*pg), json::Value::parse(R"({"id":1,"who":""})"));
  auto maria = datasetSampleParams("mariadb", params);
  ASSERT_TRUE(maria);
  EXPECT_EQ(json::Value(*maria), json::Value::parse(R"({"id":"1","who":""})"));
}

// An SQLite column without a declared type is typed by the rows read; those rows are the ones
// the report's defaults select.
TEST(PrepareDataset, GeoPackageQueriesSampleWithTheReportsDefaults) {
  Datasets d;
  const std::string path = d.files / "towns.gpkg";
  // The amount column has no declared type and holds 1.5 in the NO row and 'n/a' in the PE row, so
  // the default country decides which type is found.
  provider::sqlite::testdb::Make(
      path, std::string(provider::sqlite::testdb::kGeoPackage) +
                "CREATE TABLE towns (fid INTEGER PRIMARY KEY, name TEXT, country TEXT, amount);"
                "INSERT INTO towns VALUES (1, 'Oslo', 'NO', 1.5), (2, 'Lima', 'PE', 'n/a');");
  ConnectionConfig c = provider::sqlite::testdb::Conn(path);
  c.provider = "geopackage";
  const std::string id = d.Save(c);
  model::Report report;
  report.parameters = {{.name = "country", .type = "Text", .defaultValue = "NO"}};
  model::Dataset ds = Custom("SELECT name, amount FROM towns WHERE country = $P{country}", "", id);
  auto typed = d.service->PrepareDataset(&report, ds);
  ASSERT_TRUE(typed) << typed.error().message();
  EXPECT_EQ(Shape(typed->fields), (std::vector<std::string>{"name:java.lang.String:text",
                                                            "amount:java.lang.Double:double"}));
  // Saved as "geopackage", but saving normalises provider ids and the dataset takes its provider
  // from the saved connection.
  EXPECT_EQ(typed->provider, "sqlite");
  // The placeholder must survive: samples serve discovery only and are not written into the query.
  EXPECT_EQ(typed->query, ds.query);

  // Same dataset and connection, other default: the row read is now the one with 'n/a', and amount
  // turns from Double into String.
  report.parameters[0].defaultValue = "PE";
  auto text = d.service->PrepareDataset(&report, ds);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(text->fields[1].class_, "java.lang.String");
}

TEST(PrepareDataset, PostGISCustomDatasets) {
  ORVANE_REQUIRE_SERVER(pg, "ORVANE_TEST_PG");
  {
    auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
    ASSERT_TRUE(db);
    // Dropping the schema first gives every run the same single row, which the count at the end
    // relies on. The geometry is NULL, so its type has to come from the column and not from a
    // value.
    auto done = (*db)->Exec(sq::Context::Background().WithTimeout(30s), R"(
      CREATE EXTENSION IF NOT EXISTS postgis;
      DROP SCHEMA IF EXISTS datasets_live CASCADE;
      CREATE SCHEMA datasets_live;
      CREATE TABLE datasets_live.parcels (id int PRIMARY KEY, name text,
                                          geom geometry(Polygon, 4326));
      INSERT INTO datasets_live.parcels VALUES (1, 'one', NULL);)");
    ASSERT_TRUE(done) << done.error().message();
  }
  Datasets d;
  ConnectionConfig c;
  c.provider = "postgis";
  c.host = pg.host;
  c.port = *strings::ParseInt(pg.port);
  c.database = pg.database;
  c.username = pg.user;
  c.password = pg.password;
  c.sslMode = "disable";
  const std::string id = d.Save(c);
  model::Report report;
  report.dataSource.connectionId = id;
  report.parameters = {{.name = "id", .type = "Integer", .defaultValue = "1"}};

  // The dataset names "PostgreSQL" while the connection was saved as "postgis"; both are allowed,
  // and the connection's spelling is expected back.
  model::Dataset ds = Custom(
      "SELECT id, name, geom FROM datasets_live.parcels WHERE id = $P{id}", "PostgreSQL");
  auto got = d.service->PrepareDataset(&report, ds);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Shape(got->fields),
            (std::vector<std::string>{"id:java.lang.Integer:integer", "name:java.lang.String:text",
                                      "geom:java.lang.Object:geometry"}));
  EXPECT_EQ(got->provider, "postgis");
  EXPECT_EQ(got->connectionId, id);
  EXPECT_EQ(got->query, ds.query);

  // PostgreSQL accepts a SELECT with an empty column list, so this passes as SQL and is refused
  // for its missing fields.
  EXPECT_EQ(d.Err(&report, Custom("SELECT FROM datasets_live.parcels")),
            "dataset query did not return any columns");
  // Discovery never runs the statement, whatever it answers.
  (void)d.Err(&report, Custom("DELETE FROM datasets_live.parcels RETURNING id"));
  // Counted over a separate connection, which sees committed data only. The one row inserted above
  // must still be there after the DELETE.
  auto db = sq::DB::Open("postgres", te::PostgresParams(pg));
  ASSERT_TRUE(db);
  auto left = te::All((*db)->Query(sq::Context::Background().WithTimeout(30s),
                                   "SELECT count(*) FROM datasets_live.parcels"));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0][0], sq::Value(int64_t{1}));
}

TEST(PrepareDataset, MariaDBCustomDatasets) {
  ORVANE_REQUIRE_SERVER(my, "ORVANE_TEST_MYSQL");
  {
    auto db = sq::DB::Open("mysql", te::MySQLParams(my));
    ASSERT_TRUE(db);
    auto ctx = sq::Context::Background().WithTimeout(30s);
    // The statements are sent one at a time, and the drop makes the test repeatable.
    for (const char* sql : {"DROP TABLE IF EXISTS dataset_orders",
                            "CREATE TABLE dataset_orders (name VARCHAR(40), amount DOUBLE)",
                            "INSERT INTO dataset_orders VALUES ('Ann', 2.5)"}) {
      auto done = (*db)->Exec(ctx, sql);
      ASSERT_TRUE(done) << sql << ": " << done.error().message();
    }
  }
  Datasets d;
  ConnectionConfig c;
  c.provider = "mariadb";
  c.host = my.host;
  c.port = *strings::ParseInt(my.port);
  c.database = my.database;
  c.username = my.user;
  c.password = my.password;
  c.sslMode = "disable";
  const std::string id = d.Save(c);
  model::Report report;
  // Neither dataset nor data source names a connection, so this is the last place fillConnection
  // looks.
  report.query.connectionId = id;
  // Without a default the sample is "", which matches no row since the only name is 'Ann'. The
  // column types must therefore be found without any data.
  report.parameters = {{.name = "who", .type = "Text"}};
  auto got = d.service->PrepareDataset(
      &report, Custom("SELECT name, amount FROM dataset_orders WHERE name = $P{who}"));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(Shape(got->fields), (std::vector<std::string>{"name:java.lang.String:text",
                                                          "amount:java.lang.Double:double"}));
  // Normalising on save turned "mariadb" into "mysql".
  EXPECT_EQ(got->provider, "mysql");
}

}  // namespace
}  // namespace orvane::data
