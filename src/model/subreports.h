// The sub-report model: mode aliases, report keys and the compiled files of sibling reports,
// the expressions a sub-report element is written with, and the references a report holds.
//
// A sub-report names a compiled report that the runtime loads and runs at fill time, so a plain
// path from the document is used only when it stays inside the project's "reports" folder; other
// paths are treated as naming nothing. Texts beginning with "$" or a double quote are Java
// expressions and are used as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/element.h"
#include "model/report.h"

namespace orvane::model {

// "same", "newQuery", "collection" or "empty"; unknown words give "same".
std::string NormalizeSubreportDataSourceMode(std::string_view mode);
// "main" or "custom".
std::string NormalizeSubreportConnectionMode(std::string_view mode);
// "bean", "json", "tableDataset" or empty.
std::string NormalizeSubreportCollectionKind(std::string_view kind);

// "reports/" + stem + ".jasper", or empty when the key has no stem.
std::string RelativeSubreportJasperPath(std::string_view key);
// A report key from a file or report name: extension dropped, other characters than ASCII
// letters, digits, "_" and "-" as "-", letter case kept.
std::string SanitizeReportKey(std::string_view name);

// Whether the text is a Java expression rather than a path: it begins with "$" or a double quote.
bool IsSubreportExpressionText(std::string_view text);
// A plain path with backslashes as "/" and "." and ".." resolved, when it is relative and inside
// "reports/" (a bare name is put there); nothing for any other path or an expression.
std::optional<std::string> ConfinedSubreportPath(std::string_view path);

// The canonical compiled-report path: canonical stem, ".jasper" unless ".jrxml" was given, in
// "reports" when no folder is named. Expressions and blanks come back unchanged.
std::string canonicalSubreportResource(std::string_view path);

// The sub-report expression: a Java string literal of the compiled file, an expression as it
// stands, or the empty literal when nothing is named. Empty when the path leaves "reports/":
// such an element is not written.
std::string EffectiveSubreportExpression(const Element& element);
// The connection expression, empty for the "collection" and "empty" modes.
std::string EffectiveConnectionExpression(const Element& element);
// The data-source expression of the "empty" and "collection" modes, else empty.
std::string EffectiveDataSourceExpression(const Element& element);

// The expression of a mapped value; the empty literal for no source.
std::string CompileExpression(const SubreportParameterMapping& mapping);

// "monthly-sales_summary" -> "Monthly Sales Summary".
std::string humanizeReportKey(std::string_view key);
std::string DisplaySubreportTitle(const Element& element);

// The compiled files the report's sub-reports refer to (".jasper", inside "reports/"), each once,
// and their report keys. Expressions and paths outside "reports/" are left out.
std::vector<std::string> SubreportRefs(const Report* report);
std::vector<std::string> SubreportReportKeys(const Report* report);

// Fills and canonicalises a sub-report's settings in place; other elements are left alone.
void EnsureSubreportDefaults(Element* element);

// Subreport "Monthly Sales" is missing (expected reports/monthly-sales.jasper)
std::string DescribeBrokenSubreportRef(std::string_view key, std::string_view expected);

}  // namespace orvane::model
