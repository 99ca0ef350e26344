/*
 * Tests the PostGIS provider, mostly against a live PostgreSQL server, with one offline test for
 * query building, literals and adapter lookup. The fixture finds the server, builds the i23 and
 * i23b schemas once per process and gives each live test its own connection settings and provider.
 * The live tests share those tables, so their expected counts, keys and extents hold only while
 * the seed data stays unchanged. The DELETE among the previews is expected to fail and leave its
 * table whole.
 */
#include "provider/postgis/postgis.h"

#include <gtest/gtest.h>

#include "platform/sqldb/testenv.h"
#include "provider/geometry/geometry.h"

namespace orvane::provider::postgis {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// The port text is dereferenced without a check, so it must be numeric. SSL is turned off
// explicitly because the provider otherwise defaults to prefer.
ConnectionConfig Config(const te::Server& s) {
  ConnectionConfig c;
  c.provider = "postgis";
  c.host = s.host;
  c.port = *strings::ParseInt(s.port);
  c.database = s.database;
  c.username = s.user;
  c.password = s.password;
  c.sslMode = "disable";
  return c;
}

// Returns void because the ASSERT macros need it. A failed assertion leaves only this function,
// but it is fatal, so when SetUp is the caller GoogleTest skips the test body.
void Exec(const te::Server& s, const std::string& sql) {
  auto db = sq::DB::Open("postgres", te::PostgresParams(s));
  ASSERT_TRUE(db);
  auto r = (*db)->Exec(sq::Context::Background().WithTimeout(30s), sql);
  ASSERT_TRUE(r) << r.error().message();
}

class PostGISLive : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both branches inside return from SetUp, so found holds a server below. A missing server is
    // an error in CI but only a skip elsewhere.
    auto found = te::Find("ORVANE_TEST_PG");
    if (!found) {
      if (te::InCI()) FAIL() << "PostgreSQL not set up";
      GTEST_SKIP() << "run under scripts/testenv";
    }
    server_ = *found;
    config_ = Config(server_);
    // Static because GoogleTest creates a new fixture object for each test. The members above are
    // assigned before the early return for the same reason. The flag is set before the script
    // runs, so a failing script is not repeated.
    static bool built = false;
    if (built) return;
    built = true;
    // Dropping both schemas first makes the script repeatable on one server. The customers table
    // must precede orders, whose foreign key refers to it, and sites stays empty for the extent
    // test.
    Exec(server_, R"(
      CREATE EXTENSION IF NOT EXISTS postgis;
      DROP SCHEMA IF EXISTS i23 CASCADE; DROP SCHEMA IF EXISTS i23b CASCADE;
      CREATE SCHEMA i23; CREATE SCHEMA i23b;
      CREATE TABLE i23.cities (id int PRIMARY KEY, name text);
      INSERT INTO i23.cities VALUES (1, 'Oslo'), (2, 'O''Hara'), (3, 'Bergen'), (4, 'Status:open');
      CREATE TABLE i23.n1000 AS SELECT g AS id FROM generate_series(1, 1000) g;
      CREATE TABLE i23.n100 AS SELECT g AS id FROM generate_series(1, 100) g;
      CREATE TABLE i23.sites (a int, b int, geom geometry(Point,4326), PRIMARY KEY (a, b));
      CREATE TABLE i23.places (id int, g geography(Point,4326));
      INSERT INTO i23.places VALUES (1, 'SRID=4326;POINT(1 2)'), (2, 'SRID=4326;POINT(-3 7)');
      CREATE TABLE i23b.customers (id int, region int, PRIMARY KEY (id, region));
      CREATE TABLE i23.sales (id int, region varchar(20), amount numeric(10,2), paid boolean,
        sold date);
      INSERT INTO i23.sales VALUES (1, 'North', 10.50, true, '2024-01-05'),
        (2, 'South', 20, false, '2024-02-05'), (3, 'North', 30, false, '2024-03-05');
      CREATE TABLE i23.orders (id int, customer_id int, region int,
        FOREIGN KEY (customer_id, region) REFERENCES i23b.customers (id, region));
    )");
  }
  te::Server server_;
  ConnectionConfig config_;
  Provider p_;
};

