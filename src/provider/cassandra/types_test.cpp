/*
 * Checks the reduction of type texts to bare names and the class lookup built on it, with nested,
 * suffixed, padded and unknown types.
 */
#include "provider/cassandra/types.h"

#include <gtest/gtest.h>

namespace orvane::provider::cassandra {
namespace {

TEST(CassandraTypesTest, MapJavaClass) {
  struct Case {
    const char* type;
    const char* want;
  } cases[] = {
      {"frozen<list<int>>", "java.lang.String"},
      {"VARCHAR(255)", "java.lang.String"},
      {"", "java.lang.String"},
      {"timestamp · clustering", "java.sql.Timestamp"},
      {"decimal(10,2)", "java.math.BigDecimal"},
      {"blob", "[B"},
      {" INT ", "java.lang.Integer"},
      {"counter", "java.lang.Long"},
      {"time", "java.lang.Long"},
      {"smallint", "java.lang.Short"},
      {"tinyint", "java.lang.Byte"},
      {"varint", "java.math.BigInteger"},
      {"timeuuid", "java.util.UUID"},
      {"date", "java.time.LocalDate"},
      {"frozen<frozen<bigint>>", "java.lang.Long"},
      {"map<text, int>", "java.lang.String"},
      {"ks.my_udt", "java.lang.String"},
  };
  // The streamed type tells which row failed, and EXPECT lets the others still run.
  for (const auto& c : cases) EXPECT_EQ(MapJavaClass(c.type), c.want) << c.type;
}

TEST(CassandraTypesTest, Normalize) {
  EXPECT_EQ(normalizeTypeName("Frozen<List<Int>>"), "list<int>");
  EXPECT_EQ(normalizeTypeName("set<text>"), "set<text>");
  // Not a known collection, but it has no blank, tab or parenthesis to cut at, so it stays whole.
  EXPECT_EQ(normalizeTypeName("udt<x>"), "udt<x>");
  // This is the suffixed form that toColumnInfos writes into udtName.
  EXPECT_EQ(normalizeTypeName("text · partition key"), "text");
}

}  // namespace
}  // namespace orvane::provider::cassandra
