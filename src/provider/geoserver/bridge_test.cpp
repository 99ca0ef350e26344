/*
 * Pins the translation of report SQL into WFS query parts by comparing exact strings, with no
 * server involved. Whole queries go through TranslateQuery, filters go to TranslateWhere directly,
 * and refused SQL is checked by its full message. Rewording a message in the translator therefore
 * fails the table of refusals as surely as changing what it accepts.
 */
#include "provider/geoserver/bridge.h"

#include <gtest/gtest.h>

namespace orvane::provider::geoserver {
namespace {

TEST(TranslateQuery, GeneratedQueries) {
  ParamValues v = {{"min", 1000}};
  // The trailing semicolon is dropped, and the dotted topo.cities becomes topo:cities, the
  // prefixed form WFS uses.
  auto q = TranslateQuery("SELECT NAME, POP FROM topo.cities WHERE POP > $P{min} ORDER BY NAME DESC;", &v);
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(q->typeName, "topo:cities");
  EXPECT_EQ(q->fields, (std::vector<std::string>{"NAME", "POP"}));
  EXPECT_EQ(q->cql, "POP > 1000");
  // sortBy comes out already escaped, so the plus is an encoded space: NAME+D reaches the server
  // as "NAME D".
  EXPECT_EQ(q->sortBy, "NAME+D");

  // The schema "default" means a type without a workspace, so no prefix is written. The t.
  // qualifier is dropped although FROM declares no such alias.
  q = TranslateQuery(R"(SELECT * FROM "default"."roads" ORDER BY t."Road Name" DESC, id)", nullptr);
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(q->typeName, "roads");
  EXPECT_TRUE(q->fields.empty());
  EXPECT_EQ(q->cql, "");
  // The quotes stay around a name with a space, escaped as %22, and an item without a direction
  // gets an explicit A.
  EXPECT_EQ(q->sortBy, "%22Road+Name%22+D,id+A");
}

TEST(TranslateWhere, LiteralsAndRewrites) {
  // Text values that look like something else: "00123" must stay a string because of its leading
  // zeros, while "123" becomes a bare number. "NuLL" and "True" are read in any case; "nan", "inf"
  // and "0x1p3" are not numbers here.
  ParamValues v = {
      {"code", "00123"}, {"n", "123"},      {"who", "O'Brien"},  {"nul", "NuLL"},
      {"yes", "True"},   {"kinds", json::Value::array({"a", "b"})},
      {"none", json::Value::array()},       {"q", " OR 1=1 OR "}, {"colon", "x :y"},
      {"nan", "nan"},    {"inf", "inf"},    {"hex", "0x1p3"},    {"f", 2.5},
  };
  struct Case {
    const char* where;
    const char* want;
  } cases[] = {
      {"C = $P{code}", "C = '00123'"},
      {"C = $P{n} AND W = $P{who}", "C = 123 AND W = 'O''Brien'"},
      {"C = $P{nul} OR Y = $P{yes}", "C IS NULL OR Y = true"},
      {"KIND = $P{kinds}", "KIND IN ('a', 'b')"},
      // An empty or absent list holds for every row, as on every other source.
      {"KIND = $P{none}", "1=1"},
      {"$X{IN, KIND, none} AND $X{IN, KIND, absent}", "1=1 AND 1=1"},
      {"$X{NOTIN, KIND, none}", "1=1"},
      {"NOTE = $P{x}", "NOTE IS NULL"},
      {"NOTE <> $P{x}", "NOTE IS NOT NULL"},
      {"T = $P{colon}", "T = 'x :y'"},
      {"t.\"a b\" = 1 AND t.a != 2", "\"a b\" = 1 AND a <> 2"},
      {"NAME IN ('a')", "NAME IN ('a')"},
      {"A = $P{nan} OR B = $P{inf} OR C = $P{hex} OR D = $P{f}", "A = 'nan' OR B = 'inf' OR C = '0x1p3' OR D = 2.5"},
      // Literals are left as written: no qualifier or NULL rewrite reaches into them.
      {"N = 'a.b' AND M = 'x = NULL' AND K != 'y'", "N = 'a.b' AND M = 'x = NULL' AND K <> 'y'"},
      {"NAME = $P{q}", "NAME = ' OR 1=1 OR '"},
  };
  // A failure is folded into the compared string, so an unexpected refusal prints its message
  // beside the clause.
  for (const auto& c : cases) {
    auto got = TranslateWhere(c.where, &v);
    EXPECT_EQ(got ? *got : "error: " + got.error().message(), c.want) << c.where;
  }
}

// Each refusal is matched on its whole message, so a query refused for the wrong reason fails too.
// Parameters left inside a literal or an unknown $X clause share one message.
TEST(TranslateQuery, Refusals) {
  const std::string marker = "GeoServer query has a parameter clause that could not be translated";
  ParamValues v = {{"q", " OR 1=1 OR "}};
  struct Case {
    const char* sql;
    std::string want;
  } cases[] = {
      {" ; ", "GeoServer query is empty"},
      {"SELECT a FROM t LIMIT 10",
       "GeoServer WFS queries do not support LIMIT; the preview and report row cap is applied by the provider"},
      {"SELECT a FROM t JOIN u ON t.id = u.id", "GeoServer WFS queries do not support JOINs across feature types"},
      {"SELECT a FROM t GROUP BY a", "GeoServer WFS queries do not support GROUP BY"},
      {"DELETE FROM t", "unsupported GeoServer query SQL (expected a single-feature-type SELECT). GeoServer WFS does not accept arbitrary SQL"},
      {"SELECT a FROM a.b.c", "could not parse the GeoServer feature type in FROM"},
      {"SELECT upper(a) FROM t", "GeoServer WFS queries do not support SQL functions"},
      {"SELECT DISTINCT a FROM t", "GeoServer WFS queries do not support DISTINCT"},
      {"SELECT a FROM t WHERE upper(NAME) = 'X'", "GeoServer WFS does not support SQL function upper"},
      {"SELECT a FROM t WHERE a = 1; DROP", "unsupported GeoServer filter near \"1; DROP\""},
      {"SELECT a FROM t WHERE a / 2 = 1", "unsupported GeoServer filter near \"/ 2 = 1\""},
      {"SELECT a FROM t WHERE a = (SELECT 1)", "GeoServer WFS does not support SQL SELECT in a filter"},
      {"SELECT a FROM t WHERE $X{BETWEEN, a, q}", marker},
      {"SELECT a FROM t WHERE NAME LIKE '%$P{q}%'", marker},
      {"SELECT a FROM t WHERE a = $P!{q}", "unsupported GeoServer filter near \"$P!{q}\""},
      {"SELECT a FROM t ORDER BY 1", "could not read ORDER BY item \"1\""},
  };
  for (const auto& c : cases) {
    auto got = TranslateQuery(c.sql, &v);
    // The filter is read only when the assertion fails, that is when a result exists, so
    // dereferencing it there is valid.
    ASSERT_FALSE(got) << c.sql << " -> " << got->cql;
    EXPECT_EQ(got.error().message(), c.want) << c.sql;
  }
  // Words inside literals and quoted names refuse nothing.
  EXPECT_TRUE(TranslateQuery(R"(SELECT "limit" FROM t WHERE n = 'JOIN us' ORDER BY "limit")", nullptr));
}

}  // namespace
}  // namespace orvane::provider::geoserver
