/*
 * Tests the MySQL provider in two ways: against a live MariaDB server found through the test
 * environment, and offline against a scripted driver or plain error texts. The live cases share
 * one set of tables, built once per process before the first of them runs, so the row counts, ids
 * and names they assert follow from the inserts in the set-up. The offline cases need no server:
 * one scripts the driver's answers to watch the two row-limit forms, the other checks error
 * wording, connection defaults and identifier quoting.
 */
#include "provider/mysql/mysql.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "platform/sqldb/fake_driver.h"
#include "platform/sqldb/testenv.h"
#include "provider/geometry/geometry.h"

namespace orvane::provider::mysql {
namespace {

namespace sq = platform::sqldb;
namespace te = platform::sqldb::testenv;
using namespace std::chrono_literals;

// Runs one statement on a pool of its own, bounded to 30 seconds. An ASSERT returns only from this
// helper, so after a failure the caller's loop still runs the remaining statements; the recorded
// failure then keeps gtest from entering the test body.
void Exec(const te::Server& s, const std::string& sql) {
  auto db = sq::DB::Open("mysql", te::MySQLParams(s));
  ASSERT_TRUE(db);
  auto r = (*db)->Exec(sq::Context::Background().WithTimeout(30s), sql);
  ASSERT_TRUE(r) << sql << ": " << r.error().message();
}

class MySQLLive : public ::testing::Test {
 protected:
  // FAIL and GTEST_SKIP both return from here, and gtest then leaves the test body out, so the
  // bodies can rely on server_ and config_ being filled.
  void SetUp() override {
    auto found = te::Find("ORVANE_TEST_MYSQL");
    if (!found) {
      // Without a server the tests fail under CI and are skipped elsewhere, so a CI run cannot
      // pass by quietly leaving them out.
      if (te::InCI()) FAIL() << "MariaDB not set up";
      GTEST_SKIP() << "run under scripts/testenv";
    }
    server_ = *found;
    config_.provider = "mysql";
    config_.host = server_.host;
    config_.port = *strings::ParseInt(server_.port);
    config_.database = server_.database;
    config_.username = server_.user;
    config_.password = server_.password;
    // An empty mode would mean "preferred", so a plain connection has to be asked for by name.
    config_.sslMode = "disable";
    // Set before the statements run: later tests in the process reuse the tables and do not retry
    // a build that failed. A live test must therefore leave the rows as it found them.
    static bool built = false;
    if (built) return;
    built = true;
    // The order matters because orders refers to customers: it is dropped first and created last.
    // The seq_1_to_N tables come from MariaDB's sequence engine.
    for (const char* sql : {
             "DROP TABLE IF EXISTS orders", "DROP TABLE IF EXISTS customers",
             "DROP TABLE IF EXISTS cities", "DROP TABLE IF EXISTS n1000",
             "DROP TABLE IF EXISTS n100", "DROP TABLE IF EXISTS pts", "DROP TABLE IF EXISTS nopts",
             "CREATE TABLE cities (id INT PRIMARY KEY, name VARCHAR(255) NOT NULL, p POINT)",
             "INSERT INTO cities VALUES (1, 'Oslo', NULL), (2, 'O''Hara', NULL), "
             "(3, 'Bergen', NULL), (4, 'Status:open', NULL)",
             "CREATE TABLE n1000 (id INT)",
             "INSERT INTO n1000 SELECT seq FROM seq_1_to_1000",
             "CREATE TABLE n100 (id INT)",
             "INSERT INTO n100 SELECT seq FROM seq_1_to_100",
             "CREATE TABLE pts (id INT, g POINT)",
             "INSERT INTO pts VALUES (1, ST_GeomFromText('POINT(1 2)')), "
             "(2, ST_GeomFromText('POINT(-3 7)')), (3, NULL)",
             "CREATE TABLE nopts (id INT, g GEOMETRY)",
             "CREATE TABLE customers (id INT, region INT, PRIMARY KEY (id, region))",
             "CREATE TABLE orders (id INT, customer_id INT, region INT, "
             "FOREIGN KEY (customer_id, region) REFERENCES customers (id, region))",
         }) {
      Exec(server_, sql);
    }
  }
  te::Server server_;
  ConnectionConfig config_;
  Provider p_;
};

TEST_F(MySQLLive, Catalogue) {
  auto t = p_.TestConnection(config_);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE(t->connected);
  EXPECT_GT(t->tableCount, 0);

  auto cols = p_.ListColumns(config_, server_.database, "cities");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 3u);
  // dataType keeps the declared length while udtName is the bare type name.
  EXPECT_EQ((*cols)[1].dataType, "varchar(255)");
  EXPECT_EQ((*cols)[1].udtName, "varchar");
  EXPECT_FALSE((*cols)[1].isNullable);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_TRUE((*cols)[2].isGeometry);
  EXPECT_EQ((*cols)[2].geometryType, "POINT");
  EXPECT_EQ((*cols)[2].srid, 0);

