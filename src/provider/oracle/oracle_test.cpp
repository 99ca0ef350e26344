/*
 * Exercises the Oracle provider mostly against a fake driver registered under the name "oracle": a
 * test scripts answers for fragments of SQL, calls the provider, then checks both the result and
 * the statements and parameters the fake recorded. The driver registry is shared by the whole
 * process, so a test has to register the driver it wants before its first call. Two tests go
 * through the JDBC drivers instead, one against a closed loopback port and one against a live
 * server named by environment variables. The free functions for field discovery, error wording and
 * geometry codes are checked along the way.
 */
#include "provider/oracle/oracle.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <regex>

#include "base/strings.h"

#include "platform/jdbc/jdbc.h"
#include "platform/sqldb/fake_driver.h"
#include "provider/relational/preview.h"

namespace orvane::provider::oracle {
namespace {

using platform::sqldb::ColumnType;
using platform::sqldb::Value;
using platform::sqldb::fake::FakeDriver;
using platform::sqldb::fake::Recorded;

// The password holds ";" and "=" on purpose: spliced into a delimited connection string it would
// break apart, so the address test can show that it arrives whole.
ConnectionConfig Config() {
  ConnectionConfig c;
  c.id = "ora1";
  c.provider = "oracle";
  c.host = "db.example.com";
  c.port = 1521;
  c.database = "ORCLPDB1";
  c.username = "scott";
  c.password = "tiger;pwd=x";
  return c;
}

// An answer is either rows or an error text; an empty text stands for success, which is why Rows
// leaves the last member empty and Failing fills only that one.
Recorded Rows(std::vector<std::vector<Value>> rows) { return Recorded{{}, std::move(rows), ""}; }
Recorded Failing(std::string text) { return Recorded{{}, {}, std::move(text)}; }

// Registering replaces the driver for every later connection, even those of a Provider made
// earlier. The returned pointer still gives access to what that fake recorded, so a test can swap
// in a second fake halfway and count its statements from zero.
std::shared_ptr<FakeDriver> Fake() {
  auto fake = std::make_shared<FakeDriver>();
  platform::sqldb::RegisterDriver("oracle", fake);
  return fake;
}

TEST(OracleProvider, TheAddressItReceives) {
  auto fake = Fake();
  auto c = Config();
  // The listing is only a means to make the provider connect; nothing is scripted, and the
  // parameters the driver saw are what the test reads.
  ASSERT_TRUE(Provider().ListPrimaryKeys(c, "hr", "emp"));
  auto p = fake->LastParams();
  EXPECT_EQ(p["url"], "jdbc:oracle:thin:@//db.example.com:1521/ORCLPDB1");
  EXPECT_EQ(p["driverClass"], "oracle.jdbc.OracleDriver");
  EXPECT_EQ(p["user"], "scott");
  EXPECT_EQ(p["password"], "tiger;pwd=x");
  EXPECT_EQ(p["loginTimeout"], "30");
  // The login travels in parameters of its own, so the password must not show up in the address.
  EXPECT_EQ(p["url"].find("tiger"), std::string::npos);
  // The "sid" option changes the address from the service form //host:port/name to host:port:name.
  // The limit of 7 seconds then appears twice: as loginTimeout in seconds and as CONNECT_TIMEOUT
  // in milliseconds, 7 * 1000 = 7000.
  c.options = {{"oracleConnectTimeout", "7"}, {"oracleConnectAs", "sid"}};
  ASSERT_TRUE(Provider().ListPrimaryKeys(c, "hr", "emp"));
  p = fake->LastParams();
  EXPECT_EQ(p["loginTimeout"], "7");
  EXPECT_EQ(p["url"], "jdbc:oracle:thin:@db.example.com:1521:ORCLPDB1?oracle.net.CONNECT_TIMEOUT=7000");
}

TEST(OracleProvider, CatalogueStatementsBindTheirValues) {
  auto fake = Fake();
  fake->On("FROM ALL_TABLES", Rows({{std::string("EMP")}, {std::string("DEPT")}}));
  fake->On("FROM ALL_VIEWS", Rows({{std::string("EMP_V")}}));
  // Materialized views are an optional part of the listing: this refusal must neither fail the
  // call nor drop the rows of the other three statements.
  fake->On("FROM ALL_MVIEWS", Failing("ORA-00942: table or view does not exist"));
  fake->On("FROM ALL_SYNONYMS", Rows({{std::string("E")}}));
  Provider p;
  // The blanks and small letters are deliberate. The value bound for OWNER is trimmed and
  // upper-cased to "HR", while each TableInfo keeps the schema exactly as the caller wrote it.
  auto tables = p.ListTables(Config(), " hr ");
  ASSERT_TRUE(tables) << tables.error().message();
  std::vector<std::string> got;
  for (const auto& t : *tables) got.push_back(t.name + ":" + t.type + ":" + t.schema);
  EXPECT_EQ(got, (std::vector<std::string>{"EMP:table: hr ", "DEPT:table: hr ", "EMP_V:view: hr ",
                                           "E:synonym: hr "}));
  // Four statements are expected, not three, because the refused one for materialized views was
  // sent and recorded too.
  auto sent = fake->Matching("OWNER = :1");
  ASSERT_EQ(sent.size(), 4u);
  for (const auto& s : sent) EXPECT_EQ(s.args, std::vector<Value>{Value(std::string("HR"))});
  EXPECT_EQ(sent[0].sql, "SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER = :1 ORDER BY TABLE_NAME");

  // The same schema in other letters is another cache entry; the same text is not.
  ASSERT_TRUE(p.ListTables(Config(), "HR"));
  ASSERT_TRUE(p.ListTables(Config(), "HR"));
  // Three listings, two statements: " hr " and "HR" each asked once, and the repeated "HR" came
  // from the cache.
  EXPECT_EQ(fake->Matching("FROM ALL_TABLES").size(), 2u);

  // A failed listing stores nothing.
  auto failing = Fake();
  // ALL_TABLES is the required part of the listing, so its refusal fails the whole call, unlike
  // that of ALL_MVIEWS above.
  failing->On("FROM ALL_TABLES", Failing("ORA-01031: insufficient privileges"));
  EXPECT_FALSE(p.ListTables(Config(), "SALES"));
  failing->On("FROM ALL_TABLES", Rows({}));
  EXPECT_FALSE(p.ListTables(Config(), "SALES"));
  // Both calls reached the driver; a cached failure would have left the count at 1.
  EXPECT_EQ(failing->Matching("FROM ALL_TABLES").size(), 2u);
}

TEST(OracleProvider, SchemaFallbacks) {
  // users answers the ALL_USERS statement and dual the question for the current user, which serves
  // as the fallback. A case with a non-empty error expects the call to fail with just that
  // message; otherwise want is the list of names in order.
  struct Case {
    const char* name;
    Recorded users;
    Recorded dual;
    std::map<std::string, std::string> options;
    std::vector<std::string> want;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"ALL_USERS refused: the current user", Failing("ORA-00942: table or view does not exist"),
       Rows({{std::string("SCOTT")}}), {}, {"SCOTT"}, ""},
      {"both refused: the first error in connection words",
       Failing("ORA-00942: table or view does not exist"), Failing("ORA-03113: end-of-file"), {}, {},
       "Unable to connect.\nORA-00942: table or view does not exist"},
      {"only system schemas: the current user",
       Rows({{std::string("SYS")}, {std::string("SYSTEM")}}), Rows({{std::string("APP")}}), {},
       {"APP"}, ""},
      {"system schemas shown", Rows({{std::string("HR")}, {std::string("SYS")}}), Rows({}),
       {{"oracleShowSystemSchemas", "true"}}, {"HR", "SYS"}, ""},
  };
  for (const auto& c : cases) {
    // A new fake and a new Provider for each case keep scripted answers and cached lists from
    // leaking into the next one.
    auto fake = Fake();
    fake->On("ALL_USERS", c.users);
    fake->On("FROM DUAL", c.dual);
    auto config = Config();
    config.options = c.options;
    auto schemas = Provider().ListSchemas(config);
    if (!c.error.empty()) {
      ASSERT_FALSE(schemas) << c.name;
      EXPECT_EQ(schemas.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(schemas) << c.name << ": " << schemas.error().message();
    std::vector<std::string> got;
    for (const auto& s : *schemas) got.push_back(s.name);
    EXPECT_EQ(got, c.want) << c.name;
  }
  // An empty list is asked again; a full one is not.
  auto fake = Fake();
  // SYS is filtered out and the fallback fails, yet the call still succeeds with an empty list,
  // because ALL_USERS itself answered. That empty list must not be cached, so two calls send two
  // statements.
  fake->On("ALL_USERS", Rows({{std::string("SYS")}}));
  fake->On("FROM DUAL", Failing("ORA-03113"));
  Provider p;
  ASSERT_TRUE(p.ListSchemas(Config()));
  ASSERT_TRUE(p.ListSchemas(Config()));
  EXPECT_EQ(fake->Matching("ALL_USERS").size(), 2u);
}

TEST(OracleProvider, ColumnsTypesAndGeometry) {
  auto fake = Fake();
  // Builds one catalogue row in the order the provider reads it: name, type, a fixed "N",
  // precision, scale, length. An empty Value stands for NULL.
  auto row = [](const char* name, const char* type, Value precision, Value scale, Value length) {
    return std::vector<Value>{std::string(name), std::string(type), std::string("N"), precision,
                              scale, length};
  };
  // Each row covers one rule of the type text. Precision 10 with scale 0 gives NUMBER(10,0), NULL
  // for both gives plain NUMBER, the 126 of FLOAT is left out, VARCHAR2 takes its length 30, and
  // the MDSYS. prefix is dropped from the geometry type.
  fake->On("FROM ALL_TAB_COLUMNS",
           Rows({row("ID", "NUMBER", int64_t{10}, int64_t{0}, int64_t{22}),
                 row("AMOUNT", "NUMBER", Value{}, Value{}, int64_t{22}),
                 row("RATE", "FLOAT", int64_t{126}, Value{}, int64_t{22}),
                 row("NAME", "VARCHAR2", Value{}, Value{}, int64_t{30}),
                 row("GEOM", "MDSYS.SDO_GEOMETRY", Value{}, Value{}, int64_t{1})}));
  fake->On("CONSTRAINT_TYPE = 'P'", Rows({{std::string("ID")}}));
  // The SRID is joined to the column by name, so GEOM here has to equal the column name in the
  // rows above.
  fake->On("SELECT COLUMN_NAME, SRID FROM ALL_SDO_GEOM_METADATA", Rows({{std::string("GEOM"), int64_t{4326}}}));
  // The geometry type comes from sampling one stored object: code 2003 is reported as POLYGON.
  fake->On(".SDO_GTYPE FROM", Rows({{int64_t{2003}}}));
  Provider p;
  auto cols = p.ListColumns(Config(), "hr", "roads");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 5u);
  EXPECT_EQ((*cols)[0].dataType, "NUMBER(10,0)");
  EXPECT_EQ((*cols)[0].udtName, "NUMBER");
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_EQ((*cols)[1].dataType, "NUMBER");
  EXPECT_EQ((*cols)[2].dataType, "FLOAT");
  EXPECT_EQ((*cols)[3].dataType, "VARCHAR2(30)");
  EXPECT_TRUE((*cols)[4].isGeometry);
  EXPECT_EQ((*cols)[4].udtName, "SDO_GEOMETRY");
  EXPECT_EQ((*cols)[4].srid, 4326);
  EXPECT_EQ((*cols)[4].geometryType, "POLYGON");
  // The type is read as the object's attribute through an alias, quoted names upper-cased.
  auto sample = fake->Matching(".SDO_GTYPE FROM");
  ASSERT_FALSE(sample.empty());
  EXPECT_EQ(sample[0].sql,
            "SELECT t.\"GEOM\".SDO_GTYPE FROM \"HR\".\"ROADS\" t WHERE t.\"GEOM\" IS NOT NULL "
            "FETCH FIRST 1 ROWS ONLY");
  // Cached: a second listing sends nothing.
  size_t before = fake->Statements().size();
  ASSERT_TRUE(p.ListColumns(Config(), "hr", "roads"));
  EXPECT_EQ(fake->Statements().size(), before);
}

TEST(OracleProvider, LayerFallbacksAndExtent) {
  auto fake = Fake();
  // The first source answers with no rows and the second is refused, which drives the provider on
  // to its third: columns whose data type is SDO_GEOMETRY.
  fake->On("FROM ALL_SDO_GEOM_METADATA ORDER BY", Rows({}));
  fake->On("FROM USER_SDO_GEOM_METADATA ORDER BY", Failing("ORA-00942"));
  fake->On("DATA_TYPE = 'SDO_GEOMETRY'",
           Rows({{std::string("HR"), std::string("ROADS"), std::string("GEOM"), int64_t{0}},
                 {std::string("HR"), std::string("PARKS"), std::string("SHAPE"), int64_t{0}}}));
  // Each layer found by data type is sampled for its geometry type: 2002 becomes LINESTRING and
  // 2007 MULTIPOLYGON.
  fake->On("SDO_GTYPE FROM \"HR\".\"ROADS\"", Rows({{int64_t{2002}}}));
  fake->On("SDO_GTYPE FROM \"HR\".\"PARKS\"", Rows({{int64_t{2007}}}));
  // A metadata row with a NULL SRID has to come out as 0, not as an error.
  fake->On("SELECT SRID FROM ALL_SDO_GEOM_METADATA WHERE", Rows({{Value{}}}));
  auto layers = Provider().ListGeometryLayers(Config());
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->size(), 2u);
  EXPECT_EQ((*layers)[0].geometryType, "LINESTRING");
  EXPECT_EQ((*layers)[1].geometryType, "MULTIPOLYGON");
  EXPECT_EQ((*layers)[1].srid, 0);
  EXPECT_EQ(fake->Matching("FROM USER_SDO_GEOM_METADATA ORDER BY").size(), 1u);

