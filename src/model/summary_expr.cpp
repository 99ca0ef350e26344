/*
 * Turns formulas over aggregates into report variables. A formula is parsed to a calc tree, each
 * distinct aggregate gets a total variable, its node is replaced by a $V{...} reference, and the
 * tree is compiled to the Java expression of a result variable. Upserting checks names first, then
 * ensures the totals, syncs the result variable and last stores the record; adding also places a
 * label and field. These steps share report.variables, whose order matters because a result must
 * follow the totals it reads.
 */
#include "model/summary_expr.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/calculated_fields.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/placement.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

// Counts rows because the constant is never null. The exact text also serves to recognise an
// existing COUNT(*) variable, so changing it would make reports that hold the old text gain a
// second one.
constexpr std::string_view kCountStarExpression = "new java.lang.Integer(1)";

struct aggregateRef {
  std::string calculation;
  std::string field;  // "*" for COUNT(*)
};

std::string aggregateRefKey(const aggregateRef& ref) { return ref.calculation + ":" + ref.field; }

CalcExprError InvalidExpression(std::string message = "Invalid expression") {
  return CalcExprError{std::string(CalcErrorInvalidExpression), std::move(message)};
}

CalcResult<calcNode> parseSummaryExpression(std::string_view formula, const Report& report) {
  const std::string text = strings::TrimSpace(formula);
  if (text.empty()) return std::unexpected(InvalidExpression());
  calcParser parser(text, &report, "", true);
  auto node = parser.parseComparison();
  if (!node) return std::unexpected(node.error());
  parser.skipSpace();
  // The parser can stop after a complete expression, so leftover text has to be rejected here;
  // "SUM(a) 2" must not pass as "SUM(a)".
  if (!parser.atEnd()) return std::unexpected(InvalidExpression());
  return node;
}

// Adds a node before its children, left to right, and keeps repeats: "SUM(a) / (SUM(a) + 1)" gives
// two equal entries, which EnsureSummaryExpressionVariables merges by key.
void collectAggregateRefs(const calcNode& node, std::vector<aggregateRef>& out) {
  if (node.kind == calcAggregate) out.push_back({node.text, node.aggField});
  for (const auto& child : node.children) collectAggregateRefs(child, out);
}

bool IsTextClass(const Report& report, std::string_view variableName) {
  for (const auto& v : report.variables) {
    if (v.name != variableName) continue;
    const std::string c = strings::TrimSpace(v.class_);
    return c == "String" || c == "java.lang.String";
  }
  return false;
}

// Builds a new tree and leaves the parsed one as it was. The total variables must already be in
// the report, because the class of each one decides whether its reference is marked as text or as
// a number; a variable that is not found counts as a number.
calcNode rewriteAggregateNodes(const calcNode& node, const std::map<std::string, std::string>& names,
                               const Report& report) {
  if (node.kind == calcAggregate) {
    const aggregateRef ref{node.text, node.aggField};
    auto it = names.find(aggregateRefKey(ref));
    const std::string name = it != names.end()
                                 ? it->second
                                 : sanitizeVarName(ref.calculation + "_" + ref.field);
    calcNode out;
    out.kind = calcLiteral;
    out.text = "$V{" + name + "}";
    if (IsTextClass(report, name)) {
      out.isString = true;
    } else {
      out.isNum = true;
    }
    return out;
  }
  calcNode out = node;
  out.children.clear();
  for (const auto& child : node.children) {
    out.children.push_back(rewriteAggregateNodes(child, names, report));
  }
  return out;
}

std::string ScopeOf(const SummaryExpression& e) {
  return e.scope.empty() ? std::string(TotalScopeReport) : e.scope;
}

Result<std::string> ensureAggregateForSummary(Report& report, const aggregateRef& ref,
                                              std::string_view scope, std::string_view groupId) {
  if (ref.field == "*") {
    ORVANE_ASSIGN(Variable v, EnsureCountStarVariable(report, scope, groupId));
    return v.name;
  }
  ORVANE_ASSIGN(EnsuredTotal t,
                EnsureTotalVariable(report, ref.field, ref.calculation, scope, groupId));
  return t.variable.name;
}

// The variables change only when the whole step succeeds.
Result<std::string> ensureVariablesOrRestore(Report& report, const SummaryExpression& e) {
  // A formula with two aggregates may have its first total appended before the second one fails.
  // Restoring the whole list removes it, but pointers into report.variables may not survive the
  // call.
  std::vector<Variable> before = report.variables;
  auto compiled = EnsureSummaryExpressionVariables(report, e);
  if (!compiled) report.variables = std::move(before);
  return compiled;
}

