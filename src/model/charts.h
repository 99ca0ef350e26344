// Chart series helpers of the chart model.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// The display name of the series made from the single-value form of a chart.
std::string legacySeriesName(std::string_view seriesExpression);

// The name shown for series i (from 0).
std::string SeriesDisplayName(size_t index, const ChartSeries& series);

}  // namespace orvane::model
