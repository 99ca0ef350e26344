/*
 * Checks the exact CQL text and the accept or refuse decisions on definitions built in memory, so
 * no database is needed. The first test covers quoting and the SELECT layout; the second runs one
 * definition through CompileManualCQL and CheckVisualCQL, changing it on the way, so its steps
 * depend on their order.
 */
#include "provider/cassandra/compile.h"

#include <gtest/gtest.h>

namespace orvane::provider::cassandra {
namespace {

TEST(CassandraCompile, QuotingAndSelect) {
  // The cases cover each reason to quote: upper case, a leading digit, an inner quote and a
  // reserved word.
  struct Case {
    std::string in, want;
  } idents[] = {{"Orders", "\"Orders\""}, {"_x9", "_x9"},        {"1col", "\"1col\""},
                {"a\"b", "\"a\"\"b\""}, {" ", ""},            {"select", "\"select\""},
                {"order_date", "order_date"}, {"Key", "\"Key\""}};
  for (const auto& c : idents) EXPECT_EQ(quoteIdent(c.in), c.want) << c.in;

  EXPECT_EQ(BuildSelectCQL(" sales ", "Orders", {"id", "order date", ""}),
            "SELECT id, \"order date\"\nFROM sales.\"Orders\"");
  EXPECT_EQ(BuildSelectCQL("", "t", {}), "SELECT *\nFROM t");
}

TEST(CassandraCompile, CompileManualCQL) {
  model::QueryDefinition visual;
  visual.mode = "visual";
  visual.tables = {{"t", "ks", "t", "", "", "", ""}};
  visual.select = {{"1", "t", "a", "", "", true}, {"2", "t", "b", "", "", false}};
  auto q = CompileManualCQL(visual);
  EXPECT_EQ(q.mode, "sql");
  EXPECT_EQ(q.manualSql, "SELECT a\nFROM ks.t");
  EXPECT_EQ(q.generatedSql, q.manualSql);

  // From here on the shared definition has no selected columns, and the copies below inherit that.
  visual.select.clear();
  EXPECT_EQ(CompileManualCQL(visual).manualSql, "SELECT *\nFROM ks.t");

  model::QueryDefinition manual;
  manual.manualSql = "SELECT * FROM ks.x";
  manual.tables = visual.tables;
  // Manual text wins although a table is present.
  EXPECT_EQ(CompileManualCQL(manual).generatedSql, "SELECT * FROM ks.x");
  EXPECT_EQ(CompileManualCQL(manual).manualSql, "SELECT * FROM ks.x");

  EXPECT_TRUE(CheckVisualCQL(visual));
  // Each copy departs from the accepted definition in one respect. A default element is enough,
  // since only the presence of entries is tested.
  model::QueryDefinition joined = visual, filtered = visual, grouped = visual, twoTables = visual;
  joined.joins.resize(1);
  filtered.filters.resize(1);
  grouped.groupBy.resize(1);
  twoTables.tables.push_back({"u", "ks", "u", "", "", "", ""});
  for (const auto& q : {joined, filtered, grouped, twoTables}) {
    auto st = CheckVisualCQL(q);
    EXPECT_FALSE(st);
    if (!st) {
      EXPECT_TRUE(st.error().message().starts_with("a Cassandra visual query can only select"));
    }
  }
  filtered.manualSql = "SELECT * FROM ks.t WHERE a = 1";  // the written text is the query
  EXPECT_TRUE(CheckVisualCQL(filtered));

  model::QueryDefinition empty;
  auto e = CompileManualCQL(empty);
  EXPECT_EQ(e.mode, "sql");
  EXPECT_EQ(e.manualSql, "");
  EXPECT_EQ(e.generatedSql, "");
}

}  // namespace
}  // namespace orvane::provider::cassandra
