// Crosstab elements: the vocabularies of groups and measures, safe and unique names, the defaults
// every crosstab gets, the six cell styles, bucket and measure expressions and the width estimate.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/report.h"

namespace orvane::model {

// Canonical words; each maps what its table does not know to its fallback.
std::string NormalizeCrosstabSortOrder(std::string_view s);      // "Ascending" / "Descending"
std::string NormalizeCrosstabTotalPosition(std::string_view s);  // "None" / "Start" / "End"
std::string NormalizeCrosstabBucketType(std::string_view s);     // "DateDay" ... or "None"
std::string NormalizeCrosstabCalculation(std::string_view s);    // "Sum" when unknown
// The calculation as the report runtime names it ("Lowest", "Highest" for minimum and maximum).
std::string JasperCrosstabCalculation(std::string_view s);
// "Count", "DistinctCount", "Sum", "Average", "Minimum", "Maximum", else the trimmed input.
std::string NormalizeMeasureAggregation(std::string_view s);
// The crosstab calculation of an aggregation; "Count" for anything without one.
std::string CrosstabCalcFromMeasure(std::string_view s);
bool CrosstabCalculationRequiresNumeric(std::string_view s);

// A group, measure or variable name: ASCII letters, digits and "_"; "Group" when empty, "C_"
// before a leading digit.
std::string SanitizeCrosstabName(std::string_view s);
// The name itself when unused, else the first free name_2, name_3, ...; the result is marked used.
std::string uniqueCrosstabName(std::string_view name, std::unordered_set<std::string>& used);

struct CrosstabExpr {
  std::string expression;
  std::string javaClass;
};
// The bucket of a group. Date buckets give texts (2024-03-05, 2025-W01, 2024-03, 2024Q1, 2024);
// java.time values are converted first and a null date stays a null bucket. report may be null.
CrosstabExpr CrosstabBucketExpression(const Report* report, const CrosstabGroup& group);
// The value a measure aggregates and the class the measure is declared with; counts are
// Integer. report may be null.
CrosstabExpr CrosstabMeasureExpression(const Report* report, const CrosstabMeasure& measure);

// The corner, row header, column header, measure, total and grand-total styles, in that order.
std::vector<CrosstabCellStyle> DefaultCrosstabStyles();
// The element's six cell styles, in the order of DefaultCrosstabStyles.
std::array<CrosstabCellStyle*, 6> crosstabCellStyles(Element& element);
// The stored style, its empty parts taken from the default.
CrosstabCellStyle mergeCrosstabStyle(const CrosstabCellStyle& current,
                                     const CrosstabCellStyle& fallback);
// Completes a crosstab in place (sizes, group and measure names, totals, labels, styles); other
// kinds are left alone.
void EnsureCrosstabDefaults(Element& element);

// The printed width in points: row headers plus the cells of every column (the bounds width for
// other kinds).
double EstimatedCrosstabWidth(const Element& element);

}  // namespace orvane::model
