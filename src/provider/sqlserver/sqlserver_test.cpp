/*
 * Checks the SQL Server source at three levels. The settings, error, SQL and cell helpers are
 * called directly with fixed inputs. The provider's own methods run against a fake driver that
 * picks a recorded answer by a fragment of the statement text and keeps the statements it was
 * sent, so tests can assert both the result and the SQL and arguments behind it. The last test
 * runs the same provider against a real server and skips itself when none is configured.
 */
#include "provider/sqlserver/sqlserver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/strings.h"
#include "jaspersql/bind.h"
#include "platform/sqldb/fake_driver.h"
#include "platform/sqldb/testenv.h"
#include "provider/geometry/geometry.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::sqlserver {
namespace {

namespace sq = platform::sqldb;
using sq::Value;

// The common connection of these tests. Port and options are left untouched, so a test that cares
// about them sets its own. The database name differs from the one the fake server reports, which
// lets a test tell the two apart.
ConnectionConfig Config() {
  ConnectionConfig c;
  c.provider = "sqlserver";
  c.host = "db.example.test";
  c.database = "sales";
  c.username = "report";
  c.password = "s3cret-pw";
  return c;
}

// The cases shared with the report runtime's test of the JDBC driver: the settings of a
// connection, the JDBC address the dialect writes for it, and the encryption and trust that
// address and the native settings must both mean.
struct TLSCase {
  // An empty encrypt or trust means the option is left out of the connection, not that it is set
  // to an empty text.
  std::string encrypt, trust, url;
  bool wantEncrypt, wantTrust;
};

// Reads one case per line with exactly five tab-separated fields; blank lines, lines starting with
// # and lines with another field count add no case. A file that cannot be opened gives an empty
// list, which the caller has to reject.
std::vector<TLSCase> TLSCases() {
  std::ifstream in(std::string(ORVANE_SOURCE_DIR) + "/src/provider/sqlserver/testdata/tls_settings.tsv");
  std::vector<TLSCase> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = strings::Split(line, "\t");
    if (f.size() != 5) continue;
    // A dash in the first two fields marks an option that is not set. The last two fields count as
    // true only when they are exactly "true".
    out.push_back({f[0] == "-" ? "" : f[0], f[1] == "-" ? "" : f[1], f[2], f[3] == "true",
                   f[4] == "true"});
  }
  return out;
}

TEST(SQLServerSettings, NativeSettingsAndJDBCAddressAgree) {
  auto cases = TLSCases();
  // Without this check a missing case file would leave the loop with nothing to do and the test
  // would pass.
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    ConnectionConfig config = Config();
    config.host = "db.example.test";
    config.port = 0;
    // The key is added only when the row has a value, so the rows with a dash exercise the
    // defaults for an absent option.
    if (!c.encrypt.empty()) config.options["encrypt"] = c.encrypt;
    if (!c.trust.empty()) config.options["trustServerCertificate"] = c.trust;
    // The address and the driver settings are built from the same config, so a change to the
    // defaults of one side alone fails here.
    EXPECT_EQ(sqldialect::ForProvider("sqlserver").JDBCURL(config), c.url);
    auto p = connectionParams(config);
    EXPECT_EQ(p["encrypt"], c.wantEncrypt ? "true" : "false") << c.url;
    EXPECT_EQ(p["TrustServerCertificate"], c.wantTrust ? "true" : "false") << c.url;
    EXPECT_EQ(p["port"], "1433");
  }
  ConnectionConfig blank = Config();
  // A database name of spaces must leave the key out altogether, not pass an empty name on. The
  // explicit port has to survive, in contrast to the 1433 that port 0 gives above.
  blank.database = "  ";
  blank.port = 14330;
  auto p = connectionParams(blank);
  EXPECT_FALSE(p.contains("database"));
  EXPECT_EQ(p["port"], "14330");
  EXPECT_EQ(p["connection timeout"], "10");
}

