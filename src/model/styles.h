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

// The table rule of the re-apply: "TableCell" sets the detail font and text colour,
// "TableHeader" the header font and an opaque background, other styles the whole style; a
// visible border switches the grid on.
void applyTableStyle(Element& element, const ReportStyle& style);

}  // namespace orvane::model
