// The chart model: palettes, series resolution, axes, series names and colours, and the
// vocabulary of record-count charts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/element.h"
#include "model/report.h"

namespace orvane::model {

// The value expression of a series that counts the rows of each category.
inline constexpr std::string_view ChartRecordCountValue = "__record_count__";

// A group of series drawn against one axis of a multi-axis chart (never stored).
struct ChartAxisGroup {
  std::string chartType;
  // Empty for the main axis, "rightOrBottom" for the secondary one.
  std::string position;
  std::vector<ChartSeries> series;
  // Each member's position in the chart's full series list.
  std::vector<size_t> indexes;
};

// The eight colours of a palette by name (trimmed, any case); unknown or blank gives "default".
const std::vector<std::string>& ChartPaletteColors(std::string_view name);

// The chart's series: its list, else one "legacy" series from the single-value form, else none.
// A pie chart keeps only its first series.
std::vector<ChartSeries> ResolveChartSeries(const Element& chart);

// The display name of the series made from the single-value form of a chart.
std::string legacySeriesName(std::string_view seriesExpression);

// Whether the series need more than one axis (mixed comparison types or a secondary series).
bool NeedsMultiAxis(const Element& chart);
// The series grouped by comparison type and axis, in the order the groups are opened.
std::vector<ChartAxisGroup> GroupSeriesForAxes(const Element& chart);

// The name shown for series i (from 0).
std::string SeriesDisplayName(size_t index, const ChartSeries& series);

// The #RRGGBB colour of series i (its index in the full list), or empty for no colour.
std::string ResolveSeriesColor(size_t index, const Element& chart, const ChartSeries& series);
// The colour without an alpha pair; empty for a blank or fully transparent colour.
std::string normalizeHexColor(std::string_view color);
// Whether a colour paints nothing: blank, "transparent" in any case, or "#RRGGBB00".
bool IsTransparentColor(std::string_view color);

// Whether a value expression asks for a count of rows.
bool IsChartRecordCount(std::string_view valueExpression);
std::string ChartCountVariableName(std::string_view categoryField);
std::string ChartCountGroupName(std::string_view categoryField);

// The value expression to store in a record-count series. The report is not changed.
Result<std::string> EnsureChartCategoryCount(const Report* report, std::string_view categoryField);

}  // namespace orvane::model