SummaryExpression* MutableByID(Report& report, std::string_view id) {
  for (auto& s : report.summaryExpressions) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

// Dataset fields are checked first, then calculated fields, variables and, for a given id, other
// summary expressions. Without an id the last check is left to UpsertSummaryExpression.
Status checkSummaryExpressionName(const Report& report, const std::string& name,
                                  const std::string& id) {
  const std::string quoted = strings::Quote(name);
  for (const auto& f : report.fields) {
    if (f.name == name) return Failf("name {} conflicts with a dataset field", quoted);
  }
  if (IsCalculatedField(report, name)) {
    return Failf("name {} conflicts with a calculated field", quoted);
  }
  const SummaryExpression* own = id.empty() ? nullptr : summaryExpressionByID(report, id);
  for (const auto& v : report.variables) {
    if (v.name != name) continue;
    // An expression saved under its stored name meets its own result variable here, which is no
    // conflict. After a rename the exemption no longer holds, so a variable that already has the
    // new name is refused.
    if (own != nullptr && own->name == name) continue;
    if (IsTotalVariable(v)) {
      return Failf("name {} conflicts with an existing total variable", quoted);
    }
    return Failf("name {} conflicts with an existing variable", quoted);
  }
  if (!id.empty()) {
    for (const auto& s : report.summaryExpressions) {
      if (s.id != id && s.name == name) return Failf("summary expression {} already exists", quoted);
    }
  }
  return Ok();
}

// Replaces the expression's result variable (found by its name, its id, or the name it had
// before a rename) or appends it.
void syncSummaryResultVariable(Report& report, const SummaryExpression& e,
                               const std::string& compiled, const std::string& givenId,
                               const std::string& oldName) {
  Variable rv;
  rv.id = givenId;
  rv.name = e.name;
  rv.class_ = JavaClassForCalcType(e.type);
  rv.expression = compiled;
  rv.calculation = "Nothing";
  rv.resetType = "None";
  rv.incrementType = "None";

  auto& vars = report.variables;
  size_t found = vars.size();
  // The value vars.size() means no match yet, so the loop stops at the first hit. When "Margin" is
  // renamed to "Profit", the old name finds the variable and it is replaced in place, leaving no
  // stale "Margin" behind.
  for (size_t i = 0; i < vars.size() && found == vars.size(); ++i) {
    const Variable& v = vars[i];
    if (v.name == e.name) found = i;
    if (!givenId.empty() && v.id == givenId && !IsTotalVariable(v)) found = i;
    if (!oldName.empty() && v.name == oldName && !IsTotalVariable(v)) found = i;
  }
  if (found == vars.size()) {
    if (rv.id.empty()) rv.id = uuid::NewString();
    vars.push_back(std::move(rv));
    return;
  }
  if (rv.id.empty()) rv.id = vars[found].id;
  vars[found] = std::move(rv);
  // Variables are computed in list order on every row: the result has to come after the
  // totals it reads, or it would show their values of the row before.
  for (size_t j = found + 1; j < vars.size(); ++j) {
    // With the list [R, A, B] and an R that now reads B, R moves to the end, giving [A, B, R]. One
    // later reference is enough, since the end lies after every total. The closing brace keeps
    // Sum_a from matching inside $V{Sum_a_b}.
    if (compiled.find("$V{" + vars[j].name + "}") != std::string::npos) {
      Variable moved = std::move(vars[found]);
      vars.erase(vars.begin() + static_cast<std::ptrdiff_t>(found));
      vars.push_back(std::move(moved));
      break;
    }
  }
}

// Falls back to the group with the highest order when the id matches none; among equals the first
// wins, and without groups the result is null.
const Group* PlacementGroup(const Report& report, const SummaryExpression& e) {
  if (const Group* g = groupByID(report, e.groupId)) return g;
  const Group* best = nullptr;
  for (const auto& g : report.groups) {
    if (best == nullptr || g.order > best->order) best = &g;
  }
  return best;
}

Result<Element> placeSummaryExpressionField(Report& report, const SummaryExpression& e) {
  const std::string scope = ScopeOf(e);
  const Group* group = scope == TotalScopeGroup ? PlacementGroup(report, e) : nullptr;
  const std::string bandId = defaultPlaceBandForScope(report, scope, group);
  if (bandId.empty()) return Fail("placement band missing");
  const std::string label = e.label.empty() ? e.name : e.label;
  return placeTotalPair(report, bandId, e.name, label, e.pattern);
}

}  // namespace

