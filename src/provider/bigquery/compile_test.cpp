#include "provider/bigquery/compile.h"

#include <gtest/gtest.h>

namespace orvane::provider::bigquery {
namespace {

TEST(BigQueryCompile, QuotingAndSelect) {
  struct Case {
    std::string in, want;
  } idents[] = {
      {"_x1", "_x1"},          {"1x", "`1x`"},       {"Größe", "`Größe`"},
      {"a.b c", "a.`b c`"},    {"we`ird", "`we\\`ird`"}, {"  ", ""},
  };
  for (const auto& c : idents) EXPECT_EQ(quoteIdent(c.in), c.want) << c.in;

  EXPECT_EQ(quoteTableRef(" ", "", " "), "`table`");
  EXPECT_EQ(quoteTableRef("", "", "orders"), "`orders`");
  EXPECT_EQ(quoteTableRef("p", " sales ", "orders"), "`p.sales.orders`");
  // A backtick in a name cannot close the quoted path.
  EXPECT_EQ(quoteTableRef("", "s", "t` WHERE 1=1 --"), "`s.t\\` WHERE 1=1 --`");
  EXPECT_EQ(quoteTableRef("", "s\\", "t\\` OR 1=1 --"), "`s\\\\.t\\\\\\` OR 1=1 --`");
  EXPECT_EQ(quoteIdent("a\\`b"), "`a\\\\\\`b`");

  EXPECT_EQ(BuildSelectSQL("", "s", "t", {" id ", "", "*", "total amount"}),
            "SELECT id, *, `total amount`\nFROM `s.t`");
  EXPECT_EQ(BuildSelectSQL("", "s", "t", {" "}), "SELECT *\nFROM `s.t`");
}

TEST(BigQueryCompile, CompileManualSQL) {
  model::QueryDefinition visual;
  visual.mode = "visual";
  visual.tables = {{"t1", "sales", "orders", "", "", "", ""}, {"t2", "x", "other", "", "", "", ""}};
  visual.select = {{"1", "t1", "id", "", "", true},
                   {"2", "t2", "total amount", "Total", "SUM", true},
                   {"3", "t1", "x", "", "", false}};
  auto q = CompileManualSQL(visual);
  EXPECT_EQ(q.mode, "sql");
  EXPECT_EQ(q.manualSql, "SELECT id, `total amount`\nFROM `sales.orders`");
  EXPECT_EQ(q.generatedSql, q.manualSql);
  EXPECT_EQ(q.tables.size(), 2u);

  struct Case {
    std::string manual;
    bool tables;
  } kept[] = {{"SELECT 1 ", true}, {"  ", false}, {"", false}};
  for (const auto& c : kept) {
    model::QueryDefinition in;
    in.manualSql = c.manual;
    if (c.tables) in.tables = visual.tables;
    auto out = CompileManualSQL(in);
    EXPECT_EQ(out.mode, "sql");
    EXPECT_EQ(out.manualSql, c.manual);
    EXPECT_EQ(out.generatedSql, c.manual);
  }
}

}  // namespace
}  // namespace orvane::provider::bigquery
