// How messages name an element to the user: its name (or kind) and the band it stands in.
#pragma once

#include <string>
#include <string_view>

#include "model/report.h"

namespace orvane::model {

// "text field", "QR code", "frequency table" ...; the stored type for a kind without a word.
std::string ElementKindWord(std::string_view type);

// `text field "Total" in the Summary band`, `crosstab in the Title band`; the name is left out
// when blank, the band when the element stands in none.
std::string ElementLabel(const Report& report, const Element& element);

// The label of the element with that id, or empty when the report has none.
std::string ElementLabelByID(const Report& report, std::string_view id);

// The text with its first letter upper-cased, for a label that opens a sentence.
std::string Capitalized(std::string text);

}  // namespace orvane::model