  // An empty table: the bounds of the metadata's DIMINFO elements.
  auto ext = Fake();
  // An aggregate over no rows still returns one row, with NULL in each bound. That must count as
  // no extent rather than as a box of zeros, and send the provider on to the metadata.
  ext->On("SDO_AGGR_MBR", Rows({{Value{}, Value{}, Value{}, Value{}}}));
  ext->On("TABLE(m.DIMINFO)", Rows({{-180.0, -90.0, 180.0, 90.0}}));
  ext->On("SELECT SRID FROM ALL_SDO_GEOM_METADATA", Rows({{int64_t{4326}}}));
  auto info = Provider().LayerExtent(Config(), "hr", "roads", "geom");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->hasExtent);
  EXPECT_EQ(info->minX, -180);
  EXPECT_EQ(info->maxY, 90);
  EXPECT_EQ(info->srid, 4326);
  auto agg = ext->Matching("SDO_AGGR_MBR");
  ASSERT_EQ(agg.size(), 1u);
  // In the statement text the schema and table are upper-cased while the column keeps the caller's
  // letters; the metadata lookup below binds all three in upper case.
  EXPECT_NE(agg[0].sql.find("SDO_AGGR_MBR(\"geom\") AS mbr FROM \"HR\".\"ROADS\" WHERE \"geom\" IS NOT NULL"),
            std::string::npos);
  auto dim = ext->Matching("TABLE(m.DIMINFO)");
  ASSERT_FALSE(dim.empty());
  EXPECT_EQ(dim[0].args, (std::vector<Value>{std::string("HR"), std::string("ROADS"), std::string("GEOM")}));
  // An empty name is turned down with fixed words instead of being quoted into a statement.
  EXPECT_EQ(Provider().LayerExtent(Config(), "hr", "roads", "").error().message(),
            "schema, table, and geometry column are required");
}

