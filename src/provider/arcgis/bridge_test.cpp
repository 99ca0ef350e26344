/*
 * Checks the ArcGIS SQL rewriting through its public functions, mostly with tables of inputs and
 * expected outputs run in a loop. The cases fix how a SELECT is split or refused, how parameter
 * values enter a WHERE text, how an ORDER BY list is reduced and when a value goes without quotes.
 * The WHERE cases share one set of parameter values.
 */
#include "provider/arcgis/bridge.h"

#include <gtest/gtest.h>

namespace orvane::provider::arcgis {
namespace {

TEST(ParseGeneratedSQL, GeneratedForms) {
  auto p = ParseGeneratedSQL(
      R"(SELECT "a", "b" FROM "layers"."Parcels" WHERE "a" = 'x' ORDER BY "b" DESC;)");
  // A failure has to end the test here, since the lines below read the parsed value.
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->fields, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p->schema, "layers");
  EXPECT_EQ(p->table, "Parcels");
  EXPECT_EQ(p->where, R"("a" = 'x')");
  EXPECT_EQ(p->orderBy, R"("b" DESC)");

  // The ROUND case expects the source column pop, not its alias pp, and a.b.c keeps only its first
  // two parts. An empty field list is what * gives.
  struct Case {
    const char* sql;
    std::vector<std::string> fields;
    const char* schema;
    const char* table;
    const char* alias;
    const char* where;
  } cases[] = {
      {"SELECT * FROM Parcels", {}, "layers", "Parcels", "", ""},
      {"select x from s.t AS p", {"x"}, "s", "t", "p", ""},
      {"SELECT x FROM a.b.c", {"x"}, "a", "b", "", ""},
      {R"(SELECT ROUND(p.pop, 2) AS pp, "a,b" FROM t)", {"pop", "a,b"}, "layers", "t", "", ""},
      // Clause words inside literals are text, not clauses.
      {"SELECT * FROM t WHERE note = 'see ORDER BY x' ORDER BY y", {}, "layers", "t", "",
       "note = 'see ORDER BY x'"},
      {"SELECT * FROM t WHERE n = 'O''Brien WHERE'", {}, "layers", "t", "", "n = 'O''Brien WHERE'"},
  };
  for (const auto& c : cases) {
    auto r = ParseGeneratedSQL(c.sql);
    ASSERT_TRUE(r) << c.sql << ": " << r.error().message();
    EXPECT_EQ(r->fields, c.fields) << c.sql;
    EXPECT_EQ(r->schema, c.schema) << c.sql;
    EXPECT_EQ(r->table, c.table) << c.sql;
    EXPECT_EQ(r->alias, c.alias) << c.sql;
    EXPECT_EQ(r->where, c.where) << c.sql;
  }
}

TEST(ParseGeneratedSQL, Refusals) {
  const std::string join = "ArcGIS Feature Server queries do not support JOINs; use a single layer";
  // A lone semicolon is not empty SQL, because emptiness is tested before the semicolon is cut.
  // The cases with line breaks and tabs show that keywords need not be set apart by plain spaces.
  struct Case {
    const char* sql;
    std::string want;
  } cases[] = {
      {"  ; ", "unsupported ArcGIS query SQL (expected single-table SELECT)"},
      {"", "empty SQL"},
      {"DELETE FROM t", "unsupported ArcGIS query SQL (expected single-table SELECT)"},
      {"SELECT * FROM a JOIN b ON a.id = b.id", join},
      {"SELECT * FROM a\nJOIN b ON a.id = b.id", join},
      {"SELECT * FROM a\tinner\njoin b USING (id)", join},
      {"SELECT name FROM t\nGROUP BY name", "ArcGIS Feature Server queries do not support GROUP BY"},
      {"SELECT SUM(pop) FROM t", "ArcGIS Feature Server queries do not support aggregate functions"},
      {"SELECT COUNT(*) AS n FROM t", "ArcGIS Feature Server queries do not support aggregate functions"},
      {"SELECT * FROM ", "unsupported ArcGIS query SQL (expected single-table SELECT)"},
      {"SELECT * FROM 42", "could not parse FROM table"},
  };
  for (const auto& c : cases) {
    auto r = ParseGeneratedSQL(c.sql);
    ASSERT_FALSE(r) << c.sql;
    EXPECT_EQ(r.error().message(), c.want) << c.sql;
  }
  // Words inside literals and quoted names are not clauses.
  EXPECT_TRUE(ParseGeneratedSQL(R"(SELECT "sum" FROM "JOIN" WHERE n = 'GROUP BY x')"));
}

TEST(RewriteWhereForArcGIS, ValuesStayLiterals) {
  // none is an empty array, as opposed to a name that is absent, and csv has an empty piece in the
  // middle. nan, inf, hex and big are texts that strtod would read as a number or as infinity, yet
  // they have to come out quoted.
  ParamValues v = {
      {"names", json::Value::array({"A", "O'B"})},
      {"none", json::Value::array()},
      {"n", 42},
      {"ntext", "42"},
      {"street", "Main St"},
      {"million", 1e6},
      {"csv", "a, b,,c"},
      {"q", " OR 1=1 OR "},
      {"nan", "nan"},
      {"inf", "inf"},
      {"hex", "0x1p3"},
      {"big", "1e999"},
  };
  // The value q loses its outer blanks in quoting but stays one literal. The double 1e6 is written
  // as 1e+06, which still counts as a plain decimal and goes bare.
  struct Case {
    const char* where;
    const char* want;
  } cases[] = {
      {"", "1=1"},
      {"$X{IN, c, names}", "c IN ('A', 'O''B')"},
      // An empty or absent list holds for every row, as on every other source.
      {"$X{IN, c, none} AND $X{IN, c, absent}", "1=1 AND 1=1"},
      {"$X{NOTIN, c, absent}", "1=1"},
      {"$X{NOTIN, c, none}", "1=1"},
      {"$X{NOTIN, c, names}", "c NOT IN ('A', 'O''B')"},
      {"$X{IN, c, csv}", "c IN ('a', 'b', 'c')"},
      {"c = $P{names}", "c IN ('A', 'O''B')"},
      {"a = $P{n} AND b = $P{ntext}", "a = 42 AND b = 42"},
      {"s = $P{street} AND m = $P{missing}", "s = 'Main St' AND m = NULL"},
      {"x = $P{million}", "x = 1e+06"},
      {"x = :street", "x = 'Main St'"},
      {"a = $P{nan} OR b = $P{inf} OR c = $P{hex} OR d = $P{big}",
       "a = 'nan' OR b = 'inf' OR c = '0x1p3' OR d = '1e999'"},
      // A marker inside a literal or quoted name stays as written: the value adds no condition.
      {"name LIKE '%$P{q}%'", "name LIKE '%$P{q}%'"},
      {"\"$P{q}\" = 1 AND t = '12:30'", "\"$P{q}\" = 1 AND t = '12:30'"},
      {"name = $P{q}", "name = 'OR 1=1 OR'"},
      {"name ILIKE 'x%' AND t.kind ilike 'y'", "UPPER(name) LIKE UPPER('x%') AND UPPER(kind) LIKE UPPER('y')"},
      {"name ILIKE 'O''Brien%'", "UPPER(name) LIKE UPPER('O''Brien%')"},
      {"note = 'a ILIKE b'", "note = 'a ILIKE b'"},
      {"t.\"Name\" = 'x' AND p.pop > 3.14", "\"Name\" = 'x' AND pop > 3.14"},
      {"s.t.c = 'J.Smith'", "t.c = 'J.Smith'"},
  };
  for (const auto& c : cases) EXPECT_EQ(RewriteWhereForArcGIS(c.where, &v), c.want) << c.where;
  // With no values at all, a marker still has to turn into valid SQL.
  EXPECT_EQ(RewriteWhereForArcGIS("a = $P{n}", nullptr), "a = NULL");
}

TEST(RewriteOrderBy, Forms) {
  // Names lose both qualifier and quotes here, whereas a rewritten WHERE keeps the quotes. ASC is
  // left out.
  EXPECT_EQ(RewriteOrderBy(R"("Name" DESC, t.pop ASC)"), "Name DESC, pop");
  EXPECT_EQ(RewriteOrderBy("  "), "");
  // COUNT(*) holds no column name, so the whole entry goes, without leaving a stray comma.
  EXPECT_EQ(RewriteOrderBy("COUNT(*), a"), "a");
}

TEST(QuoteSQLLiteral, OnlyFinitePlainDecimalsGoBare) {
  // These come back character for character: 7. keeps its dot and 1e+06 its exponent.
  for (const char* bare : {"42", "-3.5", "1e+06", ".5", "7."}) EXPECT_EQ(QuoteSQLLiteral(bare), bare);
  EXPECT_EQ(QuoteSQLLiteral(" Null "), "NULL");
  EXPECT_EQ(QuoteSQLLiteral("  "), "''");
  // strtod would accept this word, so the case shows that the decimal pattern decides first.
  EXPECT_EQ(QuoteSQLLiteral("Infinity"), "'Infinity'");
  EXPECT_EQ(QuoteSQLLiteral("it's"), "'it''s'");
}

}  // namespace
}  // namespace orvane::provider::arcgis
