/*
 * Compares whole texts before and after promotion, including many that must come back unchanged,
 * since a wrong rewrite would alter what a query selects. One table drives the JSON map overload;
 * the smaller tests cover null and empty arguments, how the test function is called, and which
 * value kinds count as lists.
 */
#include "jaspersql/promote.h"

#include <gtest/gtest.h>

namespace orvane::jaspersql {
namespace {

// p and r hold lists, q holds one text that contains commas.
std::map<std::string, json::Value> Values() {
  // The name "missing", used in one row, is left out on purpose: an absent name and the null under
  // "n" must both leave the comparison alone.
  return {
      {"p", json::Value::array({"a", "b"})},
      {"r", json::Value::array()},
      {"q", json::Value("a,b")},
      {"n", json::Value()},
  };
}

// The unchanged rows show what blocks a match: ">" in front of "=", a second item inside IN, or
// the ")" of lower() between the column and "=". The final "= 1" in the CASE row has no parameter
// on either side and stays.
TEST(PromoteFromParamValues, Rewrites) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"WHERE t.region = $P{p}", "WHERE $X{IN, t.region, p}"},
      {"WHERE $P{p} = s.t.region", "WHERE $X{IN, s.t.region, p}"},
      {"WHERE [t].[region] in ( $P{p} )", "WHERE $X{IN, [t].[region], p}"},
      {"WHERE t.region = $P{q}", "WHERE t.region = $P{q}"},
      {"WHERE t.region <> $P{p}", "WHERE t.region <> $P{p}"},
      {"WHERE t.region >= $P{p}", "WHERE t.region >= $P{p}"},
      {"WHERE t.region IN ($P{p}, $P{q})", "WHERE t.region IN ($P{p}, $P{q})"},
      {"WHERE lower(t.region) = $P{p}", "WHERE lower(t.region) = $P{p}"},
      {"WHERE a.b.c.d = $P{p}", "WHERE a.$X{IN, b.c.d, p}"},
      {"WHERE x=$p{p}", "WHERE $X{IN, x, p}"},
      {"WHERE \"T\".`c` = $P{r}", "WHERE $X{IN, \"T\".`c`, r}"},
      {"WHERE t.c = $P{n} AND t.d = $P{missing}", "WHERE t.c = $P{n} AND t.d = $P{missing}"},
      {"WHERE NOT (a = $P{p}) OR CASE WHEN b = $P{p} THEN 1 END = 1",
       "WHERE NOT ($X{IN, a, p}) OR CASE WHEN $X{IN, b, p} THEN 1 END = 1"},
      {"WHERE \"a b\" = $P{p}", "WHERE \"a b\" = $P{p}"},
  };
  auto values = Values();
  for (const auto& c : cases) {
    EXPECT_EQ(PromoteFromParamValues(c.before, &values), c.after) << c.before;
  }
}

TEST(PromoteFromParamValues, NothingToDo) {
  auto values = Values();
  // The cast picks the overload; a bare nullptr would fit both map types and not compile.
  EXPECT_EQ(PromoteFromParamValues("WHERE t.region = $P{p}",
                                   static_cast<const std::map<std::string, json::Value>*>(nullptr)),
            "WHERE t.region = $P{p}");
  EXPECT_EQ(PromoteFromParamValues("  \n", &values), "  \n");
  EXPECT_EQ(PromoteCollectionEqualityToXin("WHERE t.region = $P{p}", MultiTest()),
            "WHERE t.region = $P{p}");
}

// Names are asked in the order of the patterns, not of the text: "col = $P{}" first, then "$P{} =
// col", then IN. A name is asked again for each match, and its case is kept.
TEST(PromoteCollectionEqualityToXin, TestAskedPerMatch) {
  std::vector<std::string> asked;
  auto out = PromoteCollectionEqualityToXin("a = $P{X} AND $P{y} = b AND c IN ($P{X})",
                                            [&](std::string_view name) {
                                              // Stores a copy, because the view points to a string
                                              // that lives only for the current match.
                                              asked.emplace_back(name);
                                              return name == "X";
                                            });
  EXPECT_EQ(out, "$X{IN, a, X} AND $P{y} = b AND $X{IN, c, X}");
  EXPECT_EQ(asked, (std::vector<std::string>{"X", "y", "X"}));
}

TEST(IsMultiParamValue, Kinds) {
  EXPECT_TRUE(IsMultiParamValue(json::Value::array({1})));
  EXPECT_TRUE(IsMultiParamValue(json::Value::array()));
  EXPECT_FALSE(IsMultiParamValue(json::Value("a,b")));
  EXPECT_FALSE(IsMultiParamValue(json::Value()));
  EXPECT_FALSE(IsMultiParamValue(json::Value(3)));

  EXPECT_TRUE(IsMultiParamValue(model::PreviewValue(std::vector<std::string>{"x"})));
  EXPECT_TRUE(
      IsMultiParamValue(model::PreviewValue(model::OtherPreviewValue{json::Value::array({true})})));
  EXPECT_FALSE(IsMultiParamValue(model::PreviewValue(std::string("a,b"))));
  EXPECT_FALSE(IsMultiParamValue(model::PreviewValue()));

  // The empty vector under "p" is still a list and promotes; the text under "q" does not.
  model::PreviewValues preview{{"p", std::vector<std::string>{}}, {"q", std::string("x")}};
  EXPECT_EQ(PromoteFromParamValues("a = $P{p} AND b = $P{q}", &preview),
            "$X{IN, a, p} AND b = $P{q}");
}

}  // namespace
}  // namespace orvane::jaspersql
