// Load-time normalisation: brings older, hand-edited and page-sent documents into the current
// shape. Running it twice changes nothing.
#pragma once

#include <string>
#include <string_view>

#include "model/report.h"

namespace orvane::model {

// Files every element under its own id (its key when the id is empty), normalises every element,
// fills missing field data types, puts every parameter into its normal form, spells group sort
// orders "Ascending" or "Descending" and moves totals that lie outside their slots back into
// place (which may change element bounds and band heights). Styles, datasets, the data source
// and the query stay as they are.
void NormalizeReport(Report& report);

// "Descending" for desc and descending in any case, "Ascending" for asc and ascending, empty for
// a blank order; any other word is "Ascending" and `unknown` is set.
std::string NormalizeSortOrder(std::string_view order, bool* unknown = nullptr);

// The element in its current shape: per-kind defaults, canonical image settings, and a
// structured binding for text fields that only held an expression.
Element NormalizeElement(Element element);

// "Now" and "Report" in any case become those words; anything else is trimmed and kept.
std::string CanonicalTextFieldEvaluationTime(std::string_view s);

}  // namespace orvane::model
