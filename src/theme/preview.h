// The 240 × 160 preview pictures of themes and templates, drawn as PNG without an image library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/report.h"
#include "model/theme.h"

namespace orvane::theme {

inline constexpr int kPreviewWidth = 240;
inline constexpr int kPreviewHeight = 160;

// An 8-bit RGB picture as PNG bytes; the same pixels always give the same bytes.
std::string EncodePNG(int width, int height, const std::vector<uint8_t>& rgb);

// A miniature report in the theme's colours: title band, column header, alternating detail
// rows and a strip of the chart colours.
std::string ThemePreviewPNG(const model::Theme& theme);

// A template's own picture: its page, bands and elements to scale, each band type and element
// kind in its own colour, so two layouts give two pictures.
std::string LayoutPreviewPNG(const model::Report& report);

// The placeholder of templates: a grey field crossed by one light horizontal bar.
std::string PlaceholderPreviewPNG();

}  // namespace orvane::theme
