// Chart elements in the JasperReports 7 form, and the counters of record-count charts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "jrxml/emitter.h"
#include "jrxml/records.h"
#include "model/report.h"

namespace orvane::jrxml {

// Whether the library's plot of a chart type knows item labels (bar and pie plots only).
bool chartTypeTakesLabels(std::string_view chartType);
// The condition under which a chart dataset takes a row: every value its series cannot take as
// null is set. Nothing when all of them can.
CData chartIncrementCondition(std::string_view datasetKind, const std::vector<ChartSeries>& series);

// Title and subtitle: Java as written when it looks like Java and holds together (quotes and
// brackets closed, no two values side by side), anything else a Java string literal.
bool looksLikeJavaExpression(std::string_view text);
bool javaShapeHolds(std::string_view text);
std::string chartTextExpression(std::string_view text);
// The Java of a value read as a number (java.lang.Double): a number as it is, a text holding a
// decimal number as that number, anything else (a blank or wordy cell, null) null.
std::string textAsNumberExpr(std::string_view x);

bool isNumericLiteral(std::string_view text);
// A field name as a reference (a variable for calculated fields), Java as written.
std::string chartFieldExpr(const model::Report* report, std::string_view text);
// The category as a text, "(no value)" for a missing or blank value, as the frequency table
// and the analyses name it.
std::string chartCategoryExpr(const model::Report* report, std::string_view text);
// The field a category or value names, or empty.
std::string chartCategoryFieldName(std::string_view text);
bool chartValueIsNumeric(const model::Report* report, std::string_view text,
                         const model::Element& element);

// Evaluation time and group, reset type and group of a chart from its dataset scope.
struct ChartScope {
  std::string evaluationTime = "Report";
  std::string evaluationGroup;
  std::string resetType;
  std::string resetGroup;
};
// Group names are the design's when the emitter is given.
ChartScope chartScopeAttrs(const model::Report* report, const model::Element& element,
                           const ReportEmitter* em = nullptr);

// Adds the counters of the report's record-count series to the design and tells the emitter
// their names. Each series counts into a map of its own, keyed by the row's category and reset
// with the chart's dataset, so the counts depend neither on row order nor on groups.
void injectChartCountInfra(Design& design, ReportEmitter& em);

}  // namespace orvane::jrxml
