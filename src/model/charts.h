// Chart series and colour helpers of the chart model.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// The display name of the series made from the single-value form of a chart.
std::string legacySeriesName(std::string_view seriesExpression);

// Whether a colour paints nothing: blank, "transparent" in any case, or "#RRGGBB00".
bool IsTransparentColor(std::string_view color);

// The name shown for series i (from 0).
std::string SeriesDisplayName(size_t index, const ChartSeries& series);

}  // namespace orvane::model
