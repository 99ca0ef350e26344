// Sizes and places the report runtime can hold: it stores them as 32-bit integers.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

inline constexpr double kLargestSize = 2147483647;  // 2^31 - 1
inline constexpr double kSmallestPlace = -2147483648.0;

// Each fails, naming the element, band or page, the measure and the value, for a value that is
// not finite, below 0 (the page's width and height: not above 0) or beyond kLargestSize; places
// (x, y) may be negative down to kSmallestPlace. An element's sizes include its pen widths (its
// border's and its crosstab cells'), its font sizes, header and row heights, padding, radius,
// column widths and barcode module and quiet zone; a band's its border width; a style's its
// font size, border width, padding and radius.
Status CheckElementSizes(const Element& e);
Status CheckBandSizes(const Band& b);
Status CheckPageSizes(const Page& p);
Status CheckStyleSizes(const ReportStyle& s);

// Brings one element's sizes and places into those ranges; answers one note per value changed.
std::vector<std::string> ClampElementSizes(Element& e);

// Brings every size and place of a stored report into those ranges (a value that is not a
// number becomes the least); answers one note per value changed.
std::vector<std::string> ClampSizes(Report& report);

}  // namespace orvane::model
