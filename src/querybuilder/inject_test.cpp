/*
 * Checks the exact text that the injection functions return, line breaks and quoting included, and
 * the filter that binding a parameter adds to or updates in a visual query. The larger tests are
 * tables of input and expected output run through one loop, with a failure turned into text so
 * that it fits the same column as a result. SQLQuery supplies the common starting query, and
 * single tests change its mode, tables or filters to reach the other paths.
 */
#include "querybuilder/inject.h"

#include <gtest/gtest.h>

#include "base/uuid.h"

namespace orvane::querybuilder {
namespace {

using model::FilterClause;
using model::QueryDefinition;
using model::QueryTable;

// Holds no quoted name, so the expected text of a condition is the same for each dialect.
constexpr std::string_view kPred = "x = $P{p}";

// The text, or "error: " and the message.
std::string Got(const Result<std::string>& r) {
  return r ? *r : "error: " + r.error().message();
}

// Runs without a dialect, under the generic rules. The comparison is byte for byte, so text that
// is not touched must keep its case and spacing, such as the lower-case where or the two spaces in
// "ORDER  BY".
TEST(InjectParamPredicateIntoSQL, Placement) {
  struct Case {
    std::string sql;
    std::string out;
  } cases[] = {
      {"SELECT * FROM t", "SELECT * FROM t\nWHERE x = $P{p}"},
      {"SELECT * FROM t ORDER BY a", "SELECT * FROM t\nWHERE x = $P{p}\nORDER BY a"},
      // The existing condition is parenthesised.
      {"SELECT * FROM t where a = 1 GROUP BY b",
       "SELECT * FROM t where (a = 1)\nAND x = $P{p}\nGROUP BY b"},
      {"SELECT * FROM t WHERE a = 1  \n", "SELECT * FROM t WHERE (a = 1)\nAND x = $P{p}"},
      {"SELECT * FROM t WHERE a = 1 OR b = 2",
       "SELECT * FROM t WHERE (a = 1 OR b = 2)\nAND x = $P{p}"},
      // Trailing semicolons go first.
      {"SELECT * FROM t;", "SELECT * FROM t\nWHERE x = $P{p}"},
      {"SELECT * FROM t WHERE a = 1; -- done\n", "SELECT * FROM t WHERE (a = 1)\nAND x = $P{p}"},
      // Subqueries, literals and comments are not the statement's own clauses.
      {"SELECT * FROM (SELECT * FROM u WHERE b = 2 ORDER BY b) s",
       "SELECT * FROM (SELECT * FROM u WHERE b = 2 ORDER BY b) s\nWHERE x = $P{p}"},
      {"SELECT 'WHERE', \"ORDER BY\" FROM t /* WHERE */ -- LIMIT\nLIMIT 5",
       "SELECT 'WHERE', \"ORDER BY\" FROM t /* WHERE */ -- LIMIT\nWHERE x = $P{p}\nLIMIT 5"},
      {"SELECT * FROM t WHERE a IN (SELECT a FROM u ORDER BY a LIMIT 1) ORDER BY a",
       "SELECT * FROM t WHERE (a IN (SELECT a FROM u ORDER BY a LIMIT 1))\nAND x = $P{p}\n"
       "ORDER BY a"},
      {"SELECT rank() OVER (ORDER BY a) FROM t",
       "SELECT rank() OVER (ORDER BY a) FROM t\nWHERE x = $P{p}"},
      // A condition ending in a line comment gets its closing parenthesis on the next line.
      {"SELECT * FROM t WHERE a = 1 -- note\nORDER BY a",
       "SELECT * FROM t WHERE (a = 1 -- note\n)\nAND x = $P{p}\nORDER BY a"},
      {"SELECT * FROM t WHERE ORDER BY a", "SELECT * FROM t WHERE x = $P{p}\nORDER BY a"},
      // Keyword words apart by any white space or comment; words that only contain one are not.
      {"SELECT * FROM t ORDER  BY a", "SELECT * FROM t\nWHERE x = $P{p}\nORDER  BY a"},
      {"SELECT * FROM t ORDER\tBY a", "SELECT * FROM t\nWHERE x = $P{p}\nORDER\tBY a"},
      {"SELECT * FROM t GROUP\n/* g */ BY a",
       "SELECT * FROM t\nWHERE x = $P{p}\nGROUP\n/* g */ BY a"},
      {"SELECT my_limit, offsets FROM t", "SELECT my_limit, offsets FROM t\nWHERE x = $P{p}"},
      {"SELECT * FROM t\nLIMIT 3", "SELECT * FROM t\nWHERE x = $P{p}\nLIMIT 3"},
      {"SELECT a AS offset, t.limit FROM t", "SELECT a AS offset, t.limit FROM t\nWHERE x = $P{p}"},
      {"SELECT a offset FROM t", "SELECT a offset FROM t\nWHERE x = $P{p}"},
      // Locking clauses of every engine.
      {"SELECT * FROM t FOR NO KEY UPDATE", "SELECT * FROM t\nWHERE x = $P{p}\nFOR NO KEY UPDATE"},
      {"SELECT * FROM t LOCK IN SHARE MODE",
       "SELECT * FROM t\nWHERE x = $P{p}\nLOCK IN SHARE MODE"},
      // Every branch of a compound statement is filtered.
      {"SELECT a FROM t UNION SELECT a FROM u",
       "SELECT a FROM t\nWHERE x = $P{p}\nUNION SELECT a FROM u\nWHERE x = $P{p}"},
      {"SELECT a FROM t WHERE b = 1 UNION ALL SELECT a FROM u ORDER BY a",
       "SELECT a FROM t WHERE (b = 1)\nAND x = $P{p}\nUNION ALL SELECT a FROM u\nWHERE x = $P{p}\n"
       "ORDER BY a"},
      {"SELECT a FROM t INTERSECT SELECT a FROM u EXCEPT SELECT a FROM v",
       "SELECT a FROM t\nWHERE x = $P{p}\nINTERSECT SELECT a FROM u\nWHERE x = $P{p}\n"
       "EXCEPT SELECT a FROM v\nWHERE x = $P{p}"},
      {"(SELECT a FROM t LIMIT 1) UNION (SELECT a FROM u)",
       "(SELECT a FROM t\nWHERE x = $P{p}\nLIMIT 1)\nUNION (SELECT a FROM u\nWHERE x = $P{p})"},
      {"SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) s",
       "SELECT * FROM (SELECT a FROM t UNION SELECT a FROM u) s\nWHERE x = $P{p}"},
  };
  for (const auto& c : cases) {
    // The input is printed on failure because the cases share this one line.
    EXPECT_EQ(Got(InjectParamPredicateIntoSQL(c.sql, kPred, nullptr)), c.out) << c.sql;
  }
  // With a blank predicate only the white space at the end goes; the semicolon stays, because the
  // function returns before removing it.
  EXPECT_EQ(Got(InjectParamPredicateIntoSQL("SELECT 1;  \n", "  ", nullptr)), "SELECT 1;");
  // Blank SQL gives an empty result, not an error and not a lone WHERE.
  EXPECT_EQ(Got(InjectParamPredicateIntoSQL("  ", kPred, nullptr)), "");
}

// Comments and literals by each dialect's own rules, and SQL that cannot take a filter.
TEST(InjectParamPredicateIntoSQL, DialectsAndRefusals) {
  // The dialects differ in what hides a keyword: for mysql # starts a comment and a backslash
  // escapes a quote, for pg comments nest and E'' literals take backslashes. oracle is here for
  // MINUS as a set operator.
  const auto* mysql = &sqldialect::ForProvider("mysql");
  const auto* pg = &sqldialect::ForProvider("postgis");
  const auto* oracle = &sqldialect::ForProvider("oracle");
  const std::string kOpen =
      "error: cannot add the filter: the SQL has an unclosed comment, literal or quoted name";
  struct Case {
    const sqldialect::Dialect* dialect;
    std::string sql;
    std::string out;
  } cases[] = {
      {mysql, "SELECT * FROM t # ORDER BY a\n", "SELECT * FROM t # ORDER BY a\nWHERE x = $P{p}"},
      {mysql, "SELECT 'it\\'s ORDER BY' FROM t ORDER BY a",
       "SELECT 'it\\'s ORDER BY' FROM t\nWHERE x = $P{p}\nORDER BY a"},
      {pg, "SELECT E'it\\'s ORDER BY' FROM t ORDER BY a",
       "SELECT E'it\\'s ORDER BY' FROM t\nWHERE x = $P{p}\nORDER BY a"},
      {pg, "SELECT * FROM t /* a /* ORDER BY */ WHERE */ ORDER BY a",
       "SELECT * FROM t /* a /* ORDER BY */ WHERE */\nWHERE x = $P{p}\nORDER BY a"},
      {oracle, "SELECT a FROM t MINUS SELECT a FROM u",
       "SELECT a FROM t\nWHERE x = $P{p}\nMINUS SELECT a FROM u\nWHERE x = $P{p}"},
      {nullptr, "SELECT * FROM t /* open", kOpen},
      {nullptr, "SELECT * FROM t WHERE a = 'open", kOpen},
      {mysql, "SELECT * FROM t WHERE a = 'it\\'s", kOpen},
      {pg, "SELECT * FROM t /* a /* b */", kOpen},
      {nullptr, "SELECT 1; DELETE FROM t", "error: cannot add the filter to several statements"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Got(InjectParamPredicateIntoSQL(c.sql, kPred, c.dialect)), c.out) << c.sql;
  }
}

TEST(FindSQLKeyword, Boundaries) {
  // A comma is enough to separate words: LIMIT follows it directly, at byte 9.
  EXPECT_EQ(findSQLKeyword("SELECT a,LIMIT 1", "LIMIT", 0), 9);
  // A closing parenthesis without a partner must not push the next word off the top level, and a
  // negative start means the beginning.
  EXPECT_EQ(findSQLKeyword("x)limit(", "LIMIT", -4), 2);
  // The start lies inside the first WHERE, which is therefore passed over. The keyword is given in
  // lower case and still matches.
  EXPECT_EQ(findSQLKeyword("WHERE a WHERE", "where", 1), 8);
  EXPECT_EQ(findSQLKeyword("nowhere", "WHERE", 0), -1);
  // The result is the position of the first word, whatever separates the two.
  EXPECT_EQ(findSQLKeyword("a ORDER\n\tBY b", "ORDER BY", 0), 2);
  // With no tail clause the result is the text's length, 8, and not -1.
  EXPECT_EQ(findSQLTailClause("SELECT 1", 0), 8);
  // The earliest clause counts: FOR UPDATE at byte 9, before LIMIT.
  EXPECT_EQ(findSQLTailClause("SELECT 1 FOR UPDATE LIMIT 1", 0), 9);
}

// A "sql" mode query with one table: id t1, name orders, alias o. The alias explains why a single
// SELECT expects `o`.`region` even where its FROM does not mention o.
QueryDefinition SQLQuery(std::string sql) {
  QueryDefinition d;
  d.mode = "sql";
  d.manualSql = std::move(sql);
  d.tables = {QueryTable{"t1", "public", "orders", "o", "", "", ""}};
  return d;
}

// Covers when a condition is added, when the definition comes back as it was, and when the call
// fails. Unchanged cases keep the blank at the end of the SQL, while an insertion works on trimmed
// text, so the spaces show which path was taken.
TEST(InjectParamFilter, WhenToInsert) {
  const auto* mysql = &sqldialect::ForProvider("mysql");
  // The last member is the expected SQL, or the error text for a refusal. A reference written ":r"
  // does not count as the parameter, so that case still gets its condition. In the combined
  // queries the qualifier is the alias a, b or x, or archive.orders as written; old_orders is a
  // single other source and takes the bare column, while "a, b" offers two and is refused.
  struct Case {
    QueryDefinition definition;
    std::string tableID;
    std::string column;
    std::string name;
    bool multi;
    std::string manualSql;
  } cases[] = {
      {SQLQuery(" SELECT * FROM orders o "), "", " region ", " r ", false,
       "SELECT * FROM orders o\nWHERE `o`.`region` = $P{r}"},
      {SQLQuery("SELECT * FROM orders o"), "t1", "region", "r", true,
       "SELECT * FROM orders o\nWHERE $X{IN, `o`.`region`, r}"},
      {SQLQuery("SELECT * FROM orders o WHERE a = :r"), "", "region", "r", false,
       "SELECT * FROM orders o WHERE (a = :r)\nAND `o`.`region` = $P{r}"},
      {SQLQuery("SELECT * FROM o WHERE a = $P{r} "), "", "region", "r", false,
       "SELECT * FROM o WHERE a = $P{r} "},
      {SQLQuery("SELECT * FROM o WHERE $X{IN, a, r}"), "", "region", "r", false,
       "SELECT * FROM o WHERE $X{IN, a, r}"},
      {SQLQuery("SELECT 1 "), "", " ", "r", false, "SELECT 1 "},
      // Names that cannot be written fail instead of adding nothing.
      {SQLQuery("SELECT 1 "), "", "region", "bad name", false,
       "error: invalid parameter name \"bad name\""},
      {SQLQuery("SELECT 1 "), "", "re}gion", "r", true,
       "error: column \"`o`.`re}gion`\" cannot be used in a collection clause"},
      {SQLQuery("SELECT 1 "), "", "na,me", "r", true,
       "error: column \"`o`.`na,me`\" cannot be used in a collection clause"},
      {SQLQuery("SELECT 1 "), "", "region", "p} OR 1=1", false,
       "error: invalid parameter name \"p} OR 1=1\""},
      {SQLQuery("SELECT 1 "), "", "$P!{x}", "r", false,
       "error: report parameter expression not allowed in name \"$P!{x}\""},
      // Each SELECT of a combined query qualifies by its own name for the table.
      {SQLQuery("SELECT id FROM orders a UNION ALL SELECT id FROM Orders AS b "
                "UNION SELECT id FROM archive.orders ORDER BY 1"),
       "", "region", "r", false,
       "SELECT id FROM orders a\nWHERE a.`region` = $P{r}\nUNION ALL SELECT id FROM Orders AS b\n"
       "WHERE b.`region` = $P{r}\nUNION SELECT id FROM archive.orders\n"
       "WHERE archive.orders.`region` = $P{r}\nORDER BY 1"},
      {SQLQuery("SELECT id FROM orders x JOIN c ON c.id = x.c WHERE x.k = 1 UNION "
                "SELECT id FROM old_orders"),
       "", "region", "r", true,
       "SELECT id FROM orders x JOIN c ON c.id = x.c WHERE (x.k = 1)\n"
       "AND $X{IN, x.`region`, r}\nUNION SELECT id FROM old_orders\nWHERE $X{IN, `region`, r}"},
      {SQLQuery("SELECT id FROM orders o UNION SELECT id FROM a, b"), "", "region", "r", false,
       "error: cannot add the filter on region: a part of the combined query does not read "
       "orders; add the condition to that part by hand"},
      {SQLQuery("SELECT 1 /* open"), "", "region", "r", false,
       "error: cannot add the filter: the SQL has an unclosed comment, literal or quoted name"},
  };
  for (const auto& c : cases) {
    auto out = InjectParamFilter(c.tableID, c.column, c.name, c.multi, mysql, c.definition);
    // Failures go into the same comparison as results, so a case cannot pass by failing with
    // another message.
    EXPECT_EQ(out ? out->manualSql : "error: " + out.error().message(), c.manualSql)
        << c.definition.manualSql;
  }

  // Outside "sql" mode the manual SQL is left alone, even though column and name are valid.
  QueryDefinition visual = SQLQuery("SELECT 1");
  visual.mode = "visual";
  EXPECT_EQ(InjectParamFilter("", "region", "r", false, nullptr, visual)->manualSql, "SELECT 1");

  // Without tables there is nothing to qualify by, so the column stands alone, in the double
  // quotes used when no dialect is given.
  QueryDefinition noTables = SQLQuery("SELECT 1");
  noTables.tables.clear();
  EXPECT_EQ(InjectParamFilter("", "region", "r", false, nullptr, noTables)->manualSql,
            "SELECT 1\nWHERE \"region\" = $P{r}");
}

TEST(EnsureParamFilter, AddsOrUpdates) {
  QueryDefinition d = SQLQuery("");
  // A second table makes the empty identifier below a real choice: it must pick the first one, t1.
  d.tables.push_back(QueryTable{"t2", "public", "u", "", "", "", ""});

  // The padded column and name must be stored trimmed, and multi selects the IN operator.
  auto added = EnsureParamFilter("", " region ", " r ", true, d);
  ASSERT_EQ(added.filters.size(), 1u);
  const FilterClause& f = added.filters[0];
  EXPECT_TRUE(uuid::Valid(f.id));
  EXPECT_EQ(f.logic, "AND");
  EXPECT_EQ(f.tableId, "t1");
  EXPECT_EQ(f.column, "region");
  EXPECT_EQ(f.operator_, "IN");
  EXPECT_EQ(f.value, ":r");
  EXPECT_TRUE(f.isParam);
  EXPECT_EQ(f.paramName, "r");

  // The two filters differ in the parameter name and value2, so the update has to find the second
  // by its name and leave the first alone.
  FilterClause other;
  other.id = "keep";
  other.logic = "OR";
  other.column = "a";
  FilterClause named = other;
  // isParam is not set here; a matching name is enough, and the update must set the flag.
  named.paramName = "r";
  named.value2 = "v2";
  d.filters = {other, named};
  // Table, column and operator change together, while id, logic and value2 must survive, since
  // they are not part of the binding.
  auto updated = EnsureParamFilter("t2", "city", "r", false, d);
  ASSERT_EQ(updated.filters.size(), 2u);
  const FilterClause& u = updated.filters[1];
  EXPECT_EQ(u.id, "keep");
  EXPECT_EQ(u.logic, "OR");
  EXPECT_EQ(u.value2, "v2");
  EXPECT_EQ(u.tableId, "t2");
  EXPECT_EQ(u.column, "city");
  EXPECT_EQ(u.operator_, "=");
  EXPECT_EQ(u.value, ":r");
  EXPECT_TRUE(u.isParam);

  // A blank column, a blank name and "r-1", which is no parameter name, each leave the two filters
  // as they are.
  for (auto [column, name] : {std::pair{"", "r"}, {"c", " "}, {"c", "r-1"}}) {
    EXPECT_EQ(EnsureParamFilter("", column, name, false, d).filters.size(), 2u);
  }
  // Without tables there is nothing to bind to, so no filter appears.
  QueryDefinition empty;
  EXPECT_TRUE(EnsureParamFilter("", "c", "r", false, empty).filters.empty());
}

TEST(RefreshSQLDialect, Modes) {
  QueryDefinition d = SQLQuery("SELECT 1");
  // A marker: whether "old" is still there afterwards tells if the SQL was regenerated.
  d.generatedSql = "old";
  FilterClause f;
  // An IN filter bound to a parameter of single selection, so normalising has something to change.
  f.tableId = "t1";
  f.column = "c";
  f.operator_ = "IN";
  f.isParam = true;
  f.paramName = "p";
  d.filters = {f};
  model::Parameter single;
  single.name = "p";
  single.selection = "single";

  // In "sql" mode neither the generated SQL nor the filters change, so the operator remains IN.
  auto sqlMode = RefreshSQLDialect(d, {single}, nullptr);
  ASSERT_TRUE(sqlMode.status.has_value());
  EXPECT_EQ(sqlMode.definition.generatedSql, "old");
  EXPECT_EQ(sqlMode.definition.filters[0].operator_, "IN");

  // The mode is compared exactly, so the upper-case spelling takes the path of a visual query.
  d.mode = "SQL";
  auto generated = RefreshSQLDialect(d, {single}, nullptr);
  ASSERT_TRUE(generated.status.has_value());
  // The operator is now "=", because the parameter holds a single value; that shows the filters
  // were normalised before the SQL was generated.
  EXPECT_EQ(generated.definition.generatedSql,
            "SELECT *\nFROM \"public\".\"orders\" \"o\"\nWHERE \"o\".\"c\" = $P{p}");

  // An operator the generator refuses. d itself still holds "old", since the earlier calls
  // returned copies, so the failed result must hold it too.
  d.filters[0].operator_ = "; DROP";
  auto failed = RefreshSQLDialect(d, {single}, nullptr);
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().message(), "unsupported filter operator \"; DROP\"");
  EXPECT_EQ(failed.definition.generatedSql, "old");

