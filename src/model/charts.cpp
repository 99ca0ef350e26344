#include "model/charts.h"

#include "base/strings.h"

namespace orvane::model {

std::string legacySeriesName(std::string_view seriesExpression) {
  std::string s = strings::TrimSpace(seriesExpression);
  if (s.empty() || s[0] == '$') return "Series";
  return strings::Trim(s, "\"");
}

bool IsTransparentColor(std::string_view color) {
  std::string c = strings::TrimSpace(color);
  if (c.empty() || strings::EqualFold(c, "transparent")) return true;
  return c.size() == 9 && c[0] == '#' && c.compare(7, 2, "00") == 0;
}

std::string SeriesDisplayName(size_t index, const ChartSeries& series) {
  std::string name = strings::TrimSpace(series.name);
  if (!name.empty()) return name;
  std::string value = strings::TrimSpace(series.valueExpression);
  if (strings::HasPrefix(value, "$F{") && strings::HasSuffix(value, "}") && value.size() >= 4) {
    return value.substr(3, value.size() - 4);
  }
  if (!value.empty()) return value;
  return "Series " + std::to_string(index + 1);
}

}  // namespace orvane::model