  auto fks = p_.ListForeignKeys(config_, server_.database, "orders");
  ASSERT_TRUE(fks) << fks.error().message();
  // A composite key comes back as one entry per column pair, in key order, so this single
  // constraint gives two entries and the second one maps region to region.
  ASSERT_EQ(fks->size(), 2u);
  EXPECT_EQ((*fks)[1].sourceColumn, "region");
  EXPECT_EQ((*fks)[1].targetColumn, "region");
}

TEST_F(MySQLLive, PreviewCases) {
  // The list matches two of the four names, one of them with a quote inside. The other value
  // begins with a backslash because MySQL by default reads it as an escape: doubling the quote
  // alone would leave the second quote free to end the literal. As a plain value it equals no
  // name, hence 0 rows.
  ParamValues params = {{"cities", json::Value::array({"Oslo", "O'Hara"})},
                        {"evil", "\\' OR 1=1 --"}};
  // truncated tells whether rows were left behind. n1000 at limit 100 gives 100 rows and true,
  // while n100 at the same limit gives all 100 and false, so an exact fit does not count as cut. A
  // limit of 0 gives 100 rows here. The trailing "-- done" must not swallow what is added after
  // the query, and the repeated id column is refused inside a derived table, so that query needs
  // the other row-limit form.
  struct Case {
    const char* sql;
    int64_t limit;
    size_t rows;
    bool truncated;
  } cases[] = {
      {"SELECT name FROM cities c WHERE $X{IN, c.name, cities} ORDER BY id", 100, 2, false},
      {"SELECT name FROM cities WHERE name = 'Status:open'", 100, 1, false},
      {"SELECT name FROM cities WHERE name = $P{evil}", 100, 0, false},
      {"SELECT name FROM cities WHERE name = :evil", 100, 0, false},
      {"SELECT * FROM n1000", 100, 100, true},
      {"SELECT * FROM n100", 100, 100, false},
      {"SELECT * FROM n1000 -- done", 0, 100, true},
      {"SELECT id, id FROM n100", 10, 10, true},
  };
  for (const auto& c : cases) {
    auto r = p_.PreviewQuery(config_, c.sql, params, c.limit);
    ASSERT_TRUE(r) << c.sql << ": " << r.error().message();
    EXPECT_EQ((*r)->rows.size(), c.rows) << c.sql;
    EXPECT_EQ((*r)->truncated, c.truncated) << c.sql;
  }
  auto del = p_.PreviewQuery(config_, "DELETE FROM n100", params, 100);
  ASSERT_FALSE(del);
  // Counting afterwards shows that the refused DELETE removed nothing: n100 still holds its 100
  // rows. Cells come back as text.
  auto count = p_.PreviewQuery(config_, "SELECT COUNT(*) FROM n100", params, 100);
  ASSERT_TRUE(count);
  EXPECT_EQ((**count).rows[0][0], "100");
  auto bad = p_.PreviewQuery(config_, "SELECT * FROM cities WHERE", params, 100);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("Query error: Error 1064")) << bad.error().message();
  // The server takes no LIMIT after a locking clause: the reason is the wrapped form's.
  auto locking = p_.PreviewQuery(config_, "SELECT * FROM cities FOR UPDATE", params, 5);
  ASSERT_FALSE(locking);
  EXPECT_TRUE(locking.error().message().starts_with("Query error: Error 1792")) << locking.error().message();
  EXPECT_FALSE(strings::Contains(locking.error().message(), "LIMIT")) << locking.error().message();
}

