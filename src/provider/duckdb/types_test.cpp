/*
 * Checks MapJavaClass against a table of type texts, covering case, outer spaces, parameters and
 * the fallback to String.
 */
#include "provider/duckdb/types.h"

#include <gtest/gtest.h>

namespace orvane::provider::duckdb {
namespace {

TEST(DuckDBTypesTest, MapJavaClass) {
  // Several rows mark where matching stops: DECIMAL(18, 3) loses its parameters, but TIMESTAMP(3)
  // keeps them and becomes a String. INTEGER[] and TIMETZ do not pass for INTEGER and TIME, and an
  // empty text still gets a class.
  struct Case {
    const char* type;
    const char* want;
  } cases[] = {
      {"DECIMAL(18, 3)", "java.math.BigDecimal"},
      {"NUMERIC", "java.math.BigDecimal"},
      {"VARCHAR(20)", "java.lang.String"},
      {"TIMESTAMP WITH TIME ZONE", "java.sql.Timestamp"},
      {"TIMESTAMPTZ", "java.sql.Timestamp"},
      {"TIMESTAMP(3)", "java.lang.String"},
      {"TIMESTAMP_NS", "java.lang.String"},
      {"HUGEINT", "java.math.BigDecimal"},
      {"BLOB", "[B"},
      {"STRUCT(a INTEGER)", "java.lang.String"},
      {"", "java.lang.String"},
      {"INTEGER", "java.lang.Integer"},
      {"INTEGER[]", "java.lang.String"},
      {"UBIGINT", "java.lang.String"},
      {"INTERVAL", "java.lang.String"},
      {"TIME", "java.util.Date"},
      {"TIMETZ", "java.lang.String"},
      {"TINYINT", "java.lang.Byte"},
      {"SMALLINT", "java.lang.Short"},
      {"REAL", "java.lang.Float"},
      {"DOUBLE", "java.lang.Double"},
      {" date ", "java.util.Date"},
      {"UUID", "java.util.UUID"},
      {"BOOLEAN", "java.lang.Boolean"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapJavaClass(c.type), c.want) << c.type;
}

}  // namespace
}  // namespace orvane::provider::duckdb