TEST(OracleProvider, PreviewRefusesAWriteAndWordsErrors) {
  auto fake = Fake();
  // The refusal has to come before any connection is opened, hence the check of the connection
  // count next to that of the statements.
  auto refused = Provider().PreviewQuery(Config(), "DELETE FROM hr.emp", {}, 10);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(fake->Statements().empty());
  EXPECT_EQ(fake->Connects(), 0);
  // Field discovery runs through the same gate, and a PL/SQL block is refused just like a plain
  // DELETE.
  EXPECT_FALSE(FieldsFromSQL("BEGIN DELETE FROM t; END;", {}, Config()));
  EXPECT_TRUE(fake->Statements().empty());

  // The preview has two ways to limit rows: FETCH NEXT first, then ROWNUM when that fails. Both
  // are scripted to fail, with different codes, so the message shows which error is passed on.
  fake->On("FETCH NEXT", Failing("ORA-00933: SQL command not properly ended"));
  fake->On("ROWNUM <=", Failing("java.sql.SQLSyntaxErrorException: ORA-00942: table or view does not exist\nhttps://docs.oracle.com/error-help/db/ora-00942/"));
  auto missing = Provider().PreviewQuery(Config(), "SELECT * FROM nope WHERE a = $P{a}", {{"a", "x"}}, 10);
  ASSERT_FALSE(missing);
  // The error of the second form wins, and only its ORA line is kept: the Java class name before
  // it and the help address after it are gone.
  EXPECT_EQ(missing.error().message(), "Query error: ORA-00942: table or view does not exist");
  auto forms = fake->Matching("nope");
  ASSERT_EQ(forms.size(), 2u);
  // For a limit of 10 the statement asks for 11 rows, one more than wanted, so a surplus row can
  // reveal that the result was cut. $P{a} becomes a placeholder and its value travels apart.
  EXPECT_EQ(forms[0].sql, "SELECT * FROM (SELECT * FROM nope WHERE a = ?) orvane_preview FETCH NEXT 11 ROWS ONLY");
  // The retry has to bind the same values again, not just resend the text.
  EXPECT_EQ(forms[1].args, std::vector<Value>{Value(std::string("x"))});
}

