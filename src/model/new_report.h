// New documents, page presets and new elements with the defaults the canvas shows on drop.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"
#include "model/report.h"

namespace orvane::model {

// A new Letter-sized report with the seven standard bands and empty lists.
Report NewReport(std::string_view name);

// The page with the size of the preset ("A4" or "a4"; anything else is Letter). Orientation
// "Landscape" (exactly) swaps width and height; margins and columns carry over, and the column
// width is fitted to the printable width.
Page ApplyPagePreset(const Page& page, std::string_view preset);

// A new element of the kind at (x, y) in the band, with that kind's defaults. The element is not
// added to any report. An unknown kind gets the base part only.
Element NewElement(std::string_view kind, std::string_view bandId, double x, double y);
// The grey dashed outline a new image (and barcode, QR code) shows on the canvas until it has a
// picture: a designer's placeholder, not a border of the printed report.
bool IsPlaceholderOutline(const Border& border);
// The grey a new image is drawn with on the canvas until it shows its picture.
inline constexpr std::string_view kImagePlaceholderFill = "#F1F3F4";
// The image's fill is still that placeholder grey, and no fill was turned on for it.
bool IsPlaceholderFill(const Element& element);

// The default font (SansSerif 10) and the header font (the same, bold).
Font DefaultFont();
Font HeaderFont();

// Empty, or a lower-case ASCII letter followed by up to 63 of [a-z0-9_-].
bool ValidEmbedID(std::string_view id);

}  // namespace orvane::model
