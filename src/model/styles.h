// Named styles: their normal form and how they are copied into elements. A style is a source of
// values, not a live link: applying it writes its values into the element.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace orvane::model {

// Fills the defaults (SansSerif 10, black on transparent white, no border, Left/Top) and makes
// the bold, italic and underline flags of the style and of its font the same.
void Normalize(ReportStyle& style);

// Copies the normalised style into the element. Tables take it into their header and detail
// fonts according to their styleName; kinds without a text font only change a font they have.
void ApplyToElement(const ReportStyle& style, Element& element);

// The nine standard style names, in order.
const std::vector<std::string>& StyleNames();

// The first style of exactly that name, or nullptr (also for an empty name).
ReportStyle* StyleByName(Report& report, std::string_view name);
const ReportStyle* StyleByName(const Report& report, std::string_view name);

// Stores a normalised copy in place of the first style of the same name, or appends it.
void UpsertStyle(Report& report, const ReportStyle& style);

// Re-applies the named style to every element whose styleName is exactly that name.
void ApplyStyleToLinkedElements(Report& report, std::string_view name);

// The least height of a text box that prints one line of the font (the report runtime prints
// nothing in a box that cannot hold the first line), in whole points: the runtime's DejaVu
// faces need 1.164 times the size (bold serif 1.175), the faces it falls back to for other
// scripts (Arabic, Indic, Thai, CJK, …) 1.362 times; a text holding any of those counts with
// the taller line. A size of 0 or less is the runtime's 10.
double LeastLineHeight(const Font& font, std::string_view text = {});
// The same for a static text or field: its font, and a static text's own text.
double LeastLineHeight(const Element& element);
// The height a text box is given to hold one line: the least, and a point to spare.
double OneLineHeight(const Font& font, std::string_view text = {});
// Whether the element is a static text or field whose box cannot hold one line of its font, so
// that it prints empty.
bool TooShortForItsFont(const Element& element);
// Makes a static text or field that is too short for one line of its font OneLineHeight tall:
// what lies below it in its band or frame moves down with its bottom, and its frames and band
// grow with it, keeping the room they had below their contents. Answers whether it grew.
bool GrowToHoldOneLine(Report& report, std::string_view elementId);

// The table rule of the re-apply: "TableCell" sets the detail font and text colour,
// "TableHeader" the header font and an opaque background, other styles the whole style; a
// visible border switches the grid on.
void applyTableStyle(Element& element, const ReportStyle& style);

}  // namespace orvane::model
