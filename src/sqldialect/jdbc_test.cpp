/*
 * Pins the JDBC addresses that the dialects build from a connection config, together with the
 * small functions that read TLS modes, options, identifiers and system schema names. Conn makes a
 * config, a table pairs it with a provider and the whole expected address, and ExpectURLs compares
 * the two, so the order and encoding of parameters are part of what is pinned. No server or driver
 * is contacted. Port 0 and blank texts stand for settings left unset and bring out each engine's
 * defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

// The provider is not set here; ExpectURLs picks the dialect from the table instead. The password
// must stay the word that ExpectURLs searches for, or its check that no address carries the
// password tests nothing.
ConnectionConfig Conn(std::string host, int64_t port, std::string database,
                      std::string sslMode = "", std::map<std::string, std::string> options = {}) {
  ConnectionConfig c;
  c.host = std::move(host);
  c.port = port;
  c.database = std::move(database);
  c.sslMode = std::move(sslMode);
  c.options = std::move(options);
  c.username = "user";
  c.password = "secret";
  return c;
}

struct URLCase {
  const char* provider;
  ConnectionConfig config;
  const char* want;
};

void ExpectURLs(const std::vector<URLCase>& cases) {
  for (const auto& c : cases) {
    std::string got = ForProvider(c.provider).JDBCURL(c.config);
    EXPECT_EQ(got, c.want) << c.provider << " " << c.config.host << " " << c.config.database;
    // A host or database name containing this word would fail here too.
    EXPECT_EQ(got.find("secret"), std::string::npos);
  }
}

TEST(JDBCURLTest, PostgreSQLAndMySQL) {
  // Only the disable case turns useSSL off; a blank mode means prefer or preferred. An IPv6 host
  // gets brackets so its colons are not read as the start of a port. The two verifying modes add
  // allowPublicKeyRetrieval, the others do not. PostgreSQL's options value decodes to -c
  // standard_conforming_strings=on, which makes the session read backslashes in plain literals as
  // ordinary characters.
  ExpectURLs({
      {"postgis", Conn("db", 0, "gis"),
       "jdbc:postgresql://db:5432/gis?sslmode=prefer"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"postgis", Conn("db", 6432, "gis", "require"),
       "jdbc:postgresql://db:6432/gis?sslmode=require"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"postgis", Conn("db", 0, "gis", "  "),
       "jdbc:postgresql://db:5432/gis?sslmode=prefer"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"postgis", Conn("::1", 0, "gis"),
       "jdbc:postgresql://[::1]:5432/gis?sslmode=prefer"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"mysql", Conn("db", 0, "shop"),
       "jdbc:mysql://db:3306/shop?useSSL=true&serverTimezone=UTC&sslMode=PREFERRED"
       "&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"mysql", Conn("db", 0, "shop", "disable"),
       "jdbc:mysql://db:3306/shop?useSSL=false&serverTimezone=UTC&sslMode=DISABLED"
       "&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"mysql", Conn("db", 3307, "shop", "verify_ca"),
       "jdbc:mysql://db:3307/shop?useSSL=true&allowPublicKeyRetrieval=true&serverTimezone=UTC"
       "&sslMode=VERIFY_CA&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"mysql", Conn("db", 0, "shop", "verify_full"),
       "jdbc:mysql://db:3306/shop?useSSL=true&allowPublicKeyRetrieval=true&serverTimezone=UTC"
       "&sslMode=VERIFY_IDENTITY&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"mysql", Conn("db", 0, "shop", "required"),
       "jdbc:mysql://db:3306/shop?useSSL=true&serverTimezone=UTC&sslMode=REQUIRED"
       "&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
  });
}

// Names that would add driver properties or change the address are percent-encoded.
TEST(JDBCURLTest, NamesCannotChangeTheAddress) {
  // Each engine has its own separators. A ? would open the parameters, so svc?x=1 becomes the
  // single name svc%3Fx%3D1. Db2 starts its properties with : and ends them with ;, hence %3A and
  // %3B, and Oracle's descriptor is built of parentheses. SQL Server wraps the database in braces
  // instead, which keep its semicolons inside the value, but percent-encodes the host. A $ is
  // legal in Oracle names and stays.
  ExpectURLs({
      {"postgis", Conn("db", 0, "x?socketFactory=evil"),
       "jdbc:postgresql://db:5432/x%3FsocketFactory%3Devil?sslmode=prefer"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"postgis", Conn("evil/x?a=b", 0, "gis"),
       "jdbc:postgresql://evil%2Fx%3Fa%3Db:5432/gis?sslmode=prefer"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"postgis", Conn("db", 0, "gis", "prefer&socketFactory=x"),
       "jdbc:postgresql://db:5432/gis?sslmode=prefer%26socketFactory%3Dx"
       "&options=-c%20standard_conforming_strings%3Don"},
      {"mysql", Conn("db", 0, "x&autoDeserialize=true"),
       "jdbc:mysql://db:3306/x%26autoDeserialize%3Dtrue?useSSL=true&serverTimezone=UTC"
       "&sslMode=PREFERRED&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"mysql", Conn("h,(host=evil)", 0, "d"),
       "jdbc:mysql://h%2C%28host%3Devil%29:3306/d?useSSL=true&serverTimezone=UTC"
       "&sslMode=PREFERRED&characterEncoding=UTF-8&zeroDateTimeBehavior=CONVERT_TO_NULL"},
      {"oracle", Conn("db", 0, "svc?x=1"), "jdbc:oracle:thin:@//db:1521/svc%3Fx%3D1"},
      {"oracle", Conn("db)(x=1", 0, "XE", "require", {{"oracleConnectAs", "sid"}}),
       "jdbc:oracle:thin:@(DESCRIPTION=(ADDRESS=(PROTOCOL=TCPS)(HOST=db%29%28x%3D1)(PORT=1521))"
       "(CONNECT_DATA=(SID=XE)))"},
      {"oracle", Conn("db", 0, "SYS$USERS"), "jdbc:oracle:thin:@//db:1521/SYS$USERS"},
      {"db2", Conn("db", 0, "S:readOnly=false;"), "jdbc:db2://db:50000/S%3AreadOnly%3Dfalse%3B"},
      {"sqlserver", Conn("db", 0, "x;trustServerCertificate=true"),
       "jdbc:sqlserver://db:1433;databaseName={x;trustServerCertificate=true};encrypt=true;"
       "trustServerCertificate=false;"},
      {"sqlserver", Conn("db;encrypt=false", 0, ""),
       "jdbc:sqlserver://db%3Bencrypt%3Dfalse:1433;encrypt=true;trustServerCertificate=false;"},
  });
}

TEST(JDBCURLTest, SQLServerAndSQLite) {
  // Blanks around a name are cut, and an empty database leaves databaseName out. Encryption is on
  // and trusting the server's certificate off unless the options say otherwise. For SQLite the
  // path comes from the host when the database is empty, and backslashes become slashes.
  ExpectURLs({
      {"sqlserver", Conn("  sql1 ", 0, " sales "),
       "jdbc:sqlserver://sql1:1433;databaseName=sales;encrypt=true;trustServerCertificate=false;"},
      {"sqlserver", Conn("sql1", 1500, ""),
       "jdbc:sqlserver://sql1:1500;encrypt=true;trustServerCertificate=false;"},
      {"sqlserver", Conn("sql1\\INST", 0, ""),
       "jdbc:sqlserver://sql1\\INST:1433;encrypt=true;trustServerCertificate=false;"},
      {"sqlserver",
       Conn("sql1", 0, "", "", {{"encrypt", "no"}, {"trustServerCertificate", "TRUE"}}),
       "jdbc:sqlserver://sql1:1433;encrypt=false;trustServerCertificate=true;"},
      {"sqlite", Conn("", 0, " C:\\data\\a.gpkg "), "jdbc:sqlite:C:/data/a.gpkg"},
      {"gpkg", Conn(" /srv/x.db ", 0, ""), "jdbc:sqlite:/srv/x.db"},
      {"sqlite", Conn("", 0, ""), "jdbc:sqlite:"},
  });
  EXPECT_TRUE(SQLServerEncrypt(Conn("", 0, "", "", {{"encrypt", " "}})));
  EXPECT_FALSE(SQLServerEncrypt(Conn("", 0, "", "", {{"encrypt", "false"}})));
  EXPECT_FALSE(SQLServerTrustServerCertificate(Conn("", 0, "")));
  EXPECT_EQ(FormatSQLiteJDBCURL("  "), "jdbc:sqlite:");
  EXPECT_TRUE(IsSQLServerSystemSchema(" SYS "));
  EXPECT_TRUE(IsSQLServerSystemSchema("Db_Owner"));
  EXPECT_TRUE(IsSQLServerSystemSchema("information_schema"));
  // dbo is SQL Server's default schema for users' own tables and must not count as a system
  // schema.
  EXPECT_FALSE(IsSQLServerSystemSchema("dbo"));
}

TEST(JDBCURLTest, Oracle) {
  std::map<std::string, std::string> sid = {{"oracleConnectAs", "SID"}};
  ExpectURLs({
      {"oracle", Conn(" dbhost ", 0, "ORCLPDB1", "disable"),
       "jdbc:oracle:thin:@//dbhost:1521/ORCLPDB1"},
      {"oracle", Conn("dbhost", 0, "XE", "disable", sid), "jdbc:oracle:thin:@dbhost:1521:XE"},
      {"oracle", Conn("dbhost", 2484, "ORCLPDB1", "verify_full"),
       "jdbc:oracle:thin:@tcps://dbhost:2484/ORCLPDB1"},
      {"oracle", Conn("dbhost", 2484, "ORCLPDB1", "verify_full", {{"oracleConnectAs", "sid"}}),
       "jdbc:oracle:thin:@(DESCRIPTION=(ADDRESS=(PROTOCOL=TCPS)(HOST=dbhost)(PORT=2484))"
       "(CONNECT_DATA=(SID=ORCLPDB1)))"},
      {"oracle",
       Conn(
           "dbhost", 0, "ORCLPDB1", "disable",
           {{"oracleFetchSize", "500"}, {"oracleConnectTimeout", "10"}, {"oracleReadOnly", "Yes"}}),
       "jdbc:oracle:thin:@//dbhost:1521/ORCLPDB1?defaultRowPrefetch=500&"
       "oracle.net.CONNECT_TIMEOUT=10000&readOnly=true"},
      {"oracle", Conn("dbhost", 0, "P", "", {{"oracleProtocol", "tcps"}}),
       "jdbc:oracle:thin:@tcps://dbhost:1521/P"},
  });
  // Zero, a negative number and text that is no number leave the timeout out altogether, so the
  // driver keeps its own default.
  for (const char* t : {"0", "-5", "abc"}) {
    EXPECT_EQ(ForProvider("oracle").JDBCURL(Conn("h", 0, "P", "", {{"oracleConnectTimeout", t}})),
              "jdbc:oracle:thin:@//h:1521/P");
  }
  // A mode that demands TLS wins over an explicit tcp protocol; prefer alone does not turn TLS on.
  EXPECT_TRUE(OracleUseTCPS(Conn("h", 0, "P", "require", {{"oracleProtocol", "tcp"}})));
  EXPECT_FALSE(OracleUseTCPS(Conn("h", 0, "P", "prefer")));
  for (const char* s : {" mdsys ", "APEX_230200", "GSMX", "SYS$UMF", "xs$null"}) {
    EXPECT_TRUE(IsOracleSystemSchema(s)) << s;
  }
  for (const char* s : {"HR", "SYSTEMX"}) EXPECT_FALSE(IsOracleSystemSchema(s)) << s;
}

TEST(JDBCURLTest, Db2) {
  // Db2 properties follow the database after a colon, each ended by a semicolon; with none set the
  // colon is dropped too. The timeout is passed on in seconds, so 15 stays 15, unlike Oracle's.
  ExpectURLs({
      {"db2",
       Conn("dbhost", 0, " SAMPLE ", "require",
            {{"db2ConnectTimeout", "15"}, {"db2ReadOnly", "true"}}),
       "jdbc:db2://dbhost:50000/SAMPLE:sslConnection=true;loginTimeout=15;readOnly=true;"},
      {"db2", Conn("dbhost", 50001, "db", "disable"), "jdbc:db2://dbhost:50001/db"},
      {"db2", Conn("dbhost", 50001, "db", "", {{"db2ReadOnly", "YES"}}),
       "jdbc:db2://dbhost:50001/db:readOnly=true;"},
      {"db2", Conn("dbhost", 0, "db", "", {{"db2ConnectTimeout", " 20 "}}),
       "jdbc:db2://dbhost:50000/db:loginTimeout=20;"},
  });
  for (const char* t : {"abc", "-5", "0"}) {
    EXPECT_EQ(ForProvider("db2").JDBCURL(Conn("h", 0, "d", "", {{"db2ConnectTimeout", t}})),
              "jdbc:db2://h:50000/d");
  }
  EXPECT_TRUE(Db2UseSSL(Conn("h", 0, "d", "VERIFY_FULL")));
  EXPECT_FALSE(Db2UseSSL(Conn("h", 0, "d", "prefer")));
  EXPECT_FALSE(Db2UseSSL(Conn("h", 0, "d", "allow")));
  EXPECT_TRUE(Db2ReadOnly(Conn("h", 0, "d", "", {{"db2ReadOnly", "YES"}})));
  // The read-only option has a short list of accepted spellings: yes and true count, on and y do
  // not.
  EXPECT_FALSE(Db2ReadOnly(Conn("h", 0, "d", "", {{"db2ReadOnly", "on"}})));
  EXPECT_FALSE(Db2ReadOnly(Conn("h", 0, "d", "", {{"db2ReadOnly", "y"}})));
  EXPECT_TRUE(IsDb2SystemSchema(" syscat "));
  EXPECT_FALSE(IsDb2SystemSchema("SYSIBMX"));
  EXPECT_FALSE(IsDb2SystemSchema("SYSTEM"));
  // An unquoted name is trimmed and folded to upper case, as Db2 does itself. In quotes the case
  // is kept and a doubled quote stands for one, so "a""b" gives a"b. A lone quote has no partner
  // to remove and comes back unchanged.
  EXPECT_EQ(NormalizeDb2Identifier("  sales "), "SALES");
  EXPECT_EQ(NormalizeDb2Identifier("\"MixedCase\""), "MixedCase");
  EXPECT_EQ(NormalizeDb2Identifier("\"a\"\"b\""), "a\"b");
  EXPECT_EQ(NormalizeDb2Identifier("\""), "\"");
  EXPECT_EQ(NormalizeDb2Identifier(" "), "");
}

TEST(JDBCURLTest, Snowflake) {
  // Parameters come out sorted by name. The accountIdentifier option wins over the host, and
  // PUBLIC is the schema when none is given. additionalProperties is split at semicolons and line
  // ends; entries without = are skipped, Password is dropped, and a warehouse set by its own
  // option beats one given there, W1 over W2. The value p is not the word ExpectURLs looks for, so
  // only the expected text shows that it is gone.
  ExpectURLs({
      {"snowflake", Conn("xy12345", 0, ""),
       "jdbc:snowflake://xy12345.snowflakecomputing.com/?authenticator=snowflake&schema=PUBLIC"},
      {"snowflake", Conn("https://xy12345.snowflakecomputing.com", 0, "SALES"),
       "jdbc:snowflake://xy12345.snowflakecomputing.com/"
       "?authenticator=snowflake&db=SALES&schema=PUBLIC"},
      {"snowflake",
       Conn("ignored", 0, " DB ", "",
            {{"accountIdentifier", " acct "},
             {"authenticator", " Key_Pair "},
             {"privateKeyFile", "/k/a b.p8"},
             {"warehouse", "WH"},
             {"role", "R"},
             {"schema", "S"}}),
       "jdbc:snowflake://acct.snowflakecomputing.com/?authenticator=snowflake_jwt&db=DB"
       "&private_key_file=%2Fk%2Fa+b.p8&role=R&schema=S&warehouse=WH"},
      {"snowflake",
       Conn("a", 0, "", "",
            {{"additionalProperties",
              "queryTag=x y\nnoequals;Password=p; warehouse = W2 ;client_session_keep_alive="
              "true"}}),
       "jdbc:snowflake://a.snowflakecomputing.com/?authenticator=snowflake"
       "&client_session_keep_alive=true&queryTag=x+y&schema=PUBLIC&warehouse=W2"},
      {"snowflake",
       Conn("a", 0, "", "", {{"additionalProperties", "warehouse=W2"}, {"warehouse", "W1"}}),
       "jdbc:snowflake://a.snowflakecomputing.com/?authenticator=snowflake&schema=PUBLIC"
       "&warehouse=W1"},
      {"snowflake", Conn("a", 0, "", "", {{"authenticator", "OAUTH"}}),
       "jdbc:snowflake://a.snowflakecomputing.com/?authenticator=oauth&schema=PUBLIC"},
  });
  EXPECT_EQ(stripSnowflakeHostSuffix("https://acct.SnowflakeComputing.com/"),
            "acct.SnowflakeComputing.com");
  EXPECT_EQ(stripSnowflakeHostSuffix(" http://Acct.snowflakecomputing.com "), "Acct");
  // With a key pair the configured password is the passphrase of the key file. It travels in these
  // properties and not in the address. The oauth mode gives an empty map.
  auto props = SnowflakeJDBCProperties(
      Conn("a", 0, "", "", {{"authenticator", "jwt"}, {"privateKeyFile", "/k.p8"}}));
  EXPECT_EQ(props, (std::map<std::string, std::string>{{"authenticator", "snowflake_jwt"},
                                                       {"private_key_file", "/k.p8"},
                                                       {"private_key_file_pwd", "secret"}}));
  EXPECT_TRUE(SnowflakeJDBCProperties(Conn("a", 0, "", "", {{"authenticator", "oauth"}})).empty());
  EXPECT_EQ(
      SnowflakeAuthenticatorMode(Conn("a", 0, "", "", {{"authenticator", "external_browser"}})),
      "externalbrowser");
  // An unknown mode falls back to password instead of failing.
  EXPECT_EQ(SnowflakeAuthenticatorMode(Conn("a", 0, "", "", {{"authenticator", "sso"}})),
            "password");
  EXPECT_TRUE(IsSnowflakeSystemSchema(" information_schema "));
  EXPECT_TRUE(IsSnowflakeSystemSchema("SNOWFLAKE.ACCOUNT_USAGE"));
  EXPECT_FALSE(IsSnowflakeSystemSchema("PUBLIC"));
  EXPECT_TRUE(
      SnowflakeShowSystemSchemas(Conn("a", 0, "", "", {{"snowflakeShowSystemSchemas", "1"}})));
}

TEST(JDBCURLTest, DuckDB) {
  const Dialect& d = ForProvider("duckdb");
  // File mode ignores the database path, and a blank path gives the same bare prefix.
  ConnectionConfig files = Conn("", 0, "/ignored.db", "", {{"mode", "files"}});
  EXPECT_EQ(d.JDBCURL(files), "jdbc:duckdb:");
  EXPECT_EQ(d.JDBCURL(Conn("", 0, "  ")), "jdbc:duckdb:");
  EXPECT_EQ(d.JDBCURL(Conn("", 0, "/srv/a.duckdb")), "jdbc:duckdb:/srv/a.duckdb");
  std::string cwd = std::filesystem::current_path().string();
  // The expected text has no ./ because the path is made absolute and then normalized.
  EXPECT_EQ(d.JDBCURL(Conn("", 0, " ./data/a.duckdb ")), "jdbc:duckdb:" + cwd + "/data/a.duckdb");
  EXPECT_EQ(d.JDBCDriverClass(Conn("", 0, "", "", {{"jdbcDriver", "x"}})),
            "org.duckdb.DuckDBDriver");
}

// One spelling of the mode feeds two vocabularies, the JDBC driver's sslMode and the Go driver's
// tls. Case, outer blanks and the choice of hyphen or underscore make no difference, and unknown
// or empty text means preferred. Both verifying modes become true on the Go side, so the
// difference between VERIFY_CA and VERIFY_IDENTITY exists only in the JDBC value.
TEST(MySQLTLSTest, Translations) {
  struct Case {
    const char* mode;
    const char* jdbc;
    const char* tls;
  } cases[] = {
      {"false", "DISABLED", "false"},
      {" Disable ", "DISABLED", "false"},
      {"disabled", "DISABLED", "false"},
      {"require", "REQUIRED", "skip-verify"},
      {"REQUIRED", "REQUIRED", "skip-verify"},
      {"verify-ca", "VERIFY_CA", "true"},
      {"verify_ca", "VERIFY_CA", "true"},
      {"verify-full", "VERIFY_IDENTITY", "true"},
      {"verify_full", "VERIFY_IDENTITY", "true"},
      {"verify-identity", "VERIFY_IDENTITY", "true"},
      {"verify_identity", "VERIFY_IDENTITY", "true"},
      {"true", "REQUIRED", "skip-verify"},
      {"preferred", "PREFERRED", "preferred"},
      {"prefer", "PREFERRED", "preferred"},
      {"", "PREFERRED", "preferred"},
      {"weird", "PREFERRED", "preferred"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mapMySQLJDBCSSL(c.mode), c.jdbc) << c.mode;
    EXPECT_EQ(MapMySQLGoTLS(c.mode), c.tls) << c.mode;
  }
  // Takes a value from the tls column, not a mode. Of the three tried here only true has the
  // server's certificate checked, so only then may a password be sent in clear text.
  EXPECT_TRUE(MySQLAllowCleartextPasswords("true"));
  EXPECT_FALSE(MySQLAllowCleartextPasswords("skip-verify"));
  EXPECT_FALSE(MySQLAllowCleartextPasswords("preferred"));
}

}  // namespace
}  // namespace orvane::sqldialect
