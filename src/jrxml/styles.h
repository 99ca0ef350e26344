// Styles of the design: the named report styles elements refer to, and the conditional styles
// that carry an element's conditional formats. Rules that hide an element become its print-when
// expression. Rule sets that do not compile leave the element as it is.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jrxml/records.h"
#include "model/conditional_formats.h"
#include "model/report.h"

namespace orvane::jrxml {

// A named style after its normal form: colours, font name and size, and the font flags.
Style reportStyleXML(const model::ReportStyle& style);

// The element's own style with one conditional style per rule that changes appearance, each
// guarded so that only the first matching rule applies; nothing when no rule restyles.
Result<std::optional<Style>> buildConditionalStyle(std::string_view name,
                                                   const model::Rules& rules,
                                                   const model::Report& report);

// Moves the element's colours and bold, italic and underline flags into the style, so that a
// matching condition can override them.
void transferAppearanceToStyle(Element& record, Style& style);

// Joins the print-when expression of the hiding rules to the element's own.
void applyConditionalVisibility(Element& record, const model::Rules& rules,
                                const model::Report& report);

// Visibility, then the conditional style (added to the list and named on the element).
void applyRulesToElement(Element& record, const model::Rules& rules, std::string_view styleName,
                         const model::Report& report, std::vector<Style>& conditionalStyles);

// The design's style list: the report styles in use, the conditional styles in creation order,
// then a bare style for every other name in use. Each name once.
std::vector<Style> collectReportStyles(const model::Report& report,
                                       const std::vector<Style>& conditionalStyles);
// The same with the style names the elements use (trimmed) already gathered.
std::vector<Style> collectReportStyles(const model::Report& report, std::set<std::string> used,
                                       const std::vector<Style>& conditionalStyles);

}  // namespace orvane::jrxml