// Reads the report without changing it. A formula that passes can still fail in
// EnsureSummaryExpressionVariables, where totals are created and kinds are checked.
CalcStatus ValidateSummaryExpression(std::string_view formula, const Report& report) {
  auto node = parseSummaryExpression(formula, report);
  if (!node) return std::unexpected(node.error());
  std::vector<aggregateRef> refs;
  collectAggregateRefs(*node, refs);
  if (refs.empty()) {
    return std::unexpected(
        InvalidExpression("Expression must include at least one aggregate (SUM/AVG/COUNT/MIN/MAX)"));
  }
  return {};
}

// For "SUM(a) / COUNT(*)" two total variables are ensured, the tree becomes one reference divided
// by the other, and that tree is compiled for the expression's type.
Result<std::string> EnsureSummaryExpressionVariables(Report& report,
                                                     const SummaryExpression& expression) {
  auto node = parseSummaryExpression(expression.expression, report);
  if (!node) return Fail(node.error().ToError());
  std::vector<aggregateRef> refs;
  collectAggregateRefs(*node, refs);
  if (refs.empty()) {
    return Fail("Expression must include at least one aggregate (SUM/AVG/COUNT/MIN/MAX)");
  }
  const std::string scope = ScopeOf(expression);
  std::map<std::string, std::string> names;
  for (const auto& ref : refs) {
    const std::string key = aggregateRefKey(ref);
    if (names.count(key)) continue;
    ORVANE_ASSIGN(std::string name,
                  ensureAggregateForSummary(report, ref, scope, expression.groupId));
    names[key] = std::move(name);
  }
  const calcNode rewritten = rewriteAggregateNodes(*node, names, report);
  // Kinds are checked on the rewritten tree, since there each aggregate carries the type of its
  // variable.
  if (auto problem = CalcKindProblem(rewritten, &report)) {
    return Fail(*problem);
  }
  return finishCalcExpr(rewritten, &report, expression.type);
}

Result<Variable> EnsureCountStarVariable(Report& report, std::string_view scope,
                                         std::string_view groupId) {
  ORVANE_ASSIGN(TotalReset reset, resolveTotalReset(report, scope, groupId));
  const bool group = reset.resetType == TotalScopeGroup;
  for (const auto& v : report.variables) {
    // Reuse needs the same marker expression, calculation and reset type; the reset group is
    // compared only in group scope, so two groups get separate counters.
    if (!IsTotalVariable(v) || v.expression != kCountStarExpression) continue;
    if (NormalizeAggregate(v.calculation) != "Count") continue;
    if (!strings::EqualFold(strings::TrimSpace(v.resetType), reset.resetType)) continue;
    if (group && v.resetGroup != reset.resetGroup) continue;
    return v;
  }
  Variable v;
  v.id = uuid::NewString();
  v.name = sanitizeVarName("Count_All_" + reset.scopeLabel);
  // On a clash, eight characters of a new id are added to the name rather than taking over the
  // other variable, which may compute something else.
  bool taken = IsCalculatedField(report, v.name);
  for (const auto& other : report.variables) taken = taken || other.name == v.name;
  if (taken) v.name = sanitizeVarName(v.name + "_" + uuid::NewString().substr(0, 8));
  v.class_ = "java.lang.Integer";
  v.expression = std::string(kCountStarExpression);
  v.calculation = "Count";
  v.resetType = reset.resetType;
  v.resetGroup = reset.resetGroup;
  v.incrementType = "None";
  report.variables.push_back(v);
  return v;
}

