// Conditional formats: rules of conditions on report fields that restyle or hide an element,
// compiled into Java boolean expressions of the report runtime. Rules apply top to bottom and
// the first matching rule wins. Nothing here changes the report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "model/report.h"

namespace orvane::model {

using Rules = std::vector<ConditionalFormatRule>;

// Bold, italic or underline set, or a text or background colour that is not blank.
bool HasStyleOverrides(const ConditionalFormatRule& rule);
// Visible present and false.
bool HidesElement(const ConditionalFormatRule& rule);

// New lists, in the order given: the rules with style overrides, the rules whose scope is not
// exactly "row", and those whose scope is.
Rules StyleRules(const Rules& rules);
Rules ElementRules(const Rules& rules);
Rules RowRules(const Rules& rules);

// The canonical operator of an operator or alias; unknown words come back trimmed.
std::string NormalizeConditionalFormatOperator(std::string_view op);

// The Java boolean text of one condition. Without a report every name is a text field.
// Ordering operators need a numeric or date field; values must fit the field's class.
Result<std::string> CompileConditionalFormatCondition(std::string_view field, std::string_view op,
                                                      const std::optional<json::Value>& value,
                                                      std::string_view join,
                                                      const Report* report);
// The rule's conditions folded from the left with their joins: "((c1 && c2) || c3)".
Result<std::string> CompileConditionalFormatRuleConditions(const Report* report,
                                                           const ConditionalFormatRule& rule);
// The condition guarded by the negation of every earlier condition: "!(e1) && !(e2) && (c)".
std::string CompileFirstMatchCondition(std::string_view condition,
                                       const std::vector<std::string>& earlier);
// The print-when text under which the element shows; empty when no rule hides it. Rules whose
// conditions are refused are left out; the others keep their order.
Result<std::string> CompileConditionalVisibilityExpression(const Rules& rules,
                                                           const Report* report);

bool IsNumericJavaClass(std::string_view javaClass);
bool isBooleanJavaClass(std::string_view javaClass);
// java.util.Date and its java.sql kinds, compared by their time value.
bool isDateJavaClass(std::string_view javaClass);

}  // namespace orvane::model