// Pins the wording chosen for each kind of driver text, and the precedence between kinds. The
// second text speaks of both a database that cannot be opened and a failed login and must be
// worded as a login failure, so the login check has to win. The third mentions "the login" without
// a failure and must fall to the database wording.
TEST(SQLServerSettings, FriendlyErrors) {
  struct Case {
    std::string driver;
    std::string want;
  } cases[] = {
      {"mssql: Login failed for user 'report'.", "login failed: check username and password"},
      {"mssql: Cannot open database \"x\" requested by the login. The login failed.",
       "login failed: check username and password"},
      {"mssql: Cannot open database \"x\" requested by the login.", "database not found"},
      {"mssql: The SELECT permission was denied on the object 't'.",
       "permission denied: mssql: The SELECT permission was denied on the object 't'."},
      {"certificate verify failed",
       "SSL/TLS failure: try enabling Trust Server Certificate, or check Encrypt settings "
       "(certificate verify failed)"},
      {"Unable to connect (Connection refused)",
       "could not reach SQL Server: Unable to connect (Connection refused)"},
      {"sqlserver: invalid server address", "driver error: sqlserver: invalid server address"},
      {"something odd", "connection failed: something odd"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(friendlyErr(Error(c.driver), Config()).message(), c.want) << c.driver;
  }
  // 300 bytes about an unreachable host, in two-byte characters: cut at a character.
  std::string longText = "network: " + strings::Repeat("é", 150);
  // The text is 9 bytes of prefix and 150 characters of 2 bytes, 309 in all. Byte 240 falls 231
  // bytes into the accented part, in the middle of a character, so a plain cut there would leave
  // invalid UTF-8.
  std::string got = friendlyErr(Error(longText), Config()).message();
  ASSERT_TRUE(got.starts_with("could not reach SQL Server: "));
  std::string tail = got.substr(std::string("could not reach SQL Server: ").size());
  EXPECT_TRUE(tail.ends_with("…"));
  // The limit of 240 bytes applies to the kept text alone; the ellipsis comes on top of it.
  EXPECT_LE(tail.size() - std::string("…").size(), 240u);
  EXPECT_TRUE(strings::ValidUTF8(got));
  // The password and a connection address never reach the message.
  std::string leaky =
      friendlyErr(Error("bad sqlserver://report:s3cret-pw@db:1433?x=1 near s3cret-pw"), Config())
          .message();
  // The password occurs twice in the driver text, inside the address and on its own, so removing
  // the address alone would not be enough.
  EXPECT_EQ(leaky.find("s3cret-pw"), std::string::npos) << leaky;
  EXPECT_EQ(leaky.find("sqlserver://"), std::string::npos) << leaky;
}

// Covers where TOP goes: after DISTINCT or ALL, with leading spaces and letter case kept and a
// closing semicolon dropped. The 11 stands for a preview of 10 rows plus the one that reveals
// truncation. A query in parentheses does not begin with SELECT, so it takes the wrapped form.
TEST(SQLServerSQL, RowLimitForms) {
  struct Case {
    const char* sql;
    const char* want;
  } cases[] = {
      {"SELECT a FROM t", "SELECT TOP 11 a FROM t"},
      {"  select a FROM t ORDER BY a;", "  select TOP 11 a FROM t ORDER BY a"},
      {"SELECT DISTINCT a FROM t", "SELECT DISTINCT TOP 11 a FROM t"},
      {"SELECT ALL a FROM t", "SELECT ALL TOP 11 a FROM t"},
      {"SELECT TOP 5 a FROM t", "SELECT TOP 5 a FROM t"},
      {"SELECT DISTINCT TOP 5 a FROM t", "SELECT DISTINCT TOP 5 a FROM t"},
      {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", "WITH x AS (SELECT 1 AS a) SELECT a FROM x"},
      {"(SELECT a FROM t)", "SELECT TOP 11 * FROM ((SELECT a FROM t)) AS orvane_preview"},
  };
  for (const auto& c : cases) {
    auto got = injectTop(c.sql, 11);
    ASSERT_TRUE(got) << c.sql << ": " << got.error().message();
    EXPECT_EQ(*got, c.want);
  }
  // Two statements in one text and a statement that is not a query are both refused instead of
  // being passed through unchanged.
  EXPECT_FALSE(injectTop("SELECT 1; DROP TABLE t", 11));
  EXPECT_FALSE(injectTop("DELETE FROM t", 11));
}

// Placeholders are numbered by occurrence, so :name and $P{name} for one parameter give @p1 and
// @p2 and two arguments. A list gives one placeholder for each element, and a parameter without a
// value becomes NULL with no argument. Text in quotes, brackets or comments stays as written, and
// so does the double colon of geography::Point.
TEST(SQLServerSQL, ParametersAreBoundNeverInlined) {
  // The lexical rules come from the SQL Server dialect; the case with [a:p] relies on brackets
  // being read as a quoted name.
  const sqldialect::Lexis lexis = sqldialect::LexisOf(&sqldialect::ForProvider("sqlserver"));
  ParamValues params = {{"p", "x'; DROP TABLE t; --"},
                        {"name", "O'Brien"},
                        {"regions", json::Value::array({"N", "S"})}};
  struct Case {
    const char* sql;
    const char* want;
    size_t args;
  } cases[] = {
      {"SELECT 'see :p' AS s", "SELECT 'see :p' AS s", 0},
      {"SELECT [a:p], \"b:p\" FROM t -- :p", "SELECT [a:p], \"b:p\" FROM t -- :p", 0},
      {"SELECT geography::Point(47.6, -122.3, 4326)",
       "SELECT geography::Point(47.6, -122.3, 4326)", 0},
      {"SELECT * FROM t WHERE n = :name OR n = $P{name}",
       "SELECT * FROM t WHERE n = @p1 OR n = @p2", 2},
      {"SELECT * FROM t WHERE $X{IN, region, regions}", "SELECT * FROM t WHERE region IN (@p1, @p2)",
       2},
      {"SELECT * FROM t WHERE n = :missing", "SELECT * FROM t WHERE n = NULL", 0},
  };
  for (const auto& c : cases) {
    auto b = jaspersql::BindPreviewParams(c.sql, &params, lexis, jaspersql::PlaceholderStyle::kAtP);
    EXPECT_EQ(b.sql, c.want);
    // The number of arguments has to equal the number of placeholders written, otherwise the
    // values would be bound to the wrong positions.
    EXPECT_EQ(b.args.size(), c.args) << c.sql;
  }
}

// Type names are matched without regard to case, surrounding spaces, a schema prefix or a suffix
// in parentheses. An empty name normalizes to GEOMETRY.
TEST(SQLServerSQL, SpatialNamesAndEnvelopeFold) {
  EXPECT_TRUE(isSQLServerSpatialType(" Sys.Geography "));
  EXPECT_TRUE(isSQLServerSpatialType("geometry(4326)"));
  EXPECT_FALSE(isSQLServerSpatialType("varbinary"));
  EXPECT_EQ(normalizeSQLServerSpatialType("dbo.geography"), "GEOGRAPHY");
  EXPECT_EQ(normalizeSQLServerSpatialType(""), "GEOMETRY");
  EXPECT_EQ(normalizeSQLServerInstanceType(" Point "), "POINT");
  EXPECT_EQ(normalizeSQLServerInstanceType(""), "GEOMETRY");

  GeometryLayerInfo info;
  // The corners may come in either order: the first row has y 5 before y 2. The second row lacks
  // one value and must be dropped whole, since folding its remaining numbers would pull minY down
  // to 1. The third mixes text, double and integer. The y values left are 5, 2, 4 and 6, hence 2
  // to 6, and x runs from 0 to 3.
  ASSERT_TRUE(foldEnvelopes({{1.0, 5.0, 3.0, 2.0},
                             {Value{}, 1.0, 1.0, 1.0},
                             {std::string("0"), 4.0, int64_t{2}, 6.0}},
                            info));
  EXPECT_EQ(info.minX, 0);
  EXPECT_EQ(info.minY, 2);
  EXPECT_EQ(info.maxX, 3);
  EXPECT_EQ(info.maxY, 6);
  EXPECT_TRUE(info.hasExtent);
  GeometryLayerInfo none;
  // When the only row is skipped the result is false and the layer stays without an extent, so the
  // untouched bounds are not mistaken for real ones.
  EXPECT_FALSE(foldEnvelopes({{Value{}, 1.0, 2.0, 3.0}}, none));
  EXPECT_FALSE(none.hasExtent);
}

// The pairs sit on both sides of a limit: midnight against one second past it, and 64 bytes shown
// as text against 65 bytes summarized. A null cell becomes an empty text.
TEST(SQLServerSQL, Cells) {
  EXPECT_EQ(formatCell(sq::DateTime{2024, 1, 31}), "2024-01-31");
  EXPECT_EQ(formatCell(sq::DateTime{2024, 1, 31, 0, 0, 1}), "2024-01-31 00:00:01");
  EXPECT_EQ(formatCell(sq::Bytes{std::string(64, 'a')}), std::string(64, 'a'));
  EXPECT_EQ(formatCell(sq::Bytes{std::string(65, 'a')}), "<blob 65 bytes>");
  // The literal is split because a hex escape takes in every hex digit that follows, and "b" is
  // one. The invalid byte turns into the three bytes of U+FFFD.
  EXPECT_EQ(formatCell(std::string("a\xff" "b")), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(formatCell(Value{}), "");
  EXPECT_EQ(formatCell(true), "true");
  EXPECT_EQ(formatCell(1e6), "1e+06");
}

// Without fields the query selects everything. An empty table name gives an error, not a
// statement.
TEST(SQLServerSQL, BuildQuery) {
  Provider p;
  DatasetSpec spec;
  spec.schema = "dbo";
  spec.table = "Sales";
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT * FROM [dbo].[Sales]");
  // The star passes through unquoted, while a closing bracket inside a name is doubled so that it
  // cannot end the quoted name early. The filter is appended after WHERE as it stands.
  spec.fields = {"*", "a]b"};
  spec.filter = "x > 1";
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT *, [a]]b] FROM [dbo].[Sales] WHERE x > 1");
  spec.table = "";
  EXPECT_EQ(p.BuildQuery(spec).error().message(), "schema and table are required");
}

// The provider over recorded server answers.
class SQLServerFake : public ::testing::Test {
 protected:
  // The provider opens its pools by driver name, so registering the fake under "sqlserver" is
  // enough to redirect it. The fixture keeps its own pointer in order to record answers and look
  // at what ran.
  void SetUp() override {
    fake_ = std::make_shared<sq::fake::FakeDriver>();
    sq::RegisterDriver("sqlserver", fake_);
  }
  // The registration is not tied to the fixture's lifetime, and the live test uses the same driver
  // name, so the fake has to be taken out again.
  void TearDown() override { sq::RegisterDriver("sqlserver", nullptr); }

  // Builds an answer with a single column and one row for each value. The column type is NVARCHAR
  // whatever the values hold.
  static sq::fake::Recorded Column(const char* name, std::vector<Value> values) {
    sq::fake::Recorded r;
    r.columns = {{name, "NVARCHAR"}};
    for (auto& v : values) r.rows.push_back({v});
    return r;
  }

  std::shared_ptr<sq::fake::FakeDriver> fake_;
  Provider p_;
};

// The database and user come from the server's answer, hence "sales2" where the config says
// "sales", and only the first line of the version text is kept. Of the four schemas db_owner and
// sys are left out, which makes 2. The same two-row table listing answers for both remaining
// schemas, which makes 4 tables.
TEST_F(SQLServerFake, TestConnectionAndBrowsing) {
  fake_->On("@@VERSION", Column("v", {std::string("Microsoft SQL Server 2022\n\tCopyright")}));
  fake_->On("SUSER_SNAME", {{{"u", ""}, {"d", ""}, {"s", ""}},
                            {{std::string("report"), std::string("sales2"), std::string("dbo")}}});
  fake_->On("INFORMATION_SCHEMA.SCHEMATA",
            Column("n", {std::string("db_owner"), std::string("dbo"), std::string("sys"),
                         std::string("web")}));
  fake_->On("TABLE_SCHEMA = @p1 ORDER BY TABLE_NAME",
            {{{"n", ""}, {"t", ""}},
             {{std::string("a"), std::string("BASE TABLE")}, {std::string("v"), std::string("view")}}});
  auto t = p_.TestConnection(Config());
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->serverVersion, "Microsoft SQL Server 2022");
  EXPECT_EQ(t->database, "sales2");
  EXPECT_EQ(t->currentUser, "report");
  EXPECT_EQ(t->driver, "com.microsoft.sqlserver.jdbc.SQLServerDriver");
  EXPECT_EQ(t->schemaCount, 2);
  EXPECT_EQ(t->tableCount, 4);
  auto tables = p_.ListTables(Config(), "web");
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 2u);
  EXPECT_EQ((*tables)[1].type, "view");
  auto listing = fake_->Matching("TABLE_SCHEMA = @p1 ORDER BY TABLE_NAME");
  ASSERT_FALSE(listing.empty());
  // The earlier connection test ran this listing too, so the last match is the one from
  // ListTables. The schema must arrive as a bound argument.
  EXPECT_EQ(listing.back().args, std::vector<Value>{std::string("web")});
}

