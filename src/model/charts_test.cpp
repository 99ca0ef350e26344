/*
 * These tests check the chart model on elements built in memory, without drawing anything. Series
 * and Chart make the input, and most tests run a table of cases whose label or value is printed on
 * failure. The expected colours are entries of the palette table, so changing a palette or its
 * order can break them.
 */
#include "model/charts.h"

#include <gtest/gtest.h>

namespace orvane::model {
namespace {

// A blank type makes the series inherit the chart's type. The default value expression keeps the
// series from being empty in tests that look only at types and axes.
ChartSeries Series(std::string type, bool secondary = false, std::string value = "$F{v}") {
  ChartSeries s;
  s.valueExpression = std::move(value);
  s.chartType = std::move(type);
  s.secondaryAxis = secondary;
  return s;
}

Element Chart(std::string type, std::vector<ChartSeries> series) {
  Element e;
  e.type = "chart";
  e.chartType = std::move(type);
  e.series = std::move(series);
  return e;
}

TEST(Charts, IsTransparentColor) {
  // "#FFFF00" ends in "00" but has no alpha pair, so it must count as visible; looking only at the
  // last two characters would get it wrong. "#FFFFFFFF" has an alpha pair that is not zero.
  const struct {
    const char* color;
    bool transparent;
  } cases[] = {{"", true},           {"  ", true},         {"TRANSPARENT", true},
               {"#FFFFFF00", true},  {" #12345600 ", true}, {"#FFFFFF", false},
               {"#FFFF00", false},   {"#FFFFFFFF", false},  {"red", false}};
  for (const auto& c : cases) EXPECT_EQ(IsTransparentColor(c.color), c.transparent) << c.color;
}

TEST(Charts, PalettesFallBackToDefault) {
  // The outer spaces and the capital letter show that the name is trimmed and lowered before the
  // search.
  EXPECT_EQ(ChartPaletteColors(" Bright ")[1], "#3CB44B");
  EXPECT_EQ(ChartPaletteColors("monochrome").front(), "#212121");
  // Equal addresses mean that both names reach the same stored palette, not merely one with equal
  // colours.
  EXPECT_EQ(&ChartPaletteColors(""), &ChartPaletteColors("no such palette"));
  EXPECT_EQ(ChartPaletteColors("").front(), "#4C78A8");
  EXPECT_EQ(ChartPaletteColors("theme").size(), 8u);
}

TEST(Charts, ResolveChartSeries) {
  // All three series are valid, so the drop to one comes from the pie rule alone.
  Element pie = Chart("pie", {Series(""), Series(""), Series("")});
  EXPECT_EQ(ResolveChartSeries(pie).size(), 1u);

  // A series name without a value expression must not produce a series. The legacy element below
  // adds only the value, which shows that the value is what makes the difference.
  Element none = Chart("bar", {});
  none.seriesExpression = "\"Revenue\"";
  EXPECT_TRUE(ResolveChartSeries(none).empty());

  Element legacy = none;
  legacy.valueExpression = " $F{amount} ";
  auto series = ResolveChartSeries(legacy);
  ASSERT_EQ(series.size(), 1u);
  EXPECT_EQ(series[0].id, "legacy");
  EXPECT_EQ(series[0].name, "Revenue");
  EXPECT_EQ(series[0].valueExpression, "$F{amount}");
}

TEST(Charts, NeedsMultiAxis) {
  // The pie and scatter rows hold series that would need a second axis in a bar chart, so they
  // prove that the chart type is tested first. In the last row both series end up as bar, one
  // through the default.
  const struct {
    const char* why;
    Element chart;
    bool want;
  } cases[] = {
      {"bar, horizontalBar and blank compare as bar",
       Chart("bar", {Series("bar"), Series("horizontalBar"), Series("")}), false},
      {"a line among bars", Chart("bar", {Series("bar"), Series("line")}), true},
      {"a secondary series", Chart("bar", {Series("bar"), Series("bar", true)}), true},
      {"pie never", Chart("pie", {Series("bar"), Series("line")}), false},
      {"scatter never", Chart("scatter", {Series("line", true)}), false},
      {"no series", Chart("bar", {}), false},
      {"blank chart type counts as bar", Chart("", {Series(""), Series("bar")}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(NeedsMultiAxis(c.chart), c.want) << c.why;
}

TEST(Charts, GroupSeriesForAxes) {
  // The fourth series returns to the group the first one opened, which gives indexes {0, 3}. The
  // third has the same type but sits on the secondary axis, so it opens a group of its own.
  auto groups = GroupSeriesForAxes(
      Chart("bar", {Series("line"), Series("bar"), Series("line", true), Series("line")}));
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].chartType, "line");
  EXPECT_EQ(groups[0].position, "");
  EXPECT_EQ(groups[0].indexes, (std::vector<size_t>{0, 3}));
  EXPECT_EQ(groups[1].chartType, "bar");
  EXPECT_EQ(groups[1].indexes, (std::vector<size_t>{1}));
  EXPECT_EQ(groups[2].chartType, "line");
  EXPECT_EQ(groups[2].position, "rightOrBottom");
  EXPECT_EQ(groups[2].indexes, (std::vector<size_t>{2}));
  EXPECT_EQ(groups[2].series.size(), 1u);

  // The group keeps the effective type of the series that opened it.
  auto mixed = GroupSeriesForAxes(Chart("bar", {Series("horizontalBar"), Series("bar")}));
  ASSERT_EQ(mixed.size(), 1u);
  EXPECT_EQ(mixed[0].chartType, "horizontalBar");
}

TEST(Charts, SeriesNamesAndColours) {
  ChartSeries total = Series("", false, "$F{total}");
  EXPECT_EQ(SeriesDisplayName(0, total), "total");
  // With no name and no value the label comes from the index, which starts at 0: index 2 reads
  // "Series 3".
  EXPECT_EQ(SeriesDisplayName(2, Series("", false, "")), "Series 3");

  // The rows follow the fallback order: own colour, palette, foreground, nothing. In the second
  // row alpha "00" empties the series colour, and index 9 wraps to 1 in the eight "Bright"
  // colours, giving "#3CB44B". The third row has a foreground colour too, which the unknown
  // palette name still overrides.
  const struct {
    const char* why;
    const char* seriesColor;
    const char* palette;
    const char* foreground;
    size_t index;
    const char* want;
  } cases[] = {
      {"alpha 80 is cut", "#11223380", "", "", 0, "#112233"},
      {"alpha 00 falls through to the palette", "#11223300", "Bright", "", 9, "#3CB44B"},
      {"an unknown palette is the default one", "", "nope", "#000000", 1, "#F58518"},
      {"the foreground is the last resort", "", "", "#ABCDEF", 4, "#ABCDEF"},
      {"nothing at all", "", "", "", 0, ""},
      {"an unreadable colour passes through", "red", "", "", 0, "red"},
  };
  for (const auto& c : cases) {
    // The element's series list can stay empty because ResolveSeriesColor takes the series and its
    // index as arguments.
    Element e = Chart("bar", {});
    e.palette = c.palette;
    e.foregroundColor = c.foreground;
    ChartSeries s;
    s.color = c.seriesColor;
    EXPECT_EQ(ResolveSeriesColor(c.index, e, s), c.want) << c.why;
  }
  EXPECT_EQ(normalizeHexColor("  "), "");
  EXPECT_EQ(normalizeHexColor(" #ABCDEF "), "#ABCDEF");
}

TEST(Charts, RecordCountVocabulary) {
  // "__RECORD_COUNT__" is refused because the marker is case-sensitive, unlike the phrases.
  // "$F{count}" is an ordinary field that happens to be called count.
  const struct {
    const char* value;
    bool count;
  } cases[] = {{"__record_count__", true}, {" Count of Records ", true}, {"COUNT", true},
               {"record count", true},     {"__RECORD_COUNT__", false},  {"$F{count}", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(IsChartRecordCount(c.value), c.count) << c.value;

  EXPECT_EQ(ChartCountVariableName("region"), "ChartCount_region");
  EXPECT_EQ(ChartCountGroupName(" region "), "ChartCat_region");
  EXPECT_EQ(ChartCountVariableName("sales region"), "ChartCount_sales_region");

  // The report has no fields, yet "region" is accepted below, since the category only has to be
  // non-blank.
  Report r;
  EXPECT_EQ(EnsureChartCategoryCount(nullptr, "x").error().message(), "report is nil");
  EXPECT_EQ(EnsureChartCategoryCount(&r, " ").error().message(), "category field required");
  EXPECT_EQ(*EnsureChartCategoryCount(&r, "region"), "__record_count__");
}

}  // namespace
}  // namespace orvane::model
