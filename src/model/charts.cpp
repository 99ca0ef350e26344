/*
 * Turns the stored settings of a chart element into the series to draw, their axes, names and
 * colours. The axis functions start from ResolveChartSeries and compare series by ComparisonType
 * of their effective type, so both use the same idea of which series can share an axis. A series
 * is known by its index in the resolved list, and that index also picks its palette colour and its
 * fallback name. The palette table, built on first use, is the only state kept between calls.
 */
#include "model/charts.h"

#include <map>

#include "base/strings.h"
#include "model/groups.h"

namespace orvane::model {
namespace {

using Palettes = std::map<std::string, std::vector<std::string>, std::less<>>;

// The table lives until the program ends, so references into it stay valid. Keys must be lower
// case because ChartPaletteColors lowers the name before its search, and "default" must stay,
// since the fallback dereferences that entry unchecked.
const Palettes& AllPalettes() {
  static const Palettes palettes = {
      {"default",
       {"#4C78A8", "#F58518", "#E45756", "#72B7B2", "#54A24B", "#EECA3B", "#B279A2", "#FF9DA6"}},
      {"theme",
       {"#0E639C", "#3FA9F5", "#2D2D30", "#F58518", "#54A24B", "#E45756", "#72B7B2", "#B279A2"}},
      {"material",
       {"#2196F3", "#4CAF50", "#FF9800", "#E91E63", "#9C27B0", "#00BCD4", "#FFC107", "#795548"}},
      {"pastel",
       {"#AEC6CF", "#FFB347", "#77DD77", "#FF6961", "#CBAACB", "#FDFD96", "#B39EB5", "#FFD1DC"}},
      {"bright",
       {"#E6194B", "#3CB44B", "#FFE119", "#4363D8", "#F58231", "#911EB4", "#42D4F4", "#F032E6"}},
      {"monochrome",
       {"#212121", "#424242", "#616161", "#757575", "#9E9E9E", "#BDBDBD", "#E0E0E0", "#EEEEEE"}},
  };
  return palettes;
}

// The series' own type wins, then the chart's, then "bar". A type made only of spaces counts as
// missing.
std::string EffectiveSeriesType(const Element& chart, const ChartSeries& s) {
  if (!strings::TrimSpace(s.chartType).empty()) return s.chartType;
  if (!strings::TrimSpace(chart.chartType).empty()) return chart.chartType;
  return "bar";
}

// Pie, scatter and horizontal bars share the bar axis when types are compared.
std::string ComparisonType(const std::string& effective) {
  if (effective == "pie" || effective == "scatter" || effective == "horizontalBar") return "bar";
  return effective;
}

}  // namespace

const std::vector<std::string>& ChartPaletteColors(std::string_view name) {
  const Palettes& all = AllPalettes();
  auto it = all.find(strings::ToLower(strings::TrimSpace(name)));
  if (it == all.end()) it = all.find("default");
  return it->second;
}

std::vector<ChartSeries> ResolveChartSeries(const Element& e) {
  std::vector<ChartSeries> out;
  if (!e.series.empty()) {
    out = e.series;
  } else {
    // The single-value form is read only when the list is empty. Without a value expression there
    // is nothing to plot, so a series name alone gives no series.
    std::string value = strings::TrimSpace(e.valueExpression);
    if (!value.empty()) {
      ChartSeries s;
      s.id = "legacy";
      s.name = legacySeriesName(e.seriesExpression);
      s.valueExpression = value;
      out.push_back(std::move(s));
    }
  }
  // The chart's own type decides here; the types of its series play no part.
  if (e.chartType == "pie" && out.size() > 1) out.resize(1);
  return out;
}

std::string legacySeriesName(std::string_view seriesExpression) {
  std::string s = strings::TrimSpace(seriesExpression);
  // A leading '$' marks an expression, whose text would make a poor label, so the fixed name is
  // used. A quoted literal such as "Revenue" loses its quotes below.
  if (s.empty() || s[0] == '$') return "Series";
  return strings::Trim(s, "\"");
}

bool NeedsMultiAxis(const Element& e) {
  // Tested before the series are read, so even a secondary series cannot split a pie or scatter
  // chart.
  if (e.chartType == "pie" || e.chartType == "scatter") return false;
  std::vector<ChartSeries> series = ResolveChartSeries(e);
  if (series.empty()) return false;
  std::string first = ComparisonType(EffectiveSeriesType(e, series.front()));
  // Comparing with the first series is enough: if two types differ, at least one differs from the
  // first. The loop includes the first series because its secondary flag counts too.
  for (const auto& s : series) {
    if (s.secondaryAxis || ComparisonType(EffectiveSeriesType(e, s)) != first) return true;
  }
  return false;
}

std::vector<ChartAxisGroup> GroupSeriesForAxes(const Element& e) {
  std::vector<ChartAxisGroup> groups;
  std::vector<std::string> keys;
  std::vector<ChartSeries> series = ResolveChartSeries(e);
  for (size_t i = 0; i < series.size(); ++i) {
    const ChartSeries& s = series[i];
    std::string effective = EffectiveSeriesType(e, s);
    std::string position = s.secondaryAxis ? "rightOrBottom" : "";
    // Series types line, bar, line on the secondary axis, line give the keys "line|", "bar|",
    // "line|rightOrBottom", "line|", and so three groups with indexes {0, 3}, {1} and {2}.
    std::string key = ComparisonType(effective) + "|" + position;
    size_t g = 0;
    while (g < keys.size() && keys[g] != key) ++g;
    // keys and groups grow together, so g is valid in both. The group takes the effective type of
    // its first series, so one opened by a horizontalBar keeps that type when a bar joins.
    if (g == keys.size()) {
      keys.push_back(key);
      groups.push_back(ChartAxisGroup{effective, position, {}, {}});
    }
    groups[g].series.push_back(s);
    groups[g].indexes.push_back(i);
  }
  return groups;
}

std::string SeriesDisplayName(size_t index, const ChartSeries& series) {
  std::string name = strings::TrimSpace(series.name);
  if (!name.empty()) return name;
  std::string value = strings::TrimSpace(series.valueExpression);
  if (strings::HasPrefix(value, "$F{") && strings::HasSuffix(value, "}") && value.size() >= 4) {
    // Drops the three characters of "$F{" and the closing brace: "$F{total}" has 9 characters, so
    // 5 are taken from position 3, giving "total".
    return value.substr(3, value.size() - 4);
  }
  if (!value.empty()) return value;
  return "Series " + std::to_string(index + 1);
}

std::string normalizeHexColor(std::string_view color) {
  std::string c = strings::TrimSpace(color);
  if (c.empty()) return c;
  // Nine characters are '#' plus four pairs, the last being alpha. "#11223380" becomes "#112233",
  // while an alpha of "00" gives an empty string so that callers can fall back. Other text, such
  // as "red", passes through.
  if (c.size() == 9 && c[0] == '#') {
    if (c.compare(7, 2, "00") == 0) return {};
    return c.substr(0, 7);
  }
  return c;
}

std::string ResolveSeriesColor(size_t index, const Element& e, const ChartSeries& s) {
  std::string own = normalizeHexColor(s.color);
  if (!own.empty()) return own;
  if (!strings::TrimSpace(e.palette).empty()) {
    const auto& colors = ChartPaletteColors(e.palette);
    // The index wraps round: series 9 in a palette of eight gets colour 1. A chart with a palette
    // name, even an unknown one, never reaches the foreground colour.
    return colors[index % colors.size()];
  }
  return normalizeHexColor(e.foregroundColor);
}

bool IsTransparentColor(std::string_view color) {
  std::string c = strings::TrimSpace(color);
  if (c.empty() || strings::EqualFold(c, "transparent")) return true;
  return c.size() == 9 && c[0] == '#' && strings::EqualFold(c.substr(7, 2), "00");
}

bool IsChartRecordCount(std::string_view valueExpression) {
  std::string v = strings::TrimSpace(valueExpression);
  // The stored marker must match exactly, while the readable phrases match in any case.
  return v == ChartRecordCountValue || strings::EqualFold(v, "count") ||
         strings::EqualFold(v, "count of records") || strings::EqualFold(v, "record count");
}

std::string ChartCountVariableName(std::string_view categoryField) {
  // The prefix is joined before cleaning, so the whole name goes through sanitizeVarName: "sales
  // region" gives "ChartCount_sales_region".
  return sanitizeVarName("ChartCount_" + strings::TrimSpace(categoryField));
}

std::string ChartCountGroupName(std::string_view categoryField) {
  return sanitizeVarName("ChartCat_" + strings::TrimSpace(categoryField));
}

// The report is checked only for null and the category only for being blank. The category is not
// looked up, and the returned marker is the same for each one.
Result<std::string> EnsureChartCategoryCount(const Report* report, std::string_view categoryField) {
  if (report == nullptr) return Fail("report is nil");
  if (strings::TrimSpace(categoryField).empty()) return Fail("category field required");
  return std::string(ChartRecordCountValue);
}

}  // namespace orvane::model