TEST_F(PostGISLive, TestConnectionAndCatalogue) {
  auto t = p_.TestConnection(config_);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE(t->connected);
  EXPECT_EQ(t->message, "Connected");
  EXPECT_NE(t->serverVersion.find(" · PostGIS 3."), std::string::npos) << t->serverVersion;

  auto schemas = p_.ListSchemas(config_);
  ASSERT_TRUE(schemas);
  for (const auto& s : *schemas) {
    EXPECT_NE(s.name, "pg_catalog");
    EXPECT_NE(s.name, "information_schema");
    EXPECT_NE(s.name, "pg_toast");
  }

  auto cols = p_.ListColumns(config_, "i23", "sites");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 3u);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_TRUE((*cols)[1].isPrimaryKey);
  EXPECT_FALSE((*cols)[2].isPrimaryKey);
  EXPECT_TRUE((*cols)[2].isGeometry);
  EXPECT_EQ((*cols)[2].geometryType, "POINT");
  EXPECT_EQ((*cols)[2].srid, 4326);

  // A two-column key to another schema: two pairs, in key order.
  auto fks = p_.ListForeignKeys(config_, "i23", "orders");
  ASSERT_TRUE(fks) << fks.error().message();
  // Pairing every source column with every target column would give four records; two shows they
  // are matched by position.
  ASSERT_EQ(fks->size(), 2u);
  EXPECT_EQ((*fks)[0].sourceColumn, "customer_id");
  EXPECT_EQ((*fks)[0].targetColumn, "id");
  EXPECT_EQ((*fks)[1].sourceColumn, "region");
  EXPECT_EQ((*fks)[1].targetColumn, "region");
  EXPECT_EQ((*fks)[0].targetSchema, "i23b");
  EXPECT_EQ((*fks)[0].targetTable, "customers");
}

TEST_F(PostGISLive, PreviewCases) {
  // One value holds a quote and the other would alter the condition if it were read as SQL.
  // Compared as plain text, it matches no city.
  ParamValues params = {{"cities", json::Value::array({"Oslo", "O'Hara"})},
                        {"evil", "\\' OR 1=1 --"}};
  // Truncation means more rows exist than were returned: at limit 100, n1000 gives 100 rows and
  // true, while n100 gives 100 rows and false. Limits of 0 and -5 also give 100 rows. The colons
  // in 'Status:open' and id::text must not be taken for parameters, and blank SQL succeeds with no
  // rows.
  struct Case {
    const char* sql;
    int64_t limit;
    size_t rows;
    bool truncated;
  } cases[] = {
      {"SELECT name FROM i23.cities c WHERE $X{IN, c.name, cities} ORDER BY id", 100, 2, false},
      {"SELECT name FROM i23.cities WHERE name = 'Status:open'", 100, 1, false},
      {"SELECT name FROM i23.cities WHERE name = $P{evil}", 100, 0, false},
      {"SELECT id::text FROM i23.cities", 100, 4, false},
      {"SELECT * FROM i23.n1000", 100, 100, true},
      {"SELECT * FROM i23.n100", 100, 100, false},
      {"SELECT * FROM i23.n1000 -- done", 0, 100, true},
      {"SELECT * FROM i23.n1000;", -5, 100, true},
      {"EXPLAIN SELECT * FROM i23.n1000", 100, 1, false},
      {"  ", 100, 0, false},
  };
  for (const auto& c : cases) {
    // Every case receives both parameters, so those a statement does not name must do no harm.
    auto r = p_.PreviewQuery(config_, c.sql, params, c.limit);
    ASSERT_TRUE(r) << c.sql << ": " << r.error().message();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->rows.size(), c.rows) << c.sql;
    EXPECT_EQ((*r)->truncated, c.truncated) << c.sql;
  }
  auto names = p_.PreviewQuery(config_, cases[0].sql, params, 100);
  EXPECT_EQ((**names).rows, (std::vector<std::vector<std::string>>{{"Oslo"}, {"O'Hara"}}));

  auto del = p_.PreviewQuery(config_, "DELETE FROM i23.n100", params, 100);
  ASSERT_FALSE(del);
  EXPECT_TRUE(del.error().message().starts_with("preview query failed: "));
  // Counting afterwards shows that the rejected DELETE removed nothing. Preview cells are strings,
  // hence "100".
  auto count = p_.PreviewQuery(config_, "SELECT count(*) FROM i23.n100", params, 100);
  ASSERT_TRUE(count);
  EXPECT_EQ((**count).rows[0][0], "100");

  auto fields = FieldsFromSQL("SELECT id, name FROM i23.cities WHERE id = $P{n}", {{"n", 1}},
                              config_);
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Integer");
}