TEST_F(SQLServerFake, ConnectFailureIsWorded) {
  fake_->FailConnect("mssql: Login failed for user 'report'.");
  auto t = p_.TestConnection(Config());
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().message(), "login failed: check username and password");
}

TEST_F(SQLServerFake, PreviewReadsLimitPlusOneAndFormatsCells) {
  sq::fake::Recorded many;
  many.columns = {{"n", "INT"}, {"b", "VARBINARY"}, {"s", "NVARCHAR"}};
  for (int i = 0; i < 25; ++i) {
    // The text ends in 0xC3, the lead byte of a two-byte character whose second byte is absent, so
    // it needs the UTF-8 repair.
    many.rows.push_back({int64_t{i}, sq::Bytes{std::string(100, 'x')}, std::string("bad\xc3")});
  }
  // The fragment is matched anywhere in the statement, so it still finds the query after the
  // preview has wrapped it.
  fake_->On("FROM many", many);
  auto r = p_.PreviewQuery(Config(), "SELECT * FROM many", {}, 10);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->rows.size(), 10u);
  EXPECT_TRUE((*r)->truncated);
  // The fake holds 25 rows whatever TOP says, so this shows that the reader itself stops at limit
  // plus one. The eleventh row is read only to set the truncated flag and is not returned.
  EXPECT_EQ(fake_->RowsRead(), 11);
  EXPECT_EQ((*r)->rows[0][1], "<blob 100 bytes>");
  EXPECT_EQ((*r)->rows[0][2], "bad\xEF\xBF\xBD");
  auto ran = fake_->Matching("FROM many");
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].sql, "SELECT TOP 11 * FROM (SELECT * FROM many) AS orvane_preview");

  // A blank query is no error; it gives a result without columns.
  EXPECT_EQ((*p_.PreviewQuery(Config(), "  ", {}, 10))->columns.size(), 0u);
}

