// How wide a line of text prints in the report's default face (DejaVu Sans, which the
// runtime lays text out in), so that a label can be given the box it needs.
#pragma once

#include <string_view>

namespace orvane::model {

// Points, for one line at the font size; a little over the face's own advances, so that the
// box holds the text whatever face the printing machine resolves.
double TextWidth(std::string_view text, double size, bool bold);

}  // namespace orvane::model
