/*
 * Checks how parameter names are found in filters and SQL text, declared as parameters and marked
 * as taking several values, and how a filter's operator is then adapted to its parameter. Small
 * builders fill in fixed values, so a case spells out what it is about. The functions are tested
 * alone on short inputs first; the compile-flow test then chains them, feeding the output of one
 * step to the next. The scanner for colon markers comes last, on awkward SQL.
 */
#include "querybuilder/params.h"

#include <gtest/gtest.h>

#include "base/uuid.h"
#include "querybuilder/generate.h"

namespace orvane::querybuilder {
namespace {

using model::FilterClause;
using model::Parameter;
using model::QueryDefinition;
using Names = std::vector<std::string>;

FilterClause Filter(std::string op, std::string value, std::string value2 = "") {
  FilterClause f;
  f.logic = "AND";
  f.tableId = "t";
  f.column = "c";
  f.operator_ = std::move(op);
  f.value = std::move(value);
  f.value2 = std::move(value2);
  return f;
}

FilterClause ParamFilter(std::string op, std::string paramName, std::string value = "",
                         std::string value2 = "") {
  FilterClause f = Filter(std::move(op), std::move(value), std::move(value2));
  f.isParam = true;
  f.paramName = std::move(paramName);
  return f;
}

Parameter Param(std::string name, std::string selection = "single") {
  Parameter p;
  // The id must be built before the next line moves name away.
  p.id = "id-" + name;
  p.name = std::move(name);
  p.type = "Text";
  p.selection = std::move(selection);
  return p;
}

QueryDefinition WithSQL(std::string sql, std::vector<FilterClause> filters = {}) {
  QueryDefinition d;
  d.mode = "sql";
  d.manualSql = std::move(sql);
  d.filters = std::move(filters);
  return d;
}

TEST(ExtractParameters, Filters) {
  // A parameter filter without a name takes it from the marker in its value, and BETWEEN adds a
  // second name ending in _END. Repeats are dropped by exact spelling, so Region and region both
  // stay.
  struct Case {
    std::vector<FilterClause> filters;
    Names names;
  } cases[] = {
      {{}, {}},
      {{ParamFilter("=", "", ":p")}, {"p"}},
      {{ParamFilter("=", " ", "")}, {}},
      {{ParamFilter("BETWEEN", "d")}, {"d", "d_END"}},
      {{ParamFilter("BETWEEN", "period", ":period")}, {"period", "period_END"}},
      {{ParamFilter("=", "Region"), ParamFilter("=", "region"), ParamFilter("IN", "Region")},
       {"Region", "region"}},
      {{Filter("=", ":from"), Filter("BETWEEN", ":a", ":b")}, {"from", "a", "b"}},
      // Markers inside a quoted text or after another colon are not parameters.
      {{Filter("=", "'a:b'")}, {}},
      {{Filter("=", "x::text")}, {}},
      // Names no query can refer to are not listed.
      {{ParamFilter("=", "my name"), ParamFilter("=", "p}")}, {}},
  };
  for (const auto& c : cases) {
    QueryDefinition d;
    d.filters = c.filters;
    EXPECT_EQ(ExtractParameters(d), c.names);
  }
}

// Colon markers are listed ahead of the $ forms: in the second case $P{x} comes first in the text,
// yet y leads the result. A blank before the function word, as in $X{ IN, ...}, keeps that
// parameter out.
TEST(ExtractParameters, ActiveSQL) {
  struct Case {
    std::string sql;
    Names names;
  } cases[] = {
      {"", {}},
      {"SELECT * FROM t WHERE a = $P{x} AND b = :y AND $X{IN, t.c, z}", {"y", "x", "z"}},
      {"SELECT x::text, y::int FROM t WHERE a = :p", {"p"}},
      {"SELECT ':no', \":no2\" FROM t -- :no3\n/* :no4 */ WHERE $$ :no5 $$ = :yes", {"yes"}},
      {"WHERE a = $X{NOTIN, t.c, n} OR b = $X{ IN, t.c, blank}", {"n"}},
      {"WHERE a = :p AND b = :p AND c = $P{p}", {"p"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractParameters(WithSQL(c.sql)), c.names) << c.sql;
  }

  // Mode must be exactly "sql" for the manual text to count.
  QueryDefinition d = WithSQL("WHERE a = :manual");
  d.generatedSql = "WHERE a = :generated";
  EXPECT_EQ(ExtractParameters(d), Names{"manual"});
  d.mode = "SQL";
  EXPECT_EQ(ExtractParameters(d), Names{"generated"});
}

TEST(NormalizeFiltersForParams, Operators) {
  // many is a collection through its Java class although its selection is single, so "=" and even
  // ">" become IN; the last filter is matched by the marker in its value. one is single, so IN
  // becomes "=", but lower-case in is left alone, as is the undeclared name.
  std::vector<FilterClause> filters = {ParamFilter("=", "many"), ParamFilter("IN", "one"),
                                       ParamFilter("in", "one"), ParamFilter("IN", "unknown"),
                                       Filter("IN", "1, 2"),     ParamFilter(">", "", ":many")};
  Parameter javaMulti = Param("many");
  javaMulti.javaClass = "java.util.List";
  auto out = NormalizeFiltersForParams(filters, {Param("one"), javaMulti});
  std::vector<std::string> ops;
  for (const auto& f : out) ops.push_back(f.operator_);
  EXPECT_EQ(ops, (Names{"IN", "=", "in", "IN", "IN", "IN"}));
  EXPECT_EQ(filters[0].operator_, "=");  // the input is not changed

  // Turning IN into "=" needs a declaration that says single; without one the operator stays.
  auto untouched = NormalizeFiltersForParams(filters, {});
  EXPECT_EQ(untouched[1].operator_, "IN");
}

TEST(SyncParameters, AppendsMissingTextParameters) {
  std::vector<Parameter> params = {Param("a", "multiple")};
  params[0].defaultValue = "x";
  // The declared a keeps its place and default value; b is asked for twice but added once.
  auto out = SyncParameters(params, {"b", "a", "b", "c"});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].defaultValue, "x");
  for (size_t i = 1; i < out.size(); ++i) {
    EXPECT_TRUE(uuid::Valid(out[i].id));
    EXPECT_EQ(out[i].type, "Text");
    EXPECT_EQ(out[i].selection, "single");
    EXPECT_EQ(out[i].prompt, out[i].name);
    EXPECT_FALSE(out[i].required);
  }
  EXPECT_EQ(out[1].name, "b");
  EXPECT_EQ(out[2].name, "c");
  // A declaration stays even when no name asks for it.
  EXPECT_EQ(SyncParameters(params, {}).size(), 1u);
}

TEST(MarkMultiValueParams, Collections) {
  std::vector<Parameter> params = {Param("f"), Param("s"), Param("lower"), Param("other")};
  // f is marked by its IN filter and s by $X{NOTIN, ...}. Lower-case in and the blank in $X{ IN,
  // ...} do not count, so lower and other stay single.
  QueryDefinition d = WithSQL("WHERE $X{NOTIN, t.c, s} AND $X{ IN, t.c, other}",
                              {ParamFilter("IN", "f"), ParamFilter("in", "lower")});
  auto out = MarkMultiValueParams(params, d);
  Names selections;
  for (const auto& p : out) selections.push_back(p.selection);
  EXPECT_EQ(selections, (Names{"multiple", "multiple", "single", "single"}));

  auto same = MarkMultiValueParams(params, WithSQL("SELECT 1"));
  EXPECT_EQ(same[0].selection, "single");
}

// The visual-mode order of query compilation: normalise, generate, sync, mark, normalise again,
// generate again.
TEST(CompileFlow, ParametersOfAVisualQuery) {
  QueryDefinition d;
  d.mode = "visual";
  d.tables = {model::QueryTable{"t", "public", "orders", "o", "", "", ""}};
  FilterClause period = ParamFilter("BETWEEN", "period", ":period");
  period.column = "created";
  FilterClause regions = ParamFilter("IN", "regions");
  regions.column = "region";
  d.filters = {period, regions};
  std::vector<Parameter> params;

  // Nothing is declared yet, so this first pass leaves the IN on regions.
  d.filters = NormalizeFiltersForParams(d.filters, params);
  auto first = GenerateSQLDialect(d, params, nullptr);
  ASSERT_TRUE(first.has_value());
  d.generatedSql = *first;
  EXPECT_EQ(*first,
            "SELECT *\nFROM \"public\".\"orders\" \"o\"\n"
            "WHERE \"o\".\"created\" BETWEEN $P{period} AND $P{period_END} AND "
            "$X{IN, \"o\".\"region\", regions}");

  EXPECT_EQ(ExtractParameters(d), (Names{"period", "period_END", "regions"}));
  params = SyncParameters(params, ExtractParameters(d));
  // Marking needs the declarations, so it follows the sync that adds regions.
  params = MarkMultiValueParams(params, d);
  Names selections;
  for (const auto& p : params) selections.push_back(p.name + ":" + p.type + ":" + p.selection);
  EXPECT_EQ(selections,
            (Names{"period:Text:single", "period_END:Text:single", "regions:Text:multiple"}));

  // Had regions stayed single, this pass would turn its IN into "=" and the second SQL would
  // differ from the first.
  d.filters = NormalizeFiltersForParams(d.filters, params);
  EXPECT_EQ(d.filters[1].operator_, "IN");
  auto second = GenerateSQLDialect(d, params, nullptr);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, *first);
}

TEST(NamedMarkers, Scanning) {
  EXPECT_EQ(namedMarkers("a:b:c"), (Names{"b", "c"}));
  // A marker cannot start with a digit, the colon in arr[1:n] is a slice, and the doubled quote in
  // 'it''s :q' does not end the literal.
  EXPECT_EQ(namedMarkers(":1 :_x arr[1:n] 'it''s :q' :z"), (Names{"_x", "z"}));
  EXPECT_EQ(namedMarkers("x :::y"), Names{});
  EXPECT_EQ(namedMarkers("'unclosed :x"), Names{});
  // $1 opens no dollar quote, so :d still counts; the comment left open hides :i.
  EXPECT_EQ(namedMarkers("$tag$ :a $tag$ :b $$ :c $$ $1 :d [e:f] :g [ :h /* :i"),
            (Names{"b", "d", "g", "h"}));
}

}  // namespace
}  // namespace orvane::querybuilder