TEST_F(MySQLLive, OptionalFilter) {
  const std::string sql =
      "SELECT id FROM cities WHERE ($P{v} IS NULL OR name = $P{v} OR id = $P{v}) ORDER BY id";
  // One parameter is used three times. "Bergen" matches by name and 2 by id; null makes the first
  // test true for all four rows, which turns the filter off. Where MySQL compares a string with a
  // number it does so numerically, so "Bergen" counts as 0 against id and matches no row there.
  struct Case {
    json::Value value;
    std::vector<std::vector<std::string>> rows;
  } cases[] = {{"Bergen", {{"3"}}}, {2, {{"2"}}}, {nullptr, {{"1"}, {"2"}, {"3"}, {"4"}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    ParamValues params = {{"v", c.value}};
    auto r = p_.PreviewQuery(config_, sql, params, 100);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ((**r).rows, c.rows);
    // Field discovery gets the same values and must find the single column whatever their type,
    // null included.
    auto fields = FieldsFromSQL(sql, params, config_);
    ASSERT_TRUE(fields) << fields.error().message();
    EXPECT_EQ(fields->size(), 1u);
  }
}

TEST_F(MySQLLive, ConnectionErrors) {
  auto wrong = config_;
  wrong.password = "not-the-password";
  EXPECT_EQ(p_.ListSchemas(wrong).error().message(),
            "authentication failed: check username and password");
  // The test user may open only its own database: the server answers 1044 for any other,
  // existing or not, and that is a denial.
  for (const char* db : {"no_such_db_i23", "mysql"}) {
    auto denied = config_;
    denied.database = db;
    EXPECT_EQ(p_.ListSchemas(denied).error().message(),
              "authentication failed: check username and password")
        << db;
  }
  auto closed = config_;
  closed.host = "127.0.0.1";
  // No server is expected on port 1 of the loopback address, so this fails without leaving the
  // machine.
  closed.port = 1;
  auto e = p_.ListSchemas(closed);
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().message().starts_with("could not reach MySQL server: ")) << e.error().message();

  // Each é takes two bytes in UTF-8, so the text is 20 + 300 = 320 bytes long and has to be cut.
  // The cut must not split a character, and the ellipsis accounts for the last 3 bytes in the size
  // bound below.
  std::string longText = "Error 1146 (42S02): " + strings::Repeat("é", 150);
  std::string cut = friendlyPreviewErr(Error(longText));
  EXPECT_TRUE(strings::ValidUTF8(cut));
  EXPECT_TRUE(cut.ends_with("…"));
  EXPECT_LE(cut.size(), std::string("Query error: ").size() + 240 + 3);
}

TEST_F(MySQLLive, Spatial) {
  auto ext = p_.LayerExtent(config_, server_.database, "pts", "g");
  ASSERT_TRUE(ext) << ext.error().message();
  // The points are (1, 2) and (-3, 7), so the smallest x and the smallest y come from different
  // rows. The row with a null geometry must not disturb the result.
  EXPECT_TRUE(ext->hasExtent);
  EXPECT_DOUBLE_EQ(ext->minX, -3);
  EXPECT_DOUBLE_EQ(ext->minY, 2);
  EXPECT_DOUBLE_EQ(ext->maxX, 1);
  EXPECT_DOUBLE_EQ(ext->maxY, 7);
  auto empty = p_.LayerExtent(config_, server_.database, "nopts", "g");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_FALSE(empty->hasExtent);

  // Goes through the lookup by provider name instead of p_, and checks that the table is listed
  // exactly once.
  auto layers = (*geometry::ForConnection("mysql"))->ListGeometryLayers(config_);
  ASSERT_TRUE(layers);
  int pts = 0;
  for (const auto& l : *layers) pts += l.table == "pts";
  EXPECT_EQ(pts, 1);
}

// When both row-limit forms fail, the wrapped form's error is reported: the appended form's
// failure may be the limit it appends, text the user never wrote. A syntax error in both is
// reported as the appended form has it, nearer the user's text. When the fallback runs, it is
// its rows that show.
TEST(MySQL, PreviewFallbackReportsTheFirstError) {
  auto fake = std::make_shared<sq::fake::FakeDriver>();
  sq::RegisterDriver("mysql", fake);
  sq::fake::Recorded readOnly, limitSyntax, wrappedSyntax, ok;
  readOnly.error = "Error 1792 (25006): Cannot execute statement in a READ ONLY transaction";
  limitSyntax.error = "Error 1064 (42000): You have an error in your SQL syntax; check the manual "
                      "that corresponds to your MariaDB server version for the right syntax to use "
                      "near 'LIMIT 6' at line 1";
  wrappedSyntax.error = "Error 1064 (42000): You have an error in your SQL syntax; check the manual "
                        "that corresponds to your MariaDB server version for the right syntax to "
                        "use near ') AS _orvane_preview LIMIT 6' at line 1";
  ok.columns = {{"id", "INT"}};
  ok.rows = {{int64_t{1}}};
  // A limit of 5 is sent as 6, the extra row telling whether the result was cut. Fragments with ")
  // AS" match only the wrapped form; those with LIMIT 6 right after the user's text match only the
  // appended one.
  fake->On("FOR UPDATE LIMIT 6", limitSyntax);
  fake->On("FROM t FOR UPDATE) AS", readOnly);
  fake->On("SELECT id, id FROM t) AS", readOnly);
  fake->On("SELECT id, id FROM t LIMIT 6", ok);
  fake->On("WHERE) AS", wrappedSyntax);
  fake->On("WHERE LIMIT 6", limitSyntax);
  Provider p;
  ConnectionConfig config;
  config.provider = "mysql";
  config.host = "db";
  auto locking = p.PreviewQuery(config, "SELECT * FROM t FOR UPDATE", {}, 5);
  ASSERT_FALSE(locking);
  EXPECT_EQ(locking.error().message(),
            "Query error: Error 1792 (25006): Cannot execute statement in a READ ONLY transaction");
  EXPECT_EQ(fake->Matching("FOR UPDATE LIMIT 6").size(), 1u);  // the fallback did run
  auto fallback = p.PreviewQuery(config, "SELECT id, id FROM t", {}, 5);
  ASSERT_TRUE(fallback) << fallback.error().message();
  EXPECT_EQ((*fallback)->rows, (std::vector<std::vector<std::string>>{{"1"}}));
  auto unfinished = p.PreviewQuery(config, "SELECT * FROM t WHERE", {}, 5);
  ASSERT_FALSE(unfinished);
  // Both forms fail with 1064 here, so the expected text is the appended form's, without the
  // wrapper's alias in it.
  EXPECT_EQ(unfinished.error().message(), "Query error: " + limitSyntax.error);
  // The registration outlives the test body, so the fake is not left in place for later tests.
  sq::RegisterDriver("mysql", nullptr);
}

TEST(MySQL, Offline) {
  // 1044 is a denial with or without the words "Access denied". When a text names both SSL and a
  // refused connection, being unreachable wins. A text that matches nothing keeps its own words
  // after a general prefix.
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"Error 1045 (28000): Access denied for user", "authentication failed: check username and password"},
      {"Error 1049 (42000): Unknown database 'x'", "database not found"},
      {"Error 1044 (42000): Access denied for user 'u'@'h' to database 'x'",
       "authentication failed: check username and password"},
      {"Error 1044 (42000): to database 'x'", "authentication failed: check username and password"},
      {"Error 2002 (HY000): Can't connect", "could not reach MySQL server: Error 2002 (HY000): Can't connect"},
      {"ssl and connection refused", "could not reach MySQL server: ssl and connection refused"},
      {"Error 2026 (HY000): bad handshake", "SSL failure: Error 2026 (HY000): bad handshake"},
      {"something", "connection failed: something"},
  };
  for (const auto& c : cases) EXPECT_EQ(friendlyErr(Error(c.text)).message(), c.want);
  auto p = connectionParams({});
  EXPECT_EQ(p["port"], "3306");
  EXPECT_EQ(p["tls"], "preferred");
  // The cleartext setting is left out altogether, not set to a false value.
  EXPECT_FALSE(p.contains("allow-cleartext"));
  Provider prov;
  // A backtick inside a name is escaped by doubling it, while * stays bare, since quoting it would
  // name a column called *.
  DatasetSpec spec{"", "s", "t`x", "", {"id", "*"}, ""};
  EXPECT_EQ(*prov.BuildQuery(spec), "SELECT `id`, * FROM `s`.`t``x`");
}

}  // namespace
}  // namespace orvane::provider::mysql
