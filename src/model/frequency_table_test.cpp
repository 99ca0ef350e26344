/*
 * Checks how sort words, category expressions and missing settings of a frequency table are
 * resolved. Two tests run through tables of inputs and results; the third completes two frequency
 * tables in place and passes a crosstab through the same call.
 */
#include "model/frequency_table.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "model/constants.h"
#include "model/new_report.h"

namespace orvane::model {
namespace {

TEST(FrequencyTable, SortWords) {
  // A bare "COUNT" means ascending, while unknown words and the empty text fall back to
  // descending.
  const std::pair<std::string, std::string> cases[] = {
      {" Category Descending ", "categoryDesc"}, {"COUNT", "countAsc"}, {"", "countDesc"},
      {"by count", "countDesc"}, {"asc", "categoryAsc"}, {"count descending", "countDesc"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(NormalizeFrequencySort(in), want) << in;
  Element e;
  // The raw word stays in the element, so the predicates must normalize it themselves.
  e.frequencySort = "desc";
  EXPECT_TRUE(FrequencySortDescending(e));
  EXPECT_FALSE(FrequencySortIsByCount(e));
}

TEST(FrequencyTable, CategoryField) {
  const std::pair<std::string, std::string> cases[] = {
      {"$F{ Region }", "Region"}, {"$V{total}", "total"},        {"Region", "Region"},
      {"$F{a} + $F{b}", ""},      {"upper(Region)", ""},         {"$P{Region}", ""},
      {"  ", ""},                 {"'x'", ""},
  };
  for (const auto& [in, want] : cases) {
    Element e;
    e.categoryExpression = in;
    EXPECT_EQ(FrequencyCategoryField(e), want) << in;
  }
}

TEST(FrequencyTable, Defaults) {
  Element e;
  e.type = std::string(ElementFrequencyTable);
  e.frequencyAggregation = "distinct count";
  e.alternatingRows = true;
  // Asked before completion: count and percent fall back to shown, the rest to hidden.
  EXPECT_EQ(FrequencyVisibleValueColumns(e), 2);
  EnsureFrequencyTableDefaults(e);
  EXPECT_EQ(e.name, "Frequency Table");
  EXPECT_EQ(e.frequencyAggregation, "DistinctCount");
  EXPECT_EQ(e.frequencySort, "countDesc");
  EXPECT_EQ(e.frequencyGrandTotalLabel, "Total");
  // Tests that the flags are set, not their values, and so guards the dereferences below.
  ASSERT_TRUE(e.frequencyShowRunningTotal && e.frequencyShowBar && e.frequencyShowCount);
  EXPECT_FALSE(*e.frequencyShowRunningTotal);
  EXPECT_TRUE(*e.frequencyShowCount);
  EXPECT_EQ(e.headerHeight, 20);
  EXPECT_EQ(e.rowHeight, 18);
  EXPECT_TRUE(e.headerFont->bold);
  EXPECT_FALSE(e.detailFont->bold);
  EXPECT_EQ(e.alternateColor, "#F5F7FA");
  EXPECT_EQ(e.bounds.width, 360);
  EXPECT_EQ(e.bounds.height, 140);

  Element sum;
  sum.type = std::string(ElementFrequencyTable);
  sum.name = "   ";
  sum.frequencyAggregation = "Sum";
  sum.frequencyShowCount = false;
  sum.frequencyShowPercent = false;
  // Nothing is shown here, and the result is raised from 0 to 1.
  EXPECT_EQ(FrequencyVisibleValueColumns(sum), 1);
  EnsureFrequencyTableDefaults(sum);
  EXPECT_EQ(sum.name, "   ");
  EXPECT_EQ(sum.frequencyAggregation, "Count");

  Element crosstab = NewElement(ElementCrosstab, "", 0, 0);
  // Comparing the serialized element covers its written fields at once.
  const std::string before = json::Marshal(crosstab);
  EnsureFrequencyTableDefaults(crosstab);
  EXPECT_EQ(json::Marshal(crosstab), before);
}

}  // namespace
}  // namespace orvane::model
