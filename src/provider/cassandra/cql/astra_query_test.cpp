/*
 * Runs parseAstraQuery on its own, with no server, and checks that a query ends either in a table
 * with its filter or in one of a few messages. One test grows the text on both sides of the 64 KiB
 * limit, on a worker stack, so that deep recursion or slow reading would show there. The other
 * sends 4000 mutants of two seed queries and names the seed when an outcome is unexpected.
 */
#include <gtest/gtest.h>

#include "base/depth.h"
#include "base/hostile_test.h"
#include "provider/cassandra/cql/astra_ops.h"

namespace orvane::provider::cassandra {
namespace {

// The list ends once it has reached the size, so it can overshoot by part of a name: Columns(8)
// gives "c0, c1, c2", which is 10 bytes.
std::string Columns(size_t bytes) {
  std::string list = "c0";
  for (int i = 1; list.size() < bytes; ++i) list += ", c" + std::to_string(i);
  return list;
}

// Long queries are read in linear time on a worker of the host; past the limit they are
// refused with a message.
TEST(AstraQueryReading, LongQueriesGiveATableOrAMessage) {
  depth::RunOnWorkerStack([] {
    const ParamValues params = {{"Region", "EU"}};
    for (size_t kb : {8, 48, 200}) {
      const size_t bytes = kb * 1024;
      auto columns = parseAstraQuery("SELECT " + Columns(bytes) + " FROM sales.orders WHERE region = $P{Region}",
                                     "ks", params);
      auto literal = parseAstraQuery("SELECT * FROM orders WHERE region = '" + std::string(bytes, 'x') + "'", "ks",
                                     params);
      // Of the three sizes just 200 KiB (204800 bytes) is over the limit. The literal query must
      // then give the size message, not the filter message it gives at 8 and 48 KiB.
      if (kb > 64) {
        ASSERT_FALSE(columns);
        EXPECT_EQ(columns.error().message(), "Astra Data API queries are limited to 65536 bytes");
        ASSERT_FALSE(literal);
        EXPECT_EQ(literal.error().message(), "Astra Data API queries are limited to 65536 bytes");
        continue;
      }
      ASSERT_TRUE(columns) << kb << ": " << columns.error().message();
      EXPECT_EQ(columns->keyspace, "sales");
      EXPECT_EQ(columns->table, "orders");
      EXPECT_EQ(columns->filter, json::Value({{"region", {{"$eq", "EU"}}}}));
      ASSERT_FALSE(literal);
      EXPECT_TRUE(literal.error().message().starts_with("Astra Data API filters must be")) << kb;
    }
    // One clause is 19 bytes, so the text ends just above 61440 bytes and stays under the limit.
    // The repeated condition collapses into one filter entry.
    std::string many = "SELECT * FROM orders WHERE a = $P{Region}";
    while (many.size() < 60 * 1024) many += " AND a = $P{Region}";
    auto ands = parseAstraQuery(many, "ks", params);
    ASSERT_TRUE(ands) << ands.error().message();
    EXPECT_EQ(ands->filter, json::Value({{"a", {{"$eq", "EU"}}}}));
  });
}

TEST(AstraQueryReading, MutatedQueriesGiveATableOrAMessage) {
  hostile::Mutator m({"SELECT a, \"b\"\"c\" FROM \"ks\".t WHERE id IN ($P{Ids}) AND x = $P{X} LIMIT 5 ALLOW FILTERING;",
                      "select * from orders -- note\n where region = $P{Region} /* c */ order by id"},
                     " (),.;\"'$P{}=-/*\nANDIN1xs");
  const ParamValues params = {{"Ids", "1,2"}, {"X", "y"}, {"Region", "EU"}};
  // Prefixes, since some messages go on with the offending text. The size message is left out, so
  // a mutant that gave it would fail.
  const char* known[] = {"query is empty", "Astra Data API queries must be", "Astra Data API queries cannot be",
                         "invalid table reference: ", "Astra Data API filters must be"};
  for (int i = 0; i < 4000; ++i) {
    auto q = parseAstraQuery(m.Next(), "ks", params);
    if (q) {
      EXPECT_FALSE(q->table.empty()) << "seed " << m.seed();
      continue;
    }
    bool ok = false;
    for (const char* k : known) ok = ok || q.error().message().starts_with(k);
    EXPECT_TRUE(ok) << "seed " << m.seed() << ": " << q.error().message();
  }
}

}  // namespace
}  // namespace orvane::provider::cassandra
