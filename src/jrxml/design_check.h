// What a written design can be seen to get wrong before the report engine reads it: references
// to parameters, fields and variables their scope does not declare, values of a class a chart,
// crosstab measure or barcode cannot take, literal barcode data the symbology cannot encode, and
// patterns the formatter refuses.
// Each refusal names the element by its label and band.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "jrxml/records.h"
#include "model/report.h"

namespace orvane::jrxml {

// The variables the engine declares in every dataset.
inline constexpr std::string_view kDatasetBuiltinVariables[] = {
    "PAGE_NUMBER", "MASTER_CURRENT_PAGE", "MASTER_TOTAL_PAGES", "COLUMN_NUMBER",
    "REPORT_COUNT", "PAGE_COUNT",         "COLUMN_COUNT"};

// The report's elements by id, as the writer indexes them.
using ElementsByID = std::unordered_map<std::string_view, const model::Element*>;

// Ok, or the first fault found. One walk over the design's records, with lookups by name.
Status CheckDesign(const model::Report& report, const Design& design);
// The same, finding the elements the records belong to through the writer's index.
Status CheckDesign(const model::Report& report, const Design& design, const ElementsByID& byID);

// Why the expression cannot compile whatever it reads, as its text stands: a text or character
// literal that is not closed on its line, a character literal of more or less than one
// character, brackets that do not match or are not closed, a $F{, $P{, $V{ or $R{ reference
// that is not closed, a comment that is not closed or runs to the end; empty otherwise.
std::string ExpressionTextFault(std::string_view expression);

// Why the symbology cannot encode the literal data of a code expression, or empty (also for an
// expression that is no plain text literal).
std::string BarcodeLiteralFault(std::string_view symbology, std::string_view expression);

}  // namespace orvane::jrxml
