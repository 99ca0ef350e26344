// Frequency tables: one row per distinct value of a category field, with count, percent,
// running (with its percent where percent is shown) and bar columns and a grand-total row.
#pragma once

#include <string>
#include <string_view>

#include "model/element.h"

namespace orvane::model {

// "categoryAsc", "categoryDesc", "countAsc", else "countDesc".
std::string NormalizeFrequencySort(std::string_view s);
bool FrequencySortDescending(const Element& element);
bool FrequencySortIsByCount(const Element& element);

// The show flags: count, percent and grand total default to shown, running and bar to hidden.
bool FrequencyShowsCount(const Element& element);
bool FrequencyShowsPercent(const Element& element);
bool FrequencyShowsGrandTotal(const Element& element);
bool FrequencyShowsRunningTotal(const Element& element);
bool FrequencyShowsBar(const Element& element);

// The field named by the category expression ($F{x}, $V{x} or a bare name); empty for anything
// more complex.
std::string FrequencyCategoryField(const Element& element);
// Completes a frequency table in place; other kinds are left alone.
void EnsureFrequencyTableDefaults(Element& element);
// The number of value columns shown, at least 1.
int FrequencyVisibleValueColumns(const Element& element);

}  // namespace orvane::model
