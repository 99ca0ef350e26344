/*
 * Checks the mapping from type texts to Java classes and the name normalization beneath it,
 * including texts that must fall back to String.
 */
#include "provider/bigquery/types.h"

#include <gtest/gtest.h>

namespace orvane::provider::bigquery {
namespace {

// Letter case, outer blanks, REPEATED and a precision in parentheses must not affect the lookup,
// while ARRAY and STRUCT do not take the class of their contents.
TEST(BigQueryTypesTest, MapJavaClass) {
  struct Case {
    const char* type;
    const char* want;
  } cases[] = {
      {"INTEGER", "java.lang.Long"},
      {"Int64", "java.lang.Long"},
      {"REPEATED INTEGER", "java.lang.Long"},
      {"NUMERIC(10, 2)", "java.math.BigDecimal"},
      {"BIGNUMERIC", "java.math.BigDecimal"},
      {"ARRAY<INT64>", "java.lang.String"},
      {"STRUCT", "java.lang.String"},
      {"RECORD", "java.lang.String"},
      {"STRUCT<a INT64>", "java.lang.String"},
      {"DECIMAL", "java.lang.String"},
      {"", "java.lang.String"},
      {"  timestamp  ", "java.sql.Timestamp"},
      {"TIME", "java.time.LocalTime"},
      {"DATETIME", "java.time.LocalDateTime"},
      {"DATE", "java.time.LocalDate"},
      {"BOOL", "java.lang.Boolean"},
      {"FLOAT64", "java.lang.Double"},
      {"BYTES", "[B"},
      {"<INT64>", "java.lang.String"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapJavaClass(c.type), c.want) << c.type;
}

// The name is cut at the first angle bracket, however deep the nesting, but not when that bracket
// is the first character.
TEST(BigQueryTypesTest, NormalizeKeepsLeadingAngle) {
  EXPECT_EQ(normalizeTypeName("<INT64>"), "<int64>");
  EXPECT_EQ(normalizeTypeName("ARRAY<STRUCT<a INT64>>"), "array");
  EXPECT_EQ(normalizeTypeName("repeated"), "repeated");
}

}  // namespace
}  // namespace orvane::provider::bigquery