TEST(OracleProvider, BuildQueryAndTexts) {
  Provider p;
  DatasetSpec spec;
  spec.schema = "HR";
  spec.table = "EMP";
  // A filter of blanks counts as no filter, so no WHERE appears.
  spec.filter = " ";
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT * FROM \"HR\".\"EMP\"");
  // A double quote inside a name is doubled, so it can't end the quoted identifier.
  spec.fields = {"a\"b"};
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"a\"\"b\" FROM \"HR\".\"EMP\"");
  spec.table = "";
  EXPECT_EQ(p.BuildQuery(spec).error().message(), "schema and table are required");

  struct Gtype {
    int64_t code;
    const char* name;
  };
  // The last two digits pick the name, so 3007 is a MULTIPOLYGON just as 2007 is. Codes without a
  // name, negative ones included, are shown as GTYPE_ and the number.
  for (auto [code, name] : std::vector<Gtype>{{2001, "POINT"}, {2003, "POLYGON"}, {3007, "MULTIPOLYGON"},
                                              {2008, "GTYPE_2008"}, {2000, "GTYPE_2000"}, {-2001, "GTYPE_-2001"}}) {
    EXPECT_EQ(gtypeToName(code), name) << code;
  }

  using relational::BlobCells;
  using relational::CellText;
  using relational::DateCells;
  auto cell = [](std::string bytes) {
    return CellText(platform::sqldb::Bytes{std::move(bytes)}, DateCells::kDateAtMidnight,
                    BlobCells::kBinaryUnlessText);
  };
  // Printable bytes alone are not enough: 300 of them are too many to be shown as text.
  EXPECT_EQ(cell(std::string(300, 'a')), "[BINARY 300 bytes]");
  // One control byte among 20 is a share of 5% and still passes as text; the next line has one
  // among 10, which is 10%, and is shown as binary.
  EXPECT_EQ(cell(std::string(19, 'a') + "\x01"), std::string(19, 'a') + "\x01");
  EXPECT_EQ(cell(std::string(9, 'a') + "\x01"), "[BINARY 10 bytes]");
  EXPECT_EQ(cell(""), "");
  // Tab and newline don't count as control bytes here: they make up 2 of these 5 bytes and the
  // cell stays text.
  EXPECT_EQ(cell("a\tb\nc"), "a\tb\nc");

  struct Err {
    std::string text;
    std::string want;
  };
  const std::string auth = "ORA-01017: invalid username/password; logon denied";
  // Each text is reduced to its ORA line if it has one, and a hint follows when the code or words
  // are known. The fourth case has no ORA line and gets its hint from the words alone; the last
  // has neither, so it is cut to 240 bytes with an ellipsis and no hint.
  const std::vector<Err> errs = {
      {"java.sql.SQLException: " + auth, "Unable to connect.\n" + auth +
                                             "\nauthentication failed: check username and password"},
      {"ORA-12541: Cannot connect. No listener at host 127.0.0.1 port 1.",
       "Unable to connect.\nORA-12541: Cannot connect. No listener at host 127.0.0.1 port 1.\ncould "
       "not reach Oracle listener"},
      {"ORA-12514: listener does not currently know of service",
       "Unable to connect.\nORA-12514: listener does not currently know of service\ncould not reach "
       "service/SID — check listener and service name"},
      {"the listener said connection refused",
       "Unable to connect.\nthe listener said connection refused\ncould not reach service/SID — "
       "check listener and service name"},
      {std::string(300, 'x'), "Unable to connect.\n" + std::string(240, 'x') + "…"},
  };
  for (const auto& e : errs) EXPECT_EQ(friendlyErr(Error(e.text)).message(), e.want) << e.text;
}