// A preview first wraps the query in an outer SELECT TOP. SQL Server rejects a bare ORDER BY
// inside such a subquery, so a failure leads to a second try with the text from injectTop.
TEST_F(SQLServerFake, PreviewFallsBackToTopAndReportsTheSecondFailure) {
  sq::fake::Recorded wrapFails;
  wrapFails.error = "mssql: The ORDER BY clause is invalid in views";
  fake_->On("AS orvane_preview", wrapFails);
  fake_->On("SELECT TOP 101 a FROM t ORDER BY a", Column("a", {int64_t{1}}));
  // A limit of 0 means the default of 100 rows, which is why the recorded fallback statement says
  // TOP 101.
  auto r = p_.PreviewQuery(Config(), "SELECT a FROM t ORDER BY a;", {}, 0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ((*r)->rows.size(), 1u);

  sq::fake::Recorded withFails;
  withFails.error = "mssql: Incorrect syntax near the keyword 'WITH'.";
  // The unwrapped second run matches this answer and not the wrapper's, so the message checked
  // below is the one from the second run.
  fake_->On("WITH x", withFails);
  auto w = p_.PreviewQuery(Config(), "WITH x AS (SELECT 1 AS a) SELECT a FROM x", {}, 5);
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error().message(), "Invalid SQL: mssql: Incorrect syntax near the keyword 'WITH'.");
  // The WITH statement ran unwrapped the second time.
  auto ran = fake_->Matching("WITH x");
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1].sql, "WITH x AS (SELECT 1 AS a) SELECT a FROM x");
}

