// Render categories of element kinds and the band queries the band writer orders content by.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace orvane::model {

// RenderCategory values.
inline constexpr std::string_view RenderTabular = "tabular";
inline constexpr std::string_view RenderVisual = "visual";
inline constexpr std::string_view RenderDecoration = "decoration";

// The category of the element's kind; unknown kinds are decoration.
std::string_view RenderCategory(const Element& element);

// Only candidates count below: listed in the band's items, existing, visible and top level.

// The category of the first non-decoration candidate in reading order (top to bottom, then
// left to right), or empty.
std::string FirstPrintableCategory(const Report& report, const Band& band);
bool StartsWithVisualContent(const Report& report, const Band& band);

struct BandCategoryIDs {
  std::vector<std::string> tabular;
  std::vector<std::string> visual;
  std::vector<std::string> decoration;
};
BandCategoryIDs BandElementIDsByCategory(const Report& report, const Band& band);

// The visual candidates at or below the bottom of the band's tabular content (all of them when
// there is no tabular content).
std::vector<std::string> TrailingVisualElementIDs(const Report& report, const Band& band);

}  // namespace orvane::model