// A loopback port with nothing listening.
int ClosedPort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays 0, so the system picks a free one at bind and getsockname reads it back. The
  // socket never listens, and it is closed before the port is used.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

TEST(OracleProvider, TheRealDriverAtAClosedPort) {
  // A fake from an earlier test may still be registered, so the name is set to null before the
  // JDBC drivers are registered.
  platform::sqldb::RegisterDriver("oracle", nullptr);
  platform::jdbc::RegisterDrivers();
  auto c = Config();
  c.host = "127.0.0.1";
  c.port = ClosedPort();
  auto test = Provider().TestConnection(c);
  ASSERT_FALSE(test);
  const std::string& m = test.error().message();
  // The connection id differs with each attempt, so it alone is matched by a pattern. regex_match
  // takes the whole message, which means that stray text before or after would fail the test.
  std::regex want("Unable to connect\\.\nORA-12541: Cannot connect\\. No listener at host 127\\.0\\.0\\.1 port " +
                  std::to_string(c.port) + "\\. \\(CONNECTION_ID=[^)]*\\)\ncould not reach Oracle listener");
  EXPECT_TRUE(std::regex_match(m, want)) << m;
  ASSERT_TRUE(test.error().sql());
  // The rewording must keep the vendor code beside the text, so that callers can still tell errors
  // apart by number.
  EXPECT_EQ(test.error().sql()->code, 12541);
  EXPECT_EQ(m.find("tiger"), std::string::npos);
}

}  // namespace
}  // namespace orvane::provider::oracle

