/*
 * Pins down how column types map to Java classes for each provider, and checks the helpers that
 * tidy Snowflake type names and parse Oracle NUMBER arguments. The mapping test is one table: each
 * row names a provider, ForProvider finds its dialect, and MapJavaClass must return the expected
 * class. The helper tests call the parsing functions directly, so a failure there can explain a
 * failing Snowflake or Oracle row in the table.
 */
#include <gtest/gtest.h>

#include "sqldialect/dialect.h"

namespace orvane::sqldialect {
namespace {

// One row of the mapping table. Rows are filled by position, so reordering these fields would
// silently swap arguments, as all four have the same type.
struct TypeCase {
  // Key given to ForProvider. The GeoPackage rows use gpkg, while other SQLite rows use sqlite, so
  // both keys have to resolve.
  const char* provider;
  // First argument of MapJavaClass. Some rows leave it empty, pad it or use a single space, to
  // check trimming and the fallback to the declared type.
  const char* typeName;
  // Second argument of MapJavaClass. Its weight depends on the provider: for bigquery, STRING with
  // INT64 declared must give Long, so the declaration wins, whereas the SQL Server mapper reads it
  // only when the first name is blank.
  const char* declaredType;
  // Exact class name expected, where [B is the JVM's name for byte[]. Unsigned MySQL rows show why
  // width matters: int unsigned reaches 4294967295 and needs Long, bigint unsigned exceeds Long
  // and needs BigDecimal, while mediumint unsigned stops at 16777215 and fits Integer.
  const char* want;
};

// The same type name may map differently per provider, so a change to one dialect should not be
// copied to another: time is java.util.Date for postgis, String for mysql and java.sql.Time for
// snowflake.
TEST(MapJavaClassTest, Table) {
  // Many rows sit on a boundary. Oracle NUMBER(9,0) tops out at 999999999 and fits Integer,
  // NUMBER(10) needs Long, 18 digits still fit Long, and 19 digits can pass 9223372036854775807,
  // so that row expects Double. Others guard against substring traps: point contains "int" and
  // daterange contains "date", yet neither may be taken for a number or a date.
  const TypeCase cases[] = {
      // PostgreSQL
      {"postgis", "int8", "bigint", "java.lang.Long"},
      {"postgis", "unknown", "bigint", "java.lang.Long"},
      {"postgis", "money", "money", "java.math.BigDecimal"},
      {"postgis", "time", "time without time zone", "java.util.Date"},
      {"postgis", "_int4", "ARRAY", "java.lang.String"},
      {"postgis", " int4", "text", "java.lang.String"},
      {"postgis", " int4", "integer", "java.lang.Integer"},
      {"postgis", "INT4", "", "java.lang.Integer"},
      {"postgis", "numeric", "numeric", "java.lang.Double"},
      {"postgis", "timestamptz", "", "java.util.Date"},
      {"postgis", "geometry", "USER-DEFINED", "java.lang.Object"},
      {"postgis", "bytea", "", "[B"},
      {"postgis", "x", "double precision", "java.lang.Double"},
      {"postgis", "x", "character varying", "java.lang.String"},
      // geometric, interval and range types are no integers or dates
      {"postgis", "point", "point", "java.lang.Object"},
      {"postgis", "POINT", "POINT", "java.lang.Object"},
      {"postgis", "polygon", "polygon", "java.lang.Object"},
      {"postgis", "interval", "interval", "java.lang.String"},
      {"postgis", "int4range", "int4range", "java.lang.String"},
      {"postgis", "daterange", "daterange", "java.lang.String"},
      {"postgis", "int8multirange", "int8multirange", "java.lang.String"},
      // MySQL
      {"mysql", "tinyint", "tinyint(1)", "java.lang.Boolean"},
      {"mysql", "tinyint", "tinyint(4)", "java.lang.Integer"},
      {"mysql", "tinyint", "bool", "java.lang.Boolean"},
      {"mysql", "bigint unsigned", "", "java.math.BigDecimal"},
      {"mysql", "bigint", "bigint(20) unsigned", "java.math.BigDecimal"},
      {"mysql", "bigint", "bigint(20)", "java.lang.Long"},
      {"mysql", "mediumint", "mediumint(8) unsigned", "java.lang.Integer"},
      {"mysql", "time", "time", "java.lang.String"},
      {"mysql", "", "time(3)", "java.lang.String"},
      {"mysql", "datetime", "datetime", "java.util.Date"},
      {"mysql", "", "varchar(20)", "java.lang.String"},
      {"mysql", "decimal", "decimal(10,2)", "java.lang.Double"},
      {"mysql", "year", "year(4)", "java.util.Date"},
      // BIT(n) is an n-bit number, BIT(1) a flag; a result column names its width in its type.
      {"mysql", "bit", "bit(1)", "java.lang.Boolean"},
      {"mysql", "bit", "bit", "java.lang.Boolean"},
      {"mysql", "bit", "bit(8)", "java.lang.Long"},
      {"mysql", "BIT(64)", "BIT(64)", "java.lang.Long"},
      {"mysql", "longblob", "", "[B"},
      {"mysql", "point", "point", "java.lang.Object"},
      {"mysql", "MULTIPOINT", "multipoint", "java.lang.Object"},
      {"mysql", "geometry", "geometry", "java.lang.Object"},
      {"mysql", "int unsigned", "", "java.lang.Long"},
      {"mysql", "int", "int(10) unsigned", "java.lang.Long"},
      {"mysql", "UNSIGNED BIGINT", "UNSIGNED BIGINT", "java.math.BigDecimal"},
      {"mysql", "UNSIGNED INT", "UNSIGNED INT", "java.lang.Long"},
      {"mysql", "UNSIGNED TINYINT", "UNSIGNED TINYINT", "java.lang.Integer"},
      // SQL Server
      {"sqlserver", "numeric(18,2)", "", "java.lang.Double"},
      {"sqlserver", "sys.geography", "", "java.lang.Object"},
      {"sqlserver", "datetime2(7)", "", "java.util.Date"},
      {"sqlserver", "timestamp", "", "[B"},
      {"sqlserver", "", "NVARCHAR(50)", "java.lang.String"},
      {"sqlserver", "bigint identity", "", "java.lang.Long"},
      // SQLite / GeoPackage
      {"sqlite", "BIGINT", "BIGINT", "java.lang.Long"},
      {"sqlite", "VARCHAR(20)", "VARCHAR(20)", "java.lang.String"},
      {"sqlite", "DOUBLE PRECISION", "DOUBLE PRECISION", "java.lang.Double"},
      {"sqlite", "DATETIME", "DATETIME", "java.util.Date"},
      {"sqlite", "GEOMETRY", "GEOMETRY", "java.lang.Object"},
      {"sqlite", "", "", "java.lang.String"},
      {"gpkg", "POINT", "POINT", "java.lang.Object"},
      {"gpkg", "MULTIPOINT", "MULTIPOINT", "java.lang.Object"},
      {"gpkg", "POLYGON", "POLYGON", "java.lang.Object"},
      {"sqlite", "INTEGER", "INTEGER", "java.lang.Long"},
      {"sqlite", "SMALLINT", "SMALLINT", "java.lang.Long"},
      // Snowflake
      {"snowflake", "NUMBER(38,2)", "", "java.math.BigDecimal"},
      {"snowflake", "TIMESTAMP_NTZ(9)", "", "java.sql.Timestamp"},
      {"snowflake", "VARCHAR(16777216)", "", "java.lang.String"},
      {"snowflake", "VARIANT", "", "java.lang.String"},
      {"snowflake", "BIGINT", "", "java.lang.Long"},
      {"snowflake", "\"PUBLIC\".\"GEOGRAPHY\"", "", "java.lang.Object"},
      {"snowflake", "x::DATE", "", "java.sql.Date"},
      {"snowflake", "TIME(9)", "", "java.sql.Time"},
      {"snowflake", "MEDIUMINT", "", "java.lang.String"},
      {"snowflake", "INT", "", "java.lang.Long"},
      {"snowflake", "BYTEINT", "", "java.lang.Long"},
      // Oracle
      {"oracle", "NUMBER", "NUMBER(9,0)", "java.lang.Integer"},
      {"oracle", "NUMBER", "NUMBER(10)", "java.lang.Long"},
      {"oracle", "NUMBER", "NUMBER(18,0)", "java.lang.Long"},
      {"oracle", "NUMBER", "NUMBER(19,0)", "java.lang.Double"},
      {"oracle", "NUMBER", "NUMBER(10,2)", "java.lang.Double"},
      {"oracle", "NUMBER", "NUMBER", "java.lang.Double"},
      {"oracle", "NUMBER", "NUMBER(*,0)", "java.lang.Double"},
      {"oracle", "NUMBER(5,0)", "", "java.lang.Double"},
      {"oracle", "", "number(5)", "java.lang.Integer"},
      {"oracle", "INTEGER", "", "java.lang.Long"},
      {"oracle", "SMALLINT", "", "java.lang.Long"},
      {"oracle", "PLS_INTEGER", "", "java.lang.Integer"},
      {"oracle", "TIMESTAMP(6) WITH LOCAL TIME ZONE", "TIMESTAMP(6) WITH LOCAL TIME ZONE",
       "java.util.Date"},
      {"oracle", "INTERVAL DAY(2) TO SECOND(6)", "INTERVAL DAY(2) TO SECOND(6)",
       "java.lang.String"},
      {"oracle", "LONG RAW", "", "[B"},
      {"oracle", "MDSYS.SDO_GEOMETRY", "", "java.lang.Object"},
      {"oracle", "", "", "java.lang.String"},
      {"oracle", "VARCHAR2(30)", "", "java.lang.String"},
      {"oracle", "BLOB", "", "[B"},
      // Db2
      {"db2", "decimal(12, 2)", "", "java.lang.Double"},
      {"db2", " ", "BIGINT", "java.lang.Long"},
      {"db2", "DB2GSE.ST_MULTIPOINT", "", "java.lang.Object"},
      {"db2", "CHAR(16) FOR BIT DATA", "", "java.lang.String"},
      {"db2", "CHAR FOR BIT DATA", "", "[B"},
      {"db2", "ST_CIRCULARSTRING", "", "java.lang.String"},
      {"db2", "GEOPOINT", "", "java.lang.Integer"},
      {"db2", "DATETIME", "", "java.util.Date"},
      {"db2", "", "", "java.lang.String"},
      {"db2", "SYSIBM.INTEGER", "", "java.lang.Integer"},
      {"db2", "\"DB2GSE\".\"ST_POINT\"", "", "java.lang.Object"},
      // documents
      {"csv", " Integer ", "", "java.lang.Long"},
      {"excel", "", "timestamp", "java.sql.Timestamp"},
      {"json", "number", "", "java.lang.String"},
      {"xml", "date", "", "java.sql.Date"},
      // ArcGIS
      {"arcgis", "esriFieldTypeSmallInteger", "", "java.lang.Integer"},
      {"arcgis", "esrifieldtypesmallinteger", "", "java.lang.String"},
      {"arcgis", "esrifieldtypesmallinteger", "small integer", "java.lang.Integer"},
      {"arcgis", "esriFieldTypeString", "string", "java.lang.String"},
      {"arcgis", " esriFieldTypeGeometry ", "", "java.lang.Object"},
      // GeoServer
      {"geoserver", "XSD:DateTime", "", "java.sql.Timestamp"},
      {"geoserver", "xs:long", "", "java.lang.Long"},
      {"geoserver", "gml:MultiPolygonPropertyType", "", "java.lang.Object"},
      {"geoserver", "xsd:unsignedInt", "", "java.lang.String"},
      {"geoserver", "xsd:unsignedInt", "integer", "java.lang.Long"},
      {"geoserver", "xsd:integer", "", "java.lang.Long"},
      {"geoserver", "xsd:int", "", "java.lang.Integer"},
      {"geoserver", "xs:decimal", "", "java.math.BigDecimal"},
      // BigQuery, Cassandra, DuckDB prefer the declared type
      {"bigquery", "STRING", "INT64", "java.lang.Long"},
      {"bigquery", "INT64", " ", "java.lang.Long"},
      {"cassandra", "timestamp \u00b7 clustering", "", "java.sql.Timestamp"},
      {"cassandra", "text \u00b7 partition key", "int", "java.lang.Integer"},
      {"duckdb", "VARCHAR", "DECIMAL(18, 3)", "java.math.BigDecimal"},
      {"duckdb", "INTEGER", "", "java.lang.Integer"},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all wrong
    // rows. The brackets in the message make empty and padded names visible.
    EXPECT_EQ(ForProvider(c.provider).MapJavaClass(c.typeName, c.declaredType), c.want)
        << c.provider << " [" << c.typeName << "] [" << c.declaredType << "]";
  }
}

// The two normalisers differ in case: normalizeSnowflakeType yields lower case for lookups,
// NormalizeSnowflakeSpatialType yields upper case.
TEST(SnowflakeTypesTest, Normalisation) {
  // Quotes and the schema qualifier both go; only the last part of the name remains.
  EXPECT_EQ(normalizeSnowflakeType("\"SCHEMA\".\"GEOGRAPHY\"", ""), "geography");
  // Precision and scale are cut off, including the space inside the parentheses.
  EXPECT_EQ(normalizeSnowflakeType("NUMBER(38, 0)", ""), "number");
  // With an empty first argument the second is used, and of a cast expression only the type after
  // the double colon is kept.
  EXPECT_EQ(normalizeSnowflakeType("", "x::VARCHAR"), "varchar");
  EXPECT_TRUE(IsSnowflakeSpatialType("GEOMETRY"));
  EXPECT_FALSE(IsSnowflakeSpatialType("VARCHAR"));
  // An empty name falls back to GEOMETRY instead of staying empty.
  EXPECT_EQ(NormalizeSnowflakeSpatialType(""), "GEOMETRY");
  EXPECT_EQ(NormalizeSnowflakeSpatialType("GeoGraphy"), "GEOGRAPHY");
  // A specific shape keeps its own name and is not widened to GEOMETRY.
  EXPECT_EQ(NormalizeSnowflakeSpatialType("point"), "POINT");
}

// The parser's result is tested for success before it is dereferenced; a text it cannot parse
// yields a false result, not zeros.
TEST(OracleNumberArgsTest, Parse) {
  // Lower case and spaces around the name, the parentheses and both numbers are accepted.
  auto a = parseOracleNumberArgs(" number( 10 , 2 ) ");
  // ASSERT stops the test here on failure, since the next lines dereference the result.
  ASSERT_TRUE(a);
  EXPECT_EQ(a->precision, 10);
  EXPECT_EQ(a->scale, 2);
  a = parseOracleNumberArgs("NUMBER(7)");
  ASSERT_TRUE(a);
  // An omitted scale reads as 0, so NUMBER(7) is a whole number. The mapping table relies on the
  // same rule when it expects Long for NUMBER(10).
  EXPECT_EQ(a->scale, 0);
  // Empty parentheses give no precision, so there is nothing to return.
  EXPECT_FALSE(parseOracleNumberArgs("NUMBER()"));
  EXPECT_FALSE(parseOracleNumberArgs("NUMBER(1"));
  // A star is not a number, so the parse fails; the mapping table expects Double for this same
  // text.
  EXPECT_FALSE(parseOracleNumberArgs("NUMBER(*,0)"));
  // An unreadable scale rejects the whole text instead of being taken as 0, even though the
  // precision is valid.
  EXPECT_FALSE(parseOracleNumberArgs("NUMBER(5,x)"));
  // A surplus third argument does not make the parse fail. Only success is checked here, not the
  // resulting numbers.
  EXPECT_TRUE(parseOracleNumberArgs("NUMBER(5,0,9)"));
}

}  // namespace
}  // namespace orvane::sqldialect