// The parameter p has a value here, yet the :p inside the quotes must stay literal text. Only
// :name is bound, so exactly one argument goes to the server.
TEST_F(SQLServerFake, PreviewValueInsideLiteralIsNotRewritten) {
  fake_->On("FROM t", Column("a", {std::string("see :p")}));
  ParamValues params = {{"p", "'; DROP TABLE t; --"}, {"name", "O'Brien"}};
  auto r = p_.PreviewQuery(Config(), "SELECT 'see :p' AS a FROM t WHERE n = :name", params, 10);
  ASSERT_TRUE(r) << r.error().message();
  auto ran = fake_->Matching("FROM t");
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].sql,
            "SELECT TOP 11 * FROM (SELECT 'see :p' AS a FROM t WHERE n = @p1) AS orvane_preview");
  EXPECT_EQ(ran[0].args, std::vector<Value>{std::string("O'Brien")});
}

// Four catalogue rows shrink to two layers: the sys table is left out, and the last row repeats
// the first in another letter case.
TEST_F(SQLServerFake, SpatialLayersAndExtents) {
  fake_->On("LOWER(c.DATA_TYPE) IN",
            {{{"s", ""}, {"t", ""}, {"c", ""}, {"d", ""}},
             {{std::string("dbo"), std::string("parcels"), std::string("shape"), std::string("geometry")},
              {std::string("dbo"), std::string("parcels"), std::string("area"), std::string("geography")},
              {std::string("sys"), std::string("x"), std::string("g"), std::string("geometry")},
              {std::string("dbo"), std::string("PARCELS"), std::string("SHAPE"), std::string("geometry")}}});
  // Answers are recorded for the shape column alone. The area column therefore shows what remains
  // when SRID and instance type are not found: 0 and the declared type.
  fake_->On("[shape].STSrid", Column("s", {int64_t{2056}}));
  fake_->On("[shape].STGeometryType()", Column("t", {std::string("Polygon")}));
  auto layers = p_.ListGeometryLayers(Config());
  ASSERT_TRUE(layers) << layers.error().message();
  ASSERT_EQ(layers->size(), 2u);
  EXPECT_EQ((*layers)[0].geometryType, "POLYGON");
  EXPECT_EQ((*layers)[0].srid, 2056);
  EXPECT_EQ((*layers)[1].geometryType, "GEOGRAPHY");
  EXPECT_EQ((*layers)[1].srid, 0);
  EXPECT_FALSE((*layers)[1].hasExtent);

  // Geography: converted to geometry for the envelope; the first attempt answers.
  fake_->On("SELECT DATA_TYPE FROM INFORMATION_SCHEMA.COLUMNS", Column("d", {std::string("geography")}));
  // The four bounds follow a leading key column, in the order minX, minY, maxX, maxY.
  fake_->On("EnvelopeAggregate", {{{"k", ""}, {"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}},
                                  {{int64_t{0}, -122.5, 47.1, -122.1, 47.9}}});
  // Asking through the geometry lookup also proves that the name "sqlserver" leads to this
  // provider's extent code.
  auto spatial = geometry::ForConnection("sqlserver");
  ASSERT_TRUE(spatial);
  // The bracket in the table name tests both ways a name travels: doubled inside the quoted name
  // of the aggregate statement, and unchanged as a bound argument of the type lookup.
  auto e = (*spatial)->LayerExtent(Config(), "dbo", "we]ird", "area");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_TRUE(e->hasExtent);
  EXPECT_EQ(e->minX, -122.5);
  EXPECT_EQ(e->maxY, 47.9);
  EXPECT_EQ(e->geometryType, "GEOGRAPHY");
  auto agg = fake_->Matching("EnvelopeAggregate");
  ASSERT_EQ(agg.size(), 1u);
  EXPECT_NE(agg[0].sql.find("geometry::EnvelopeAggregate(geometry::STGeomFromWKB([area].STAsBinary(), "
                            "[area].STSrid)) AS agg FROM [dbo].[we]]ird]"),
            std::string::npos)
      << agg[0].sql;
  auto kind = fake_->Matching("SELECT DATA_TYPE FROM");
  ASSERT_EQ(kind.size(), 1u);
  EXPECT_EQ(kind[0].args,
            (std::vector<Value>{std::string("dbo"), std::string("we]ird"), std::string("area")}));

  // An empty column name has to be refused before a connection is opened, so the connect count may
  // not move.
  int before = fake_->Connects();
  auto missing = p_.LayerExtent(Config(), "dbo", "t", "");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "schema, table, and geometry column are required");
  EXPECT_EQ(fake_->Connects(), before);
}

// Walks the whole chain of attempts: the envelope aggregate fails, the MIN and MAX over envelope
// corners fails, and the plain corner rows are folded by the provider. Rows (1, 5, 3, 2) and (0,
// 4, 2, 6) give 0, 2, 3, 6. No column type is recorded, so the layer is treated as GEOMETRY.
TEST_F(SQLServerFake, ExtentFallsBackToTheFold) {
  sq::fake::Recorded fails;
  fails.error = "mssql: no";
  fake_->On("EnvelopeAggregate", fails);
  // This fragment and the next do not overlap: here a parenthesis closes after STX, while the row
  // query has a comma there.
  fake_->On("MIN(e.STPointN(1).STX)", fails);
  fake_->On("e.STPointN(1).STX, e.STPointN(1).STY",
            {{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}, {{1.0, 5.0, 3.0, 2.0}, {0.0, 4.0, 2.0, 6.0}}});
  auto e = p_.LayerExtent(Config(), "dbo", "t", "g");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_TRUE(e->hasExtent);
  EXPECT_EQ(std::vector<double>({e->minX, e->minY, e->maxX, e->maxY}),
            std::vector<double>({0, 2, 3, 6}));
  EXPECT_EQ(e->geometryType, "GEOMETRY");
}

// The key is recorded as "ID" and the column as "Id", so primary keys must be matched without
// regard to case. The geometry type comes from a stored value, "Point", and not from the declared
// type.
TEST_F(SQLServerFake, ColumnsMarkSpatialColumns) {
  fake_->On("ORDER BY ORDINAL_POSITION",
            {{{"n", ""}, {"d", ""}, {"t", ""}, {"nl", ""}},
             {{std::string("Id"), std::string("int"), std::string("int"), std::string("NO")},
              {std::string("g"), std::string("geometry"), std::string("geometry"), std::string("YES")}}});
  fake_->On("PRIMARY KEY", Column("k", {std::string("ID")}));
  fake_->On("[g].STGeometryType()", Column("t", {std::string("Point")}));
  auto cols = p_.ListColumns(Config(), "dbo", "t");
  ASSERT_TRUE(cols) << cols.error().message();
  ASSERT_EQ(cols->size(), 2u);
  EXPECT_TRUE((*cols)[0].isPrimaryKey);
  EXPECT_FALSE((*cols)[0].isGeometry);
  EXPECT_TRUE((*cols)[1].isGeometry);
  EXPECT_EQ((*cols)[1].geometryType, "POINT");
  EXPECT_TRUE((*cols)[1].isNullable);
}


// Against a real server named by ORVANE_TEST_SQLSERVER_* (none can run here, in CI either), so
// skipped when they are unset. ORVANE_TEST_SQLSERVER_TRUST=true trusts a self-signed server.
TEST(SQLServerLive, CatalogueAndPreview) {
  auto server = sq::testenv::Find("ORVANE_TEST_SQLSERVER");
  if (!server) GTEST_SKIP() << "ORVANE_TEST_SQLSERVER_HOST and _PORT are not set";
  ConnectionConfig c;
  c.provider = "sqlserver";
  c.host = server->host;
  // A port that is not a number becomes 0, which the settings turn into 1433.
  c.port = strings::ParseInt(server->port).value_or(0);
  c.database = server->database;
  c.username = server->user;
  c.password = server->password;
  c.options["trustServerCertificate"] = sq::testenv::Env("ORVANE_TEST_SQLSERVER_TRUST");
  Provider p;
  auto t = p.TestConnection(c);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_FALSE(t->serverVersion.empty());
  ParamValues params = {{"name", "O'Brien"}, {"n", 3}, {"regions", json::Value::array({"N", "S"})}};
  // A null in first means the first cell is not checked, for rows whose content depends on the
  // server. The cases cover literals beside bound values, limits of 10 and 2 that cut the result,
  // a WITH statement that cannot be wrapped, a list parameter where 2 of 3 values match, and a
  // spatial method call.
  struct Case {
    const char* sql;
    int64_t limit;
    size_t rows;
    bool truncated;
    const char* first;
  } cases[] = {
      {"SELECT :name AS a, 'see :name' AS b", 10, 1, false, "O'Brien"},
      {"SELECT TOP 25 CAST(object_id AS bigint) AS a FROM sys.all_objects ORDER BY object_id", 10,
       10, true, nullptr},
      {"SELECT DISTINCT type AS a FROM sys.all_objects ORDER BY type", 2, 2, true, nullptr},
      {"WITH x AS (SELECT 1 AS a UNION ALL SELECT 2) SELECT a FROM x WHERE a < :n", 10, 2, false,
       "1"},
      {"SELECT v AS a FROM (VALUES (N'N'), (N'S'), (N'E')) t(v) WHERE $X{IN, v, regions}", 10, 2,
       false, "N"},
      {"SELECT geography::Point(47.6, -122.3, 4326).Lat AS a", 10, 1, false, "47.6"},
  };
  for (const auto& k : cases) {
    auto r = p.PreviewQuery(c, k.sql, params, k.limit);
    // Stops the test at the first failed query, because the lines below read the result.
    ASSERT_TRUE(r) << k.sql << ": " << r.error().message();
    EXPECT_EQ((*r)->rows.size(), k.rows) << k.sql;
    EXPECT_EQ((*r)->truncated, k.truncated) << k.sql;
    if (k.first && !(*r)->rows.empty()) {
      EXPECT_EQ((*r)->rows[0][0], k.first) << k.sql;
    }
  }
  // Field discovery runs on the real server because the class is derived from the column type it
  // reports; bigint has to become java.lang.Long.
  auto fields = FieldsFromSQL("SELECT CAST(1 AS bigint) AS n, N'x' AS s", {}, c);
  ASSERT_TRUE(fields) << fields.error().message();
  ASSERT_EQ(fields->size(), 2u);
  EXPECT_EQ((*fields)[0].class_, "java.lang.Long");
}

}  // namespace
}  // namespace orvane::provider::sqlserver