namespace orvane::provider::oracle {
namespace {

// Against a real server, only when ORVANE_TEST_ORACLE_* name one.
TEST(OracleLive, BrowsePreviewDiscoverAndMap) {
  auto env = [](const char* k) {
    const char* v = std::getenv((std::string("ORVANE_TEST_ORACLE_") + k).c_str());
    return std::string(v ? v : "");
  };
  // Only the host decides whether the test runs; other variables left unset turn into empty
  // strings, and the port into 0.
  if (env("HOST").empty()) GTEST_SKIP() << "ORVANE_TEST_ORACLE_HOST is not set";
  platform::sqldb::RegisterDriver("oracle", nullptr);
  platform::jdbc::RegisterDrivers();
  ConnectionConfig c;
  c.id = "live";
  c.provider = "oracle";
  c.host = env("HOST");
  c.port = std::atoi(env("PORT").c_str());
  c.database = env("DATABASE");
  c.username = env("USER");
  c.password = env("PASSWORD");
  {
    auto params = connectionParams(c);
    auto db = platform::sqldb::DB::Open("oracle", params);
    ASSERT_TRUE(db);
    // One limit of 60 seconds covers the whole setup. The two clean-up statements that follow have
    // their results ignored, since dropping the table fails when no earlier run left one.
    auto ctx = Context::Background().WithTimeout(std::chrono::seconds(60));
    (void)(*db)->Exec(ctx, "DROP TABLE ORVANE_LIVE PURGE");
    (void)(*db)->Exec(ctx, "DELETE FROM USER_SDO_GEOM_METADATA WHERE TABLE_NAME = 'ORVANE_LIVE'");
    ASSERT_TRUE((*db)->Exec(ctx, "CREATE TABLE ORVANE_LIVE (ID NUMBER(10,0) PRIMARY KEY, CODE VARCHAR2(10), GEOM SDO_GEOMETRY)"));
    // Writes the points (1,2), (2,4) and (3,6) with codes a, b and c; the largest y, 6, is what
    // the extent check expects.
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE((*db)->Exec(ctx,
                              "INSERT INTO ORVANE_LIVE VALUES (:1, :2, SDO_GEOMETRY(2001, 4326, SDO_POINT_TYPE(:3, :4, NULL), NULL, NULL))",
                              {int64_t{i}, std::string(1, char('a' + i - 1)), double(i), double(i * 2)}));
    }
    ASSERT_TRUE((*db)->Exec(ctx,
                            "INSERT INTO USER_SDO_GEOM_METADATA VALUES ('ORVANE_LIVE', 'GEOM', SDO_DIM_ARRAY("
                            "SDO_DIM_ELEMENT('X', -180, 180, 0.005), SDO_DIM_ELEMENT('Y', -90, 90, 0.005)), 4326)"));
  }
  Provider p;
  auto test = p.TestConnection(c);
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_TRUE(test->connected);
  // Oracle stores an unquoted user name in capitals, and that name is also the schema of the new
  // table.
  std::string owner = strings::ToUpper(c.username);
  auto tables = p.ListTables(c, owner);
  ASSERT_TRUE(tables) << tables.error().message();
  EXPECT_TRUE(std::any_of(tables->begin(), tables->end(), [](auto& t) { return t.name == "ORVANE_LIVE"; }));
  auto cols = p.ListColumns(c, owner, "ORVANE_LIVE");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 3u);
  EXPECT_EQ((*cols)[0].dataType, "NUMBER(10,0)");
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_TRUE((*cols)[2].isGeometry);
  EXPECT_EQ((*cols)[2].geometryType, "POINT");
  // The $X clause expands to a list of three values that match all three rows; with a limit of 2,
  // two come back and the result is marked as truncated.
  auto preview = p.PreviewQuery(c, "SELECT ID, CODE FROM ORVANE_LIVE WHERE $X{IN, CODE, codes} ORDER BY ID",
                                {{"codes", json::Value::array({"a", "b", "c"})}}, 2);
  ASSERT_TRUE(preview) << preview.error().message();
  ASSERT_TRUE(*preview);
  EXPECT_EQ((*preview)->rows.size(), 2u);
  EXPECT_TRUE((*preview)->truncated);
  auto fields = FieldsFromSQL("SELECT ID, CODE FROM ORVANE_LIVE", {}, c);
  ASSERT_TRUE(fields) << fields.error().message();
  EXPECT_EQ(fields->size(), 2u);
  auto layers = p.ListGeometryLayers(c);
  ASSERT_TRUE(layers) << layers.error().message();
  auto extent = p.LayerExtent(c, owner, "ORVANE_LIVE", "GEOM");
  ASSERT_TRUE(extent) << extent.error().message();
  EXPECT_TRUE(extent->hasExtent);
  EXPECT_EQ(extent->srid, 4326);
  // The metadata bounds reach up to 90, so a 6 proves that the extent was measured from the rows
  // and not taken from the fallback.
  EXPECT_EQ(extent->maxY, 6);
  EXPECT_FALSE(p.PreviewQuery(c, "DELETE FROM ORVANE_LIVE", {}, 10));
  // Counts the rows after the refused DELETE: all three must still be there. Preview cells are
  // text, hence "3".
  auto again = p.PreviewQuery(c, "SELECT COUNT(*) FROM ORVANE_LIVE", {}, 10);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->rows[0][0], "3");
}

}  // namespace
}  // namespace orvane::provider::oracle