Result<SummaryExpression> UpsertSummaryExpression(Report& report,
                                                  const SummaryExpression& in) {
  const std::string typedName = strings::TrimSpace(in.name);
  if (typedName.empty()) return Fail("name required");
  SummaryExpression next;
  next.id = strings::TrimSpace(in.id);
  next.name = sanitizeVarName(typedName);
  next.type = NormalizeCalcResultType(in.type);
  next.expression = strings::TrimSpace(in.expression);
  if (next.expression.empty()) return Fail("expression required");
  next.scope = in.scope.empty() ? std::string(TotalScopeReport) : in.scope;
  next.groupId = strings::TrimSpace(in.groupId);
  next.label = strings::TrimSpace(in.label);
  // The label falls back to the name as typed, before sanitising, so the original wording is what
  // gets shown.
  if (next.label.empty()) next.label = typedName;
  next.pattern = strings::TrimSpace(in.pattern);
  const std::string quoted = strings::Quote(next.name);

  // Every check runs before anything is created.
  ORVANE_TRY(checkSummaryExpressionName(report, next.name, next.id));
  if (next.id.empty()) {
    for (const auto& s : report.summaryExpressions) {
      if (s.name == next.name) return Failf("summary expression {} already exists", quoted);
    }
  }
  const SummaryExpression* stored = next.id.empty() ? nullptr : MutableByID(report, next.id);
  // Copied by value, because the record is overwritten below while the old name is still needed to
  // find the result variable and the placed fields.
  const std::string oldName = stored != nullptr ? stored->name : std::string();

  ORVANE_ASSIGN(std::string compiled, ensureVariablesOrRestore(report, next));
  syncSummaryResultVariable(report, next, compiled, next.id, oldName);

  if (next.id.empty()) {
    // The id is made only after the sync, so the result variable of a new expression has an id of
    // its own.
    next.id = uuid::NewString();
    report.summaryExpressions.push_back(next);
    return next;
  }
  if (SummaryExpression* existing = MutableByID(report, next.id)) {
    *existing = next;
    // Placed fields are tied to the variable by name, so a rename has to be carried over to them.
    if (oldName != next.name) rebindAllTotalFields(report, oldName, next.name);
    return next;
  }
  report.summaryExpressions.push_back(next);
  return next;
}

Result<PlacedSummaryExpression> AddSummaryExpression(Report& report,
                                                     const SummaryExpression& expression) {
  ORVANE_ASSIGN(SummaryExpression stored, UpsertSummaryExpression(report, expression));
  // The upsert succeeding means the scope's group exists, so the placement cannot fail.
  ORVANE_ASSIGN(Element field, placeSummaryExpressionField(report, stored));
  return PlacedSummaryExpression{std::move(stored), std::move(field)};
}

Status DeleteSummaryExpression(Report& report, std::string_view id) {
  const std::string i = strings::TrimSpace(id);
  auto& list = report.summaryExpressions;
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const SummaryExpression& s) { return s.id == i; });
  if (it == list.end()) return Fail("summary expression not found");
  // Copied before the erase, which destroys the record; the name is the link to the bound fields
  // and the result variable.
  const std::string name = it->name;
  list.erase(it);
  removeBoundFieldsAndLabels(report, name);
  auto& vars = report.variables;
  // A total variable of the same name is passed over, since totals may serve other expressions.
  auto v = std::find_if(vars.begin(), vars.end(),
                        [&](const Variable& x) { return x.name == name && !IsTotalVariable(x); });
  if (v != vars.end()) vars.erase(v);
  return Ok();
}

std::vector<Variable> CompiledSummaryExpressionVariables(Report& report) {
  std::vector<Variable> out;
  const std::vector<SummaryExpression> expressions = report.summaryExpressions;
  for (const auto& e : expressions) {
    auto compiled = ensureVariablesOrRestore(report, e);
    // A formula that fails is left out, along with any totals it had begun to add, and the loop
    // goes on with the rest.
    if (!compiled) continue;
    Variable v;
    v.id = e.id;
    v.name = e.name;
    v.class_ = JavaClassForCalcType(e.type);
    v.expression = std::move(*compiled);
    v.calculation = "Nothing";
    v.resetType = "None";
    out.push_back(std::move(v));
  }
  return out;
}

const SummaryExpression* SummaryExpressionByName(const Report& report, std::string_view name) {
  const std::string n = strings::TrimSpace(name);
  // A blank name would otherwise match a record whose name is empty. The returned pointer leads
  // into the report's list and is valid only until that list changes.
  if (n.empty()) return nullptr;
  for (const auto& s : report.summaryExpressions) {
    if (s.name == n) return &s;
  }
  return nullptr;
}

const SummaryExpression* summaryExpressionByID(const Report& report, std::string_view id) {
  const std::string i = strings::TrimSpace(id);
  if (i.empty()) return nullptr;
  for (const auto& s : report.summaryExpressions) {
    if (s.id == i) return &s;
  }
  return nullptr;
}

}  // namespace orvane::model
