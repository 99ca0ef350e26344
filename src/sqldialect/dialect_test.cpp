/*
 * Pins down the dialect lookup, the provider membership lists, the option readers and the fixed
 * answers of the dialects. The dialects are reached through ForProvider, as other callers would
 * reach them, so a wrong lookup shows up in the table tests as well. Text literals and JDBC
 * address parts are not exercised here. A new dialect or alias needs a row in the tables below.
 */
#include "sqldialect/dialect.h"

#include <gtest/gtest.h>

namespace orvane::sqldialect {
namespace {

// Builds a connection with nothing but options set, so the other fields keep their defaults.
ConnectionConfig WithOptions(std::map<std::string, std::string> options) {
  ConnectionConfig c;
  c.options = std::move(options);
  return c;
}

// The rows mix aliases, odd case and outer blanks with canonical names. "qgis" and "wms" stand for
// identifiers without a dialect, which must fall back to "postgis".
TEST(ForProviderTest, SelectsByTrimmedLowerCasedIdentifier) {
  struct Case {
    const char* id;
    const char* want;
  } cases[] = {
      {" MariaDB ", "mysql"},
      {"GPKG", "sqlite"},
      {"geopackage", "sqlite"},
      {"qgis", "postgis"},
      {"wms", "postgis"},
      {"postgres", "postgis"},
      {"PostgreSQL", "postgis"},
      {"", "postgis"},
      {"mssql", "sqlserver"},
      {"oracle", "oracle"},
      {"db2", "db2"},
      {"snowflake", "snowflake"},
      {"bigquery", "bigquery"},
      {"duckdb", "duckdb"},
      {"cassandra", "cassandra"},
      {"csv", "csv"},
      {"excel", "excel"},
      {"json", "json"},
      {"xml", "xml"},
      {"arcgis", "arcgis"},
      {"geoserver", "geoserver"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForProvider(c.id).ID(), c.want) << c.id;
  // Compares addresses, not values: an alias must lead to the same shared object, not to an equal
  // copy.
  EXPECT_EQ(&ForProvider("mysql"), &ForProvider("MARIADB"));
}

// Checks the normalised text itself, which ForProvider's fallback would hide: " WMS " must come
// back as "wms" and not turn into "postgis".
TEST(ProviderIDTest, AliasesAreNormalisedOnce) {
  EXPECT_EQ(NormalizeProviderID(" Postgres "), "postgis");
  EXPECT_EQ(NormalizeProviderID("postgresql"), "postgis");
  EXPECT_EQ(NormalizeProviderID(""), "postgis");
  EXPECT_EQ(NormalizeProviderID("MariaDB"), "mysql");
  EXPECT_EQ(NormalizeProviderID("MSSQL"), "sqlserver");
  EXPECT_EQ(NormalizeProviderID("gpkg"), "sqlite");
  EXPECT_EQ(NormalizeProviderID(" WMS "), "wms");
}

// The two flags are listed side by side because they differ: BigQuery, the file formats, ArcGIS
// and GeoServer are SQL providers without JDBC. The last four rows are neither, although
// ForProvider answers for them.
TEST(ProviderIDTest, MembershipTests) {
  struct Case {
    const char* id;
    bool sql;
    bool jdbc;
  } cases[] = {
      {"", true, true},           {"postgis", true, true},     {"postgres", true, true},
      {"postgresql", true, true}, {" MySQL ", true, true},     {"mariadb", true, true},
      {"mssql", true, true},      {"oracle", true, true},      {"db2", true, true},
      {"gpkg", true, true},       {"snowflake", true, true},   {"duckdb", true, true},
      {"bigquery", true, false},  {"csv", true, false},        {"excel", true, false},
      {"json", true, false},      {"xml", true, false},        {"arcgis", true, false},
      {"geoserver", true, false}, {"cassandra", false, false}, {"qgis", false, false},
      {"wms", false, false},      {"other", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSQLProvider(c.id), c.sql) << c.id;
    EXPECT_EQ(IsJDBCProvider(c.id), c.jdbc) << c.id;
  }
}

TEST(OptionReadersTest, BoolsAndInts) {
  for (const char* on : {" YES ", "1", "true", "True"}) {
    EXPECT_TRUE(optionBool(WithOptions({{"k", on}}), "k")) << on;
  }
  // "on" and "y" are off on purpose: just the three words "true", "1" and "yes" switch an option
  // on.
  for (const char* off : {"on", "y", "", "0", "no"}) {
    EXPECT_FALSE(optionBool(WithOptions({{"k", off}}), "k")) << off;
  }
  // A connection without the key reads as off, like one with an empty value.
  EXPECT_FALSE(optionBool(ConnectionConfig{}, "k"));
  // The expected 0 is the fallback, not a clamped -5.
  EXPECT_EQ(optionInt(WithOptions({{"k", "-5"}}), "k", 0), 0);
  EXPECT_EQ(optionInt(WithOptions({{"k", " 30 "}}), "k", 0), 30);
  EXPECT_EQ(optionInt(WithOptions({{"k", "abc"}}), "k", 0), 0);
  // The fallback 7 differs from the stored 0, which proves that zero is kept as a value and not
  // taken for a missing one.
  EXPECT_EQ(optionInt(WithOptions({{"k", "0"}}), "k", 7), 0);
  // A leading plus sign is accepted by the integer reader.
  EXPECT_EQ(optionInt(WithOptions({{"k", "+4"}}), "k", 7), 4);
  EXPECT_EQ(optionInt(WithOptions({}), "k", 7), 7);
  EXPECT_EQ(jdbcDriverOverride(WithOptions({{"jdbcDriver", "  x.Y "}})), "x.Y");
  // Zero and -1 both stand for a missing port and give the fallback; a positive port wins over it.
  EXPECT_EQ(portOr(0, 5432), 5432);
  EXPECT_EQ(portOr(-1, 5432), 5432);
  EXPECT_EQ(portOr(6000, 5432), 6000);
}

// One row per dialect, compared field by field. The name to quote, a"b`], holds the closing
// character of each quoting style, so a row shows which one is doubled or escaped and that the
// others pass through. In the SQL Server row the "]" is doubled and then closed, hence three in a
// row.
TEST(DialectTableTest, FixedAnswers) {
  struct Row {
    const char* id;
    const char* name;
    int64_t port;
    const char* ssl;
    bool gis;
    bool ilike;
    const char* quotedAB;  // QuoteIdent("a\"b`]")
    const char* match;     // RewriteILike("c", "v")
    const char* driver;    // JDBCDriverClass without options
  } rows[] = {
      {"arcgis", "ArcGIS Feature Server", 0, "", true, true, "\"a\"\"b`]\"", "c ILIKE v", ""},
      {"bigquery", "Google BigQuery", 0, "", false, false, "`a\"b\\`]`", "LOWER(c) LIKE LOWER(v)",
       ""},
      {"cassandra", "Apache Cassandra", 9042, "", false, false, "\"a\"\"b`]\"", "c = v", ""},
      {"csv", "CSV", 0, "", false, false, "\"a\"\"b`]\"", "c LIKE v", ""},
      {"db2", "IBM Db2", 50000, "disable", true, false, "\"a\"\"b`]\"", "LOWER(c) LIKE LOWER(v)",
       "com.ibm.db2.jcc.DB2Driver"},
      {"duckdb", "DuckDB", 0, "", false, true, "\"a\"\"b`]\"", "c ILIKE v",
       "org.duckdb.DuckDBDriver"},
      {"excel", "Excel", 0, "", false, false, "\"a\"\"b`]\"", "c LIKE v", ""},
      {"geoserver", "GeoServer", 0, "", true, true, "\"a\"\"b`]\"", "c ILIKE v", ""},
      {"json", "JSON", 0, "", false, false, "\"a\"\"b`]\"", "c LIKE v", ""},
      {"mysql", "MySQL", 3306, "preferred", false, false, "`a\"b``]`", "LOWER(c) LIKE LOWER(v)",
       "com.mysql.cj.jdbc.Driver"},
      {"oracle", "Oracle", 1521, "disable", true, false, "\"a\"\"b`]\"", "UPPER(c) LIKE UPPER(v)",
       "oracle.jdbc.OracleDriver"},
      {"postgis", "PostgreSQL", 5432, "prefer", true, true, "\"a\"\"b`]\"", "c ILIKE v",
       "org.postgresql.Driver"},
      {"snowflake", "Snowflake", 443, "", true, true, "\"a\"\"b`]\"", "c ILIKE v",
       "net.snowflake.client.jdbc.SnowflakeDriver"},
      {"sqlite", "SQLite / GeoPackage", 0, "", true, false, "\"a\"\"b`]\"",
       "LOWER(c) LIKE LOWER(v)", "org.sqlite.JDBC"},
      {"sqlserver", "Microsoft SQL Server", 1433, "", true, false, "[a\"b`]]]",
       "LOWER(c) LIKE LOWER(v)", "com.microsoft.sqlserver.jdbc.SQLServerDriver"},
      {"xml", "XML", 0, "", false, false, "\"a\"\"b`]\"", "c LIKE v", ""},
  };
  ConnectionConfig none;
  // The blanks around the class name check that the override is trimmed before use.
  ConnectionConfig overridden = WithOptions({{"jdbcDriver", " my.Driver "}});
  for (const auto& r : rows) {
    const Dialect& d = ForProvider(r.id);
    // Adds the row's identifier to a failure message, since the checks below share the same lines
    // for all rows.
    SCOPED_TRACE(r.id);
    EXPECT_EQ(d.ID(), r.id);
    EXPECT_EQ(d.Name(), r.name);
    EXPECT_EQ(d.DefaultPort(), r.port);
    EXPECT_EQ(d.DefaultSSLMode(), r.ssl);
    EXPECT_EQ(d.SupportsGIS(), r.gis);
    EXPECT_EQ(d.SupportsILike(), r.ilike);
    EXPECT_EQ(d.QuoteIdent("a\"b`]"), r.quotedAB);
    EXPECT_EQ(d.RewriteILike("c", "v"), r.match);
    EXPECT_EQ(d.JDBCDriverClass(none), r.driver);
    // The override replaces the driver class only where there is one to replace: dialects without
    // JDBC stay empty, and DuckDB keeps its own class whatever the option says.
    std::string want = std::string(r.driver).empty()   ? ""
                       : std::string(r.id) == "duckdb" ? r.driver
                                                       : "my.Driver";
    EXPECT_EQ(d.JDBCDriverClass(overridden), want);
    // Without a driver class there must be no JDBC address either, even when the jdbcDriver option
    // is set.
    if (std::string(r.driver).empty()) {
      EXPECT_EQ(d.JDBCURL(overridden), "");
    }
  }
}

// Shows which dialects trim a name before quoting. PostgreSQL and MySQL keep blanks as part of the
// name, while DuckDB, Cassandra and BigQuery drop them, and a blank name then gives empty text in
// DuckDB and BigQuery.
TEST(QuotingTest, TrimmingRules) {
  EXPECT_EQ(ForProvider("postgis").QuoteIdent("   "), "\"   \"");
  EXPECT_EQ(ForProvider("postgis").QuoteIdent(""), "\"\"");
  EXPECT_EQ(ForProvider("duckdb").QuoteIdent("   "), "");
  EXPECT_EQ(ForProvider("cassandra").QuoteIdent(" ks "), "\"ks\"");
  EXPECT_EQ(ForProvider("mysql").QuoteIdent(" a "), "` a `");
  const Dialect& bq = ForProvider("bigquery");
  // BigQuery quotes the parts of a dotted path separately. The next two cases keep both dots
  // around an empty or blank middle part, so the number of parts does not change.
  EXPECT_EQ(bq.QuoteIdent(" proj.ds.t "), "`proj`.`ds`.`t`");
  EXPECT_EQ(bq.QuoteIdent("proj..t"), "`proj`..`t`");
  EXPECT_EQ(bq.QuoteIdent("proj. .t"), "`proj`..`t`");
  EXPECT_EQ(bq.QuoteIdent("  "), "");
}

}  // namespace
}  // namespace orvane::sqldialect
