// Summary expressions: formulas over aggregates ("SUM(a) / COUNT(*)") evaluated per report or per
// group. Every aggregate becomes a total variable shared with ordinary totals; the formula
// becomes the expression of a result variable named like the summary expression.
// A failed operation leaves the report unchanged.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/calc_expr.h"
#include "model/report.h"

namespace orvane::model {

using CalcStatus = std::expected<void, CalcExprError>;

// Parses the formula in aggregate mode; it must hold at least one aggregate.
CalcStatus ValidateSummaryExpression(std::string_view formula, const Report& report);

struct PlacedSummaryExpression {
  SummaryExpression expression;
  Element field;  // the bound field of the new pair
};
// UpsertSummaryExpression, then a new label and field pair in the scope's default band.
Result<PlacedSummaryExpression> AddSummaryExpression(Report& report,
                                                     const SummaryExpression& expression);
// Adds (no id, or an unknown id) or updates (known id) the expression with its variables;
// returns the stored record.
Result<SummaryExpression> UpsertSummaryExpression(Report& report,
                                                  const SummaryExpression& expression);
// Removes the expression, the fields bound to it with their labels, and its result variable.
// The total variables of its aggregates stay.
Status DeleteSummaryExpression(Report& report, std::string_view id);

// Ensures the total variables of the expression's aggregates and returns the compiled Java
// expression that refers to them.
Result<std::string> EnsureSummaryExpressionVariables(Report& report,
                                                     const SummaryExpression& expression);
// The COUNT(*) variable of a scope, reused or appended.
Result<Variable> EnsureCountStarVariable(Report& report, std::string_view scope,
                                         std::string_view groupId);
// The result variables of the expressions that compile (missing totals are created); the
// returned variables are not stored.
std::vector<Variable> CompiledSummaryExpressionVariables(Report& report);

// By trimmed name or id, exact; nullptr when none.
const SummaryExpression* SummaryExpressionByName(const Report& report, std::string_view name);
const SummaryExpression* summaryExpressionByID(const Report& report, std::string_view id);

}  // namespace orvane::model