  // Without tables the generated SQL is empty. Had generation failed, "old" would have been kept,
  // so this also shows that the bad operator still in the filter is not reported here.
  d.tables.clear();
  EXPECT_EQ(RefreshSQLDialect(d, {}, nullptr).definition.generatedSql, "");
}

TEST(SQLContainsParam, References) {
  EXPECT_TRUE(SQLContainsParam("a = $P{p}", " p "));
  // A collection clause counts whatever its operator, here NOTIN.
  EXPECT_TRUE(SQLContainsParam("$X{NOTIN, t.c, p}", "p"));
  // The colon form is not a reference in the report's syntax.
  EXPECT_FALSE(SQLContainsParam("a = :p", "p"));
  // Names must match whole, so pp does not stand for p.
  EXPECT_FALSE(SQLContainsParam("a = $P{pp}", "p"));
  EXPECT_FALSE(SQLContainsParam(" ", "p"));
  EXPECT_FALSE(SQLContainsParam("a = $P{p}", " "));
}

TEST(ParamFilterPredicate, Forms) {
  auto got = [](const Result<std::string>& r) { return r ? *r : "error: " + r.error().message(); };
  // The column is trimmed but not quoted again; the caller passes it ready for the SQL.
  EXPECT_EQ(got(ParamFilterPredicate(" \"t\".\"c\" ", " p ", false)), "\"t\".\"c\" = $P{p}");
  EXPECT_EQ(got(ParamFilterPredicate("t.c", "p", true)), "$X{IN, t.c, p}");
  // A brace in the name would end the expression early, so the name is refused.
  EXPECT_EQ(got(ParamFilterPredicate("t.c", "p}", false)), "error: invalid parameter name \"p}\"");
  // Commas separate the parts of the collection clause, so a column that contains one cannot be
  // written into it.
  EXPECT_EQ(got(ParamFilterPredicate("f(a, b)", "p", true)),
            "error: column \"f(a, b)\" cannot be used in a collection clause");
}

}  // namespace
}  // namespace orvane::querybuilder
