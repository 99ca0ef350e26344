/*
 * Resolves the loosely typed settings of a frequency table element: the row order, the columns
 * shown and the field that supplies the categories. The query functions leave the element
 * unchanged and apply their fallbacks on each call, so they also answer for an element that was
 * never completed. EnsureFrequencyTableDefaults writes the same fallbacks into the element, so
 * their answers do not change when it runs.
 */
#include "model/frequency_table.h"

#include "base/strings.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/new_report.h"
#include "model/totals.h"

namespace orvane::model {

std::string NormalizeFrequencySort(std::string_view s) {
  // Case and outer blanks go first, so canonical words map to themselves: "categoryDesc" is
  // compared as "categorydesc".
  const std::string k = strings::ToLower(strings::TrimSpace(s));
  if (k == "asc" || k == "category" || k == "categoryasc" || k == "category ascending") {
    return "categoryAsc";
  }
  if (k == "desc" || k == "categorydesc" || k == "category descending") return "categoryDesc";
  if (k == "count" || k == "countasc" || k == "count ascending") return "countAsc";
  // Empty and unknown texts end here, as does "countDesc" itself.
  return "countDesc";
}

bool FrequencySortDescending(const Element& e) {
  const std::string s = NormalizeFrequencySort(e.frequencySort);
  return s == "countDesc" || s == "categoryDesc";
}

bool FrequencySortIsByCount(const Element& e) {
  const std::string s = NormalizeFrequencySort(e.frequencySort);
  return s == "countAsc" || s == "countDesc";
}

bool FrequencyShowsCount(const Element& e) { return e.frequencyShowCount.value_or(true); }
bool FrequencyShowsPercent(const Element& e) { return e.frequencyShowPercent.value_or(true); }
bool FrequencyShowsGrandTotal(const Element& e) {
  return e.frequencyShowGrandTotal.value_or(true);
}
bool FrequencyShowsRunningTotal(const Element& e) {
  return e.frequencyShowRunningTotal.value_or(false);
}
bool FrequencyShowsBar(const Element& e) { return e.frequencyShowBar.value_or(false); }

std::string FrequencyCategoryField(const Element& e) {
  const std::string t = strings::TrimSpace(e.categoryExpression);
  if (t.empty()) return {};
  std::string inside = SourceFieldFromExpression(t);
  // "$F{a} + $F{b}" also begins and ends like one reference.
  if (!inside.empty()) return inside.find('}') == std::string::npos ? inside : std::string();
  // No reference was found, so a leading "$" is another kind, such as "$P{Region}", and a bracket
  // or quote marks a call or a literal.
  if (t[0] == '$' || t.find_first_of("()\"'") != std::string::npos) return {};
  return t;
}

void EnsureFrequencyTableDefaults(Element& e) {
  if (e.type != ElementFrequencyTable) return;
  // A name of blanks stays, unlike the grand total label, which is trimmed for its test.
  if (e.name.empty()) e.name = "Frequency Table";
  std::string agg = NormalizeMeasureAggregation(e.frequencyAggregation);
  // "Sum" turns into "Count"; only a spelling of "DistinctCount" is kept.
  e.frequencyAggregation = agg == "DistinctCount" ? agg : "Count";
  e.frequencySort = NormalizeFrequencySort(e.frequencySort);
  if (strings::TrimSpace(e.frequencyGrandTotalLabel).empty()) e.frequencyGrandTotalLabel = "Total";
  // The test asks whether the flag holds a value, so an explicit false stays.
  if (!e.frequencyShowCount) e.frequencyShowCount = true;
  if (!e.frequencyShowPercent) e.frequencyShowPercent = true;
  if (!e.frequencyShowRunningTotal) e.frequencyShowRunningTotal = false;
  if (!e.frequencyShowBar) e.frequencyShowBar = false;
  if (!e.frequencyShowGrandTotal) e.frequencyShowGrandTotal = true;
  if (e.headerHeight <= 0) e.headerHeight = 20;
  if (e.rowHeight <= 0) e.rowHeight = 18;
  if (!e.headerFont) e.headerFont = HeaderFont();
  if (!e.detailFont) e.detailFont = DefaultFont();
  if (e.alternatingRows && e.alternateColor.empty()) e.alternateColor = "#F5F7FA";
  if (e.bounds.width <= 0) e.bounds.width = 360;
  if (e.bounds.height <= 0) e.bounds.height = 140;
}

int FrequencyVisibleValueColumns(const Element& e) {
  // Count and percent alone give 2; a running total then adds two, making 4.
  int n = 0;
  // The running count's share is a column of its own where shares are shown.
  for (bool shown : {FrequencyShowsCount(e), FrequencyShowsPercent(e),
                     FrequencyShowsRunningTotal(e),
                     FrequencyShowsRunningTotal(e) && FrequencyShowsPercent(e),
                     FrequencyShowsBar(e)}) {
    if (shown) ++n;
  }
  return n == 0 ? 1 : n;
}

}  // namespace orvane::model