// The optional filter: a NULL parameter keeps every row, a value filters; preview and field
// discovery agree for every parameter class.
TEST_F(PostGISLive, OptionalFilterForEveryParameterClass) {
  // The expected rows are ids as text, and the value's JSON type varies with the column it
  // filters.
  struct Case {
    const char* column;
    json::Value value;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {
      {"region", "North", {{"1"}, {"3"}}},
      {"region", nullptr, {{"1"}, {"2"}, {"3"}}},
      {"id", 2, {{"2"}}},
      {"amount", 10.5, {{"1"}}},
      {"paid", false, {{"2"}, {"3"}}},
      {"sold", "2024-03-05", {{"3"}}},
  };
  for (const auto& c : cases) {
    // With "North" the first group keeps ids 1 and 3; with null its IS NULL test keeps all three.
    // The second group is true for any value, but it uses the parameter only in null tests, where
    // no column suggests a type to PostgreSQL.
    const std::string sql = std::string("SELECT id FROM i23.sales WHERE ($P{v} IS NULL OR ") +
                            c.column + " = $P{v}) AND ($P{v} IS NOT NULL OR $P{v} IS NULL) " +
                            "ORDER BY id";
    ParamValues params = {{"v", c.value}};
    SCOPED_TRACE(sql + " with " + c.value.dump());
    auto r = p_.PreviewQuery(config_, sql, params, 100);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((**r).rows, c.rows);
    auto fields = FieldsFromSQL(sql, params, config_);
    ASSERT_TRUE(fields) << fields.error().message();
    ASSERT_EQ(fields->size(), 1u);
  }
}

TEST_F(PostGISLive, Spatial) {
  auto layers = p_.ListGeometryLayers(config_);
  ASSERT_TRUE(layers);
  int places = 0;
  // Each match adds 1, so a layer reported twice would give 2.
  for (const auto& l : *layers) places += l.schema == "i23" && l.table == "places";
  EXPECT_EQ(places, 1);

  auto ext = p_.LayerExtent(config_, "i23", "places", "g");
  ASSERT_TRUE(ext) << ext.error().message();
  EXPECT_TRUE(ext->hasExtent);
  // The points are (1, 2) and (-3, 7), so the smallest x is -3 and the largest y is 7.
  EXPECT_DOUBLE_EQ(ext->minX, -3);
  EXPECT_DOUBLE_EQ(ext->maxY, 7);
  // A table without rows is a success without an extent, not an error.
  auto empty = p_.LayerExtent(config_, "i23", "sites", "geom");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->hasExtent);
  EXPECT_EQ(p_.LayerExtent(config_, "i23", "sites", "").error().message(),
            "schema, table, and geometry column are required");

  auto adapter = geometry::ForConnection("");
  ASSERT_TRUE(adapter);
  EXPECT_TRUE((*adapter)->LayerExtent(config_, "i23", "places", "g")->hasExtent);
}

TEST(PostGIS, OfflineForms) {
  Provider p;
  DatasetSpec spec;
  spec.schema = "public";
  spec.table = "roads";
  // The star stays unquoted, and the quote inside a"b is doubled within the quoted identifier.
  spec.fields = {"x", "*", "a\"b"};
  spec.filter = "kind = 1";
  EXPECT_EQ(*p.BuildQuery(spec), R"(SELECT "x", *, "a""b" FROM "public"."roads" WHERE kind = 1)");
  spec.schema = "";
  EXPECT_EQ(p.BuildQuery(spec).error().message(), "schema and table are required");

  EXPECT_EQ(literalSQL(false), "FALSE");
  EXPECT_EQ(literalSQL("O'Brien"), "'O''Brien'");
  EXPECT_EQ(literalSQL(2.5), "2.5");
  EXPECT_EQ(literalSQL(1e6), "1e+06");
  EXPECT_EQ(literalSQL(7), "7");
  // An empty list becomes NULL because IN () is a syntax error, while IN (NULL) matches no row.
  // Blank pieces of a comma-separated string are dropped, giving the same result.
  EXPECT_EQ(literalListSQL(json::Value::array()), "NULL");
  EXPECT_EQ(literalListSQL(" , "), "NULL");
  EXPECT_EQ(literalListSQL("a, b"), "'a', 'b'");
  EXPECT_EQ(literalListSQL(json::Value::array({1, nullptr})), "1, NULL");

  // Lookup is exact: a different case or a leading space is refused, and the message quotes the
  // name unchanged.
  for (const char* bad : {"PostGIS", " postgis", "mssql"}) {
    auto g = geometry::ForConnection(bad);
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error().message(), fmt::format("no geometry provider for \"{}\"", bad));
  }
}

}  // namespace
}  // namespace orvane::provider::postgis
