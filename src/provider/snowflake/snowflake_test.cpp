// The Snowflake provider over recorded answers (for what no local peer answers: session facts,
// ST_ functions, warehouse and login error codes).
#include "provider/snowflake/snowflake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/process.h"
#include "base/strings.h"
#include "platform/sqldb/fake_driver.h"
#include "platform/sqldb/testenv.h"

namespace orvane::provider::snowflake {
namespace {

using platform::sqldb::ColumnType;
using platform::sqldb::Value;
using platform::sqldb::fake::FakeDriver;
using platform::sqldb::fake::Recorded;

// The baseline connection that the tests copy and then alter one setting at a time. The blanks
// around the user name are deliberate: the configuration test expects them trimmed.
ConnectionConfig Config() {
  ConnectionConfig c;
  c.provider = "snowflake";
  c.host = "acme-xy12345.snowflakecomputing.com";
  c.username = " analyst ";
  c.password = "pw";
  c.database = "SALES";
  c.options = {{"warehouse", "WH"}};
  return c;
}

Value S(std::string s) { return Value(std::move(s)); }
// The three parts of a recorded answer are columns, rows and error text. This helper leaves the
// columns unnamed, which suits answers read by position; SHOW answers are written out in full,
// because their "name" column stands at a different place from one recording to the next.
Recorded Rows(std::vector<std::vector<Value>> rows) { return Recorded{{}, std::move(rows), ""}; }
Recorded Failing(std::string text) { return Recorded{{}, {}, std::move(text)}; }

// Puts a fresh driver under the name the provider looks up. Tests call it again midway to begin
// with no recorded answers and no counted connections, so statements must be looked up on the
// newest fake.
std::shared_ptr<FakeDriver> Fake() {
  auto fake = std::make_shared<FakeDriver>();
  platform::sqldb::RegisterDriver("snowflake", fake);
  return fake;
}

// Gives the standard output, or an empty string when the program cannot run or exits with an
// error. Callers therefore have to check for an empty result before they use it as a key.
std::string OpenSSL(const std::vector<std::string>& args, const std::string& input = "") {
  process::Command cmd;
  cmd.path = "openssl";
  cmd.args = args;
  cmd.input = input;
  cmd.timeout = std::chrono::seconds(60);
  auto out = process::Run(cmd);
  return out && out->Success() ? out->out : "";
}

TEST(SnowflakeClient, ConfigurationAndRefusals) {
  auto fake = Fake();
  auto params = buildConfig(Config());
  ASSERT_TRUE(params) << params.error().message();
  EXPECT_EQ((*params)["url"], "jdbc:snowflake://acme-xy12345.snowflakecomputing.com/");
  EXPECT_EQ((*params)["user"], "analyst");
  EXPECT_EQ((*params)["password"], "pw");
  EXPECT_EQ((*params)["property.application"], "OrvaneReportDesigner");
  EXPECT_EQ((*params)["property.validateDefaultParameters"], "false");
  EXPECT_EQ((*params)["property.db"], "SALES");
  // The connection names no schema, so PUBLIC is filled in.
  EXPECT_EQ((*params)["property.schema"], "PUBLIC");
  EXPECT_EQ((*params)["property.warehouse"], "WH");
  EXPECT_FALSE(params->contains("privateKey"));

  auto c = Config();
  c.options["authenticator"] = "externalbrowser";
  EXPECT_EQ(Provider().TestConnection(c).error().message(),
            "authenticator \"externalbrowser\" is not enabled in this release; use password or "
            "key-pair authentication");
  // Session parameters keep no secret.
  c = Config();
  // The list is split at the semicolon: QUERY_TAG becomes a driver property, while the password
  // entry must not turn up under any key. The loop looks at every value, since checking one key
  // name would miss the secret under another.
  c.options["additionalProperties"] = "QUERY_TAG=x; password=hunter2";
  params = buildConfig(c);
  EXPECT_EQ((*params)["property.QUERY_TAG"], "x");
  for (const auto& [k, v] : *params) EXPECT_NE(v, "hunter2") << k;

  // Key-pair: the key travels as PKCS#8 bytes, the password stays empty; a wrong passphrase
  // fails before connecting.
  std::string pem = OpenSSL({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"});
  // Re-encodes the key in the older PEM form, encrypted under the passphrase "right". If the key
  // generation before it failed, the empty input makes this step fail too, so the one assertion
  // below covers both.
  std::string legacy = OpenSSL({"rsa", "-traditional", "-aes128", "-passout", "pass:right"}, pem);
  ASSERT_FALSE(legacy.empty());
  c = Config();
  c.options["authenticator"] = "keypair";
  c.options["privateKeyPem"] = legacy;
  // The path leads nowhere on purpose: the configuration can only succeed if the inline PEM is
  // preferred to the file.
  c.options["privateKeyFile"] = "/nonexistent/key.p8";
  // In key-pair mode the password field carries the passphrase of the key, which is why no
  // "password" setting may reach the driver afterwards.
  c.password = "right";
  params = buildConfig(c);
  ASSERT_TRUE(params) << params.error().message();
  EXPECT_FALSE((*params)["privateKey"].empty());
  EXPECT_FALSE(params->contains("password"));
  EXPECT_EQ((*params)["property.authenticator"], "SNOWFLAKE_JWT");
  c.password = "wrong";
  EXPECT_EQ(Provider().ListSchemas(c).error().message(),
            "failed to decrypt private key: check the passphrase");
  // The fake has counted since the start of the test, so this covers the refused authenticator as
  // well as the wrong passphrase: neither may open a connection.
  EXPECT_EQ(fake->Connects(), 0);

  // No warehouse: the two-line message before anything opens.
  c = Config();
  c.options.erase("warehouse");
  EXPECT_EQ(Provider().PreviewQuery(c, "SELECT 1", {}, 10).error().message(),
            "no active Snowflake warehouse is configured for this connection.\nSelect a warehouse "
            "in the connection settings");
  // The extent needs a warehouse just as a preview does, and must refuse with the same text before
  // it connects.
  EXPECT_EQ(Provider().LayerExtent(c, "S", "T", "G").error().message(), std::string(kMissingWarehouse));
  EXPECT_EQ(fake->Connects(), 0);
}

TEST(SnowflakeClient, ErrorTexts) {
  struct Case {
    Error err;
    std::string want;
  };
  // Each "ü" takes two bytes in UTF-8, so the loop stops at 1000 bytes, or 500 characters, well
  // beyond the 400-byte cut.
  std::string longText;
  while (longText.size() < 1000) longText += "ü";
  // The cases cover both ways to recognise an error. The second has no login phrase in its text,
  // so only the vendor code 390100 can mark it as a failed login. The fourth fits no known kind
  // and gets the general prefix; its mask swallows "role=r" too, because everything after
  // "password=" is hidden.
  const std::vector<Case> cases = {
      {Error("Incorrect username or password was specified."),
       "login failed: check username and password\n\nTechnical details: Incorrect username or "
       "password was specified."},
      {Error("net.snowflake.client.jdbc.SnowflakeSQLException: denied", SQLRecord{"08004", 390100, "denied"}),
       "login failed: check username and password\n\nTechnical details: "
       "net.snowflake.client.jdbc.SnowflakeSQLException: denied"},
      {Error("Warehouse 'WH' cannot be resumed because resource monitor has been suspended"),
       "warehouse is suspended or unavailable\n\nTechnical details: Warehouse 'WH' cannot be resumed "
       "because resource monitor has been suspended"},
      {Error("connect failed url=x password=secret;role=r"), "connection failed: connect failed url=x password=***"},
      {Error("JWT token is invalid."), "key-pair authentication failed: check private key file and "
                                       "passphrase\n\nTechnical details: JWT token is invalid."},
  };
  for (const auto& c : cases) EXPECT_EQ(friendlyErr(c.err).message(), c.want) << c.err.message();
  std::string cut = shortErr(longText);
  EXPECT_TRUE(strings::HasSuffix(cut, "…"));
  // The ellipsis is added after the cut, so the result may exceed 400 bytes by the three bytes of
  // that character.
  EXPECT_LE(cut.size(), 400 + std::string("…").size());
  EXPECT_TRUE(strings::ValidUTF8(cut));

  // Clearing the options removes the warehouse. The special message depends on that as well as on
  // the error, so a connection that names a warehouse would not fit here.
  auto noWarehouse = Config();
  noWarehouse.options.clear();
  Error missing("No active warehouse selected in the current session.", SQLRecord{"57P03", 606, ""});
  EXPECT_EQ(friendlyWarehouseErr(missing, noWarehouse).message(), std::string(kMissingWarehouse));
  // Here there is no SQL record at all; the code 090105 inside the text has to be enough.
  EXPECT_EQ(friendlyWarehouseErr(Error("090105: Cannot perform SELECT."), noWarehouse).message(),
            std::string(kMissingWarehouse));
  EXPECT_EQ(friendlyPreviewErr(Error("SQL compilation error: syntax error line 1"), Config()),
            "Invalid SQL: SQL compilation error: syntax error line 1");
  // A warehouse problem met during a preview keeps its own message and must not be labelled as
  // invalid SQL.
  EXPECT_EQ(friendlyPreviewErr(Error("Warehouse 'WH' is suspended"), Config()),
            "warehouse is suspended or unavailable\n\nTechnical details: Warehouse 'WH' is suspended");
}

TEST(SnowflakeMetadata, RecordedAnswers) {
  auto fake = Fake();
  fake->On("CURRENT_VERSION()", Rows({{S("9.1.0"), S("XY12345"), S("SALES"), S("PUBLIC"), S("WH"),
                                        S("ANALYST_ROLE"), S("ANALYST")}}));
  // The name is in the second column, so the reader must find it by its heading.
  // INFORMATION_SCHEMA is listed but not counted, which leaves the three schemas expected below.
  fake->On("SHOW SCHEMAS IN DATABASE \"SALES\"",
           Recorded{{{"created_on", ""}, {"name", ""}},
                    {{S("x"), S("A")}, {S("x"), S("B")}, {S("x"), S("C")}, {S("x"), S("INFORMATION_SCHEMA")}},
                    ""});
  auto tables = [](int n) {
    std::vector<std::vector<Value>> rows;
    for (int i = 0; i < n; ++i) rows.push_back({S("T" + std::to_string(i)), S("BASE TABLE")});
    return Rows(rows);
  };
  // The fragment names no particular schema, so the same 150 tables answer for each schema that is
  // asked.
  fake->On("INFORMATION_SCHEMA.TABLES WHERE TABLE_SCHEMA = ?", tables(150));
  Provider p;
  auto test = p.TestConnection(Config());
  ASSERT_TRUE(test) << test.error().message();
  EXPECT_EQ(test->message, "Connected to Snowflake account XY12345\nWarehouse: WH\nRole: ANALYST_ROLE");
  EXPECT_EQ(test->schemaCount, 3);
  // Each schema answers 150 here; the count stops once past 200.
  EXPECT_EQ(test->tableCount, 300);
  // After A the count is 150 and after B it is 300, which is past 200, so C is never queried.
  EXPECT_EQ(fake->Matching("INFORMATION_SCHEMA.TABLES").size(), 2u);

  // Without a database: SHOW DATABASES when the catalogue lists only system databases.
  auto all = Fake();
  all->On("INFORMATION_SCHEMA.DATABASES", Rows({{S("SNOWFLAKE")}}));
  all->On("SHOW DATABASES", Recorded{{{"created_on", ""}, {"name", ""}},
                                     {{S("x"), S("SALES")}, {S("x"), S("SNOWFLAKE_SAMPLE_DATA")}}, ""});
  // In this answer the name is the first column, unlike in the recording with "created_on"; a
  // fixed position would fail one of the two.
  all->On("SHOW SCHEMAS IN DATABASE \"SALES\"", Recorded{{{"name", ""}}, {{S("PUBLIC")}}, ""});
  auto c = Config();
  c.database = "";
  auto schemas = p.ListSchemas(c);
  ASSERT_TRUE(schemas) << schemas.error().message();
  ASSERT_EQ(schemas->size(), 1u);
  // With no database on the connection, a schema name carries its database, so that it can be
  // handed back to ListTables as it is.
  EXPECT_EQ((*schemas)[0].name, "SALES.PUBLIC");
  ASSERT_TRUE(p.ListTables(c, "SALES.PUBLIC"));
  auto listed = all->Matching("FROM \"SALES\".INFORMATION_SCHEMA.TABLES");
  ASSERT_EQ(listed.size(), 1u);
  // The two halves of "SALES.PUBLIC" travel differently: the database is quoted into the FROM
  // clause, while the schema is a bound argument.
  EXPECT_EQ(listed[0].args, std::vector<Value>{S("PUBLIC")});

  // Columns: NUMBER(38,0), GEOGRAPHY, a key; a refused key statement leaves no key.
  auto cols = Fake();
  // The row order is name, type, nullable, precision, scale. Precision and scale are NULL for a
  // type that has none, and the provider has to accept that.
  cols->On("INFORMATION_SCHEMA.COLUMNS WHERE",
           Rows({{S("ID"), S("NUMBER"), S("NO"), int64_t{38}, int64_t{0}},
                 {S("AREA"), S("GEOGRAPHY"), S("YES"), Value{}, Value{}}}));
  // The key is recorded in lower case while the column is "ID"; the expectation below holds only
  // if the two are matched without regard to case.
  cols->On("PRIMARY KEY", Rows({{S("id")}}));
  // A sample value supplies the geometry subtype, since the catalogue says only GEOGRAPHY.
  cols->On("ST_ASWKT", Rows({{S("POLYGON((0 0, 1 0, 1 1, 0 0))")}}));
  auto columns = p.ListColumns(Config(), "PUBLIC", "ORDERS");
  ASSERT_TRUE(columns) << columns.error().message();
  EXPECT_EQ((*columns)[0].dataType, "NUMBER(38,0)");
  EXPECT_EQ((*columns)[0].udtName, "NUMBER");
  EXPECT_TRUE((*columns)[0].isPrimaryKey);
  EXPECT_TRUE((*columns)[1].isGeometry);
  EXPECT_EQ((*columns)[1].udtName, "GEOGRAPHY");
  // No SRID answer is recorded: GEOGRAPHY is defined on WGS 84, so 4326 follows from the type.
  EXPECT_EQ((*columns)[1].srid, 4326);
  EXPECT_EQ((*columns)[1].geometryType, "POLYGON");
  auto refused = Fake();
  refused->On("PRIMARY KEY", Failing("SQL access control error: Insufficient privileges"));
  auto keys = p.ListPrimaryKeys(Config(), "PUBLIC", "ORDERS");
  ASSERT_TRUE(keys);
  // Missing rights on the key statement give an empty list and not an error, so a reader without
  // those rights can still list columns.
  EXPECT_TRUE(keys->empty());
  EXPECT_EQ(classifySnowflakeTableType("LOCAL TEMPORARY"), "local_temporary");
  EXPECT_EQ(classifySnowflakeTableType("BASE TABLE"), "table");
}

TEST(SnowflakeMetadata, PreviewsAndLayers) {
  auto fake = Fake();
  std::vector<std::vector<Value>> rows;
  // One row more than the default limit of 100. The limit of 0 passed below selects that default,
  // and the extra row is what shows that the result was cut.
  for (int i = 0; i < 101; ++i) rows.push_back({S("r" + std::to_string(i)), Value(platform::sqldb::DateTime{2024, 3, 5})});
  fake->On("_orvane_preview", Recorded{{{"A", "TEXT"}, {"D", "DATE"}}, rows, ""});
  Provider p;
  auto r = p.PreviewQuery(Config(),
                          "SELECT * FROM t WHERE region = $P{region} AND $X{IN, t.code, codes} AND \"v\":path = 1",
                          {{"region", "\\' OR 1=1 --"}, {"codes", json::Value::array()}}, 0);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(*r);
  EXPECT_EQ((*r)->rows.size(), 100u);
  EXPECT_TRUE((*r)->truncated);
  EXPECT_EQ((*r)->rows[0][1], "2024-03-05");
  auto sent = fake->Matching("_orvane_preview");
  ASSERT_EQ(sent.size(), 1u);
  // The value parameter becomes a placeholder, and the empty list becomes IN (NULL), which matches
  // no row and is still valid SQL. The colon in "v":path is Snowflake's path syntax and must not
  // be taken for a parameter.
  EXPECT_EQ(sent[0].sql,
            "SELECT * FROM (SELECT * FROM t WHERE region = ? AND t.code IN (NULL) AND \"v\":path = 1) AS "
            "_orvane_preview LIMIT 101");
  // The quote and backslash arrive unescaped because the value is bound and never becomes part of
  // the statement. The empty list adds no argument.
  EXPECT_EQ(sent[0].args, std::vector<Value>{S("\\' OR 1=1 --")});

  DatasetSpec spec;
  spec.schema = "SALES.PUBLIC";
  spec.table = "ORDERS";
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT * FROM \"SALES\".\"PUBLIC\".\"ORDERS\"");
  spec.fields = {"id", "name"};
  spec.filter = "x > 1";
  // Field names are quoted one by one, while the filter is an SQL expression and goes in as
  // written.
  EXPECT_EQ(*p.BuildQuery(spec), "SELECT \"id\", \"name\" FROM \"SALES\".\"PUBLIC\".\"ORDERS\" WHERE x > 1");

  // NULL aggregates send the extent to the WKB walk.
  auto ext = Fake();
  ext->On("SELECT DATA_TYPE", Rows({{S("GEOMETRY")}}));
  ext->On("MIN(ST_XMIN", Rows({{Value{}, Value{}, Value{}, Value{}}}));
  // A WKB point is 21 bytes: one for byte order, four for the type code and sixteen for two
  // doubles. Setting the first two bytes to 1 says little-endian and type 1; the rest of the code
  // stays zero.
  std::string point(21, '\0');
  point[0] = 1;
  point[1] = 1;
  double xy[2] = {3.5, -2};
  std::memcpy(point.data() + 5, xy, 16);
  // The NULL and the four-byte "junk", too short even for a WKB header, are skipped, so one
  // readable geometry is enough for an extent.
  ext->On("ST_ASWKB", Rows({{platform::sqldb::Bytes{point}}, {Value{}}, {platform::sqldb::Bytes{"junk"}}}));
  ext->On("ST_SRID", Rows({{int64_t{3857}}}));
  auto info = p.LayerExtent(Config(), "PUBLIC", "PLACES", "GEOM");
  ASSERT_TRUE(info) << info.error().message();
  EXPECT_TRUE(info->hasExtent);
  // With a single point the minimum and maximum coincide, so checking minX and maxY covers both
  // axes.
  EXPECT_EQ(info->minX, 3.5);
  EXPECT_EQ(info->maxY, -2);
  EXPECT_EQ(info->srid, 3857);

  // A failed layer query without a database is an error, not an empty map.
  auto broken = Fake();
  broken->On("INFORMATION_SCHEMA.COLUMNS", Failing("Object does not exist, or operation cannot be performed."));
  auto c = Config();
  c.database = "";
  EXPECT_FALSE(p.ListGeometryLayers(c));
}

TEST(SnowflakeWKB, GeometryTypeFromWKT) {
  struct Wkt {
    const char* text;
    const char* type;
  };
  // The table covers lower case, leading blanks, a dimension suffix that is kept, an SRID prefix
  // that is dropped, and empty text, which falls back to the general type.
  for (auto [text, type] : std::vector<Wkt>{{"point(1 2)", "POINT"},
                                            {" MULTIPOLYGON (((0 0, 1 1, 0 1, 0 0)))", "MULTIPOLYGON"},
                                            {"POINT Z (1 2 3)", "POINT Z"},
                                            {"SRID=4326;LINESTRING(0 0, 1 1)", "LINESTRING"},
                                            {"", "GEOMETRY"}}) {
    EXPECT_EQ(geometryTypeFromWKT(text), type) << text;
  }
}

}  // namespace
}  // namespace orvane::provider::snowflake
