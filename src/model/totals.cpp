/*
 * Creates, reuses, rescopes and deletes the total variables of a report and keeps what refers to
 * them in step. A new total passes a check of its field's class, has its scope resolved to a reset
 * type and group, and then either reuses a matching variable or appends one, before a field and
 * label are placed. The links run by name: fields bind to it, labels carry it and expressions read
 * $V{name}, so a rename or delete has to reach them too. Report variables sit in a vector in
 * computing order, so pointers into it go stale when one is added or moved.
 */
#include "model/totals.h"

#include <algorithm>
#include <set>
#include <vector>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bands.h"
#include "model/calculated_fields.h"
#include "model/conditional_formats.h"
#include "model/constants.h"
#include "model/crosstab.h"
#include "model/groups.h"
#include "model/placement.h"
#include "model/scope.h"

namespace orvane::model {
namespace {

// This name is the only link between a label and its total: PairedLabelID searches for it and the
// rebind functions rewrite it. The total Sum_Sales_Report has the label "Sum_Sales_Report Label".
std::string LabelName(std::string_view variableName) {
  return std::string(variableName) + " Label";
}

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// Averages and spreads of whole numbers are fractions; the report engine would compute them in
// the field's integer class.
bool IsIntegerClass(std::string_view javaClass) {
  static constexpr std::string_view kIntegers[] = {
      "java.lang.Integer", "java.lang.Long", "java.lang.Short", "java.lang.Byte",
      "java.math.BigInteger", "int", "long", "short", "byte"};
  const std::string c = strings::TrimSpace(javaClass);
  return std::find(std::begin(kIntegers), std::end(kIntegers), c) != std::end(kIntegers);
}

// Compares exact spellings, so callers pass a calculation that was normalized before.
bool IsFractionalCalculation(std::string_view calculation) {
  return calculation == "Average" || calculation == "StandardDeviation" ||
         calculation == "Variance";
}

// A name that belongs only to a variable is not known here, so CheckTotalApplies turns down a
// total over it.
bool KnownValue(const Report& report, std::string_view name) {
  if (IsCalculatedField(report, name)) return true;
  for (const auto& f : report.fields) {
    if (f.name == name) return true;
  }
  return false;
}

// Sums and spreads need numbers, lowest and highest an order; counts apply to anything.
Status CheckTotalApplies(const Report& report, std::string_view field, std::string_view calc) {
  if (!KnownValue(report, field)) return Failf("field {} not found", strings::Quote(field));
  const std::string cls = FieldOrCalcClass(report, field);
  // Comes before the class checks below so that a picture column gets the message that explains
  // itself. Calculations other than Count are refused for it.
  if (IsByteArrayClass(cls) && calc != "Count") {
    return Failf("{} cannot total field {}: it holds pictures (the bytes of a binary column), "
                 "which can only be counted",
                 calc, strings::Quote(field));
  }
  const bool numeric = calc == "Sum" || IsFractionalCalculation(calc);
  if (numeric && !IsNumericJavaClass(cls)) {
    return Failf("{} cannot total field {} of class {}", calc, strings::Quote(field), cls);
  }
  if ((calc == "Lowest" || calc == "Highest") && !IsOrderedJavaClass(cls)) {
    return Failf("{} cannot total field {} of class {}", calc, strings::Quote(field), cls);
  }
  return Ok();
}

// Count is an Integer whatever it counts. An Average over java.lang.Integer is declared Double,
// while a Sum over it stays Integer and an Average over java.math.BigDecimal stays BigDecimal.
std::string TotalClass(const Report& report, std::string_view fieldName,
                       std::string_view calculation) {
  if (calculation == "Count") return "java.lang.Integer";
  std::string cls = FieldOrCalcClass(report, fieldName);
  if (IsFractionalCalculation(calculation) && IsIntegerClass(cls)) return "java.lang.Double";
  return cls;
}

// Variables and calculated fields share one namespace in the design.
bool VariableNameTaken(const Report& report, std::string_view name) {
  for (const auto& v : report.variables) {
    if (v.name == name) return true;
  }
  return IsCalculatedField(report, name);
}

// The first eight characters of a UUID tell apart two totals whose plain names would be equal.
std::string UniqueSuffixName(std::string_view name) {
  return sanitizeVarName(std::string(name) + "_" + uuid::NewString().substr(0, 8));
}

std::string NormalizedCalc(std::string_view calculation) {
  if (Blank(calculation)) return "Sum";
  return NormalizeAggregate(calculation);
}

// Two totals are the same when expression, calculation and reset agree; the name plays no part, so
// a renamed total is still reused. The stored calculation is normalized for the comparison, but
// the one passed in must be normalized already. The group matters only for a Group reset.
const Variable* FindMatchingTotalVariable(const Report& report, std::string_view expression,
                                          std::string_view calculation,
                                          std::string_view resetType,
                                          std::string_view resetGroup) {
  const bool group = strings::EqualFold(resetType, "Group");
  for (const auto& v : report.variables) {
    if (!IsTotalVariable(v) || v.expression != expression) continue;
    if (NormalizeAggregate(v.calculation) != calculation) continue;
    if (!strings::EqualFold(strings::TrimSpace(v.resetType), resetType)) continue;
    if (group && v.resetGroup != resetGroup) continue;
    return &v;
  }
  return nullptr;
}

Variable* VariableByID(Report& report, std::string_view id) {
  for (auto& v : report.variables) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

bool BoundToVariable(const Element& e, std::string_view name) {
  return e.binding.type == ExprVariable && e.binding.variable == name;
}

// Tells the generated placeholder "<name>" from text somebody typed: only the former is rewritten
// when the variable gets another name.
bool IsAngleText(std::string_view text) {
  return text.size() >= 2 && text.front() == '<' && text.back() == '>';
}

// The first static text of the field's band named after the variable.
std::string PairedLabelID(const Report& report, const Element& field, std::string_view name) {
  const Band* band = BandByID(report, field.bandId);
  if (band == nullptr) return {};
  const std::string label = LabelName(name);
  for (const auto& id : band->items) {
    auto it = report.elements.find(id);
    if (it == report.elements.end() || it->first == field.id) continue;
    if (it->second.type == ElementStaticText && it->second.name == label) return id;
  }
  return {};
}

// Replaces every "$V{from}" of the text by "$V{to}"; whether anything changed.
bool RenameVariableRefs(std::string& text, const std::string& from, const std::string& to) {
  // The closing brace belongs to the search text. Renaming Sum_Sales therefore leaves
  // $V{Sum_Sales_Report} alone.
  const std::string needle = "$V{" + from + "}";
  if (text.find(needle) == std::string::npos) return false;
  text = strings::ReplaceAll(text, needle, "$V{" + to + "}");
  return true;
}

// The variables that read a total by name (the result variables of summary expressions, say)
// read it under its new name, and still come after it: variables are computed in list order.
void followRenamedTotal(Report& report, const std::string& from, const std::string& to) {
  if (from.empty() || to.empty() || from == to) return;
  auto& vars = report.variables;
  std::vector<size_t> readers;
  for (size_t i = 0; i < vars.size(); ++i) {
    // The total itself, under its old or new name, is no reader and must not be moved. The test
    // comes first so that its expression is not rewritten either.
    if (vars[i].name != from && vars[i].name != to &&
        RenameVariableRefs(vars[i].expression, from, to)) {
      readers.push_back(i);
    }
  }
  if (readers.empty()) return;
  size_t total = vars.size();
  for (size_t i = 0; i < vars.size(); ++i) {
    if (vars[i].name == to) total = i;
  }
  // Without a variable under the new name there is nothing to come after; the references are
  // renamed all the same.
  if (total == vars.size()) return;
  std::vector<Variable> moved;
  // Going from the back keeps the smaller indexes valid while erasing, and inserting at the front
  // of moved keeps the readers in their former order. With the list A, R1, T, R2 and total T, only
  // R1 stands too early, and the result is A, T, R2, R1.
  for (auto it = readers.rbegin(); it != readers.rend(); ++it) {
    if (*it > total) continue;
    moved.insert(moved.begin(), std::move(vars[*it]));
    vars.erase(vars.begin() + static_cast<std::ptrdiff_t>(*it));
  }
  for (auto& v : moved) vars.push_back(std::move(v));
}

}  // namespace

// A blank calculation counts like "Nothing": such a variable, for example the result of a summary
// expression, is computed but accumulates no rows.
bool IsTotalVariable(const Variable& variable) {
  const std::string c = strings::TrimSpace(variable.calculation);
  return !c.empty() && !strings::EqualFold(c, "Nothing");
}

// Only two scopes exist here, so any reset type other than Group, a blank one included, is
// reported as Report.
std::string TotalScopeFromVariable(const Variable& variable) {
  if (strings::EqualFold(strings::TrimSpace(variable.resetType), "Group")) {
    return std::string(TotalScopeGroup);
  }
  return std::string(TotalScopeReport);
}

std::string SourceFieldFromExpression(std::string_view expression) {
  const std::string e = strings::TrimSpace(expression);
  // Four characters are the least a reference can have, the three of "$F{" and the brace.
  // "$F{Sales}" has nine, so the five from position 3 give "Sales". An expression of another shape
  // gives an empty string, on which the scope setters refuse to work.
  if (e.size() < 4 || e.back() != '}') return {};
  if (strings::HasPrefix(e, "$F{") || strings::HasPrefix(e, "$V{")) {
    return strings::TrimSpace(std::string_view(e).substr(3, e.size() - 4));
  }
  return {};
}

// An empty result means the band has no opinion, and TotalElementNeedsScopeSync then leaves the
// total as it is. The group's header bands count like its footer.
std::string DefaultTotalScopeForBand(std::string_view bandType) {
  if (bandType == BandSummary) return std::string(TotalScopeReport);
  if (bandType == BandGroupFooter || bandType == BandGroupHeader ||
      bandType == BandGroupColumnHeader) {
    return std::string(TotalScopeGroup);
  }
  return {};
}

Variable* VariableByName(Report& report, std::string_view name) {
  const std::string n = strings::TrimSpace(name);
  for (auto& v : report.variables) {
    if (v.name == n) return &v;
  }
  return nullptr;
}

const Variable* VariableByName(const Report& report, std::string_view name) {
  // The cast lets both overloads share one search; the other overload only reads the report, so
  // nothing const is changed.
  return VariableByName(const_cast<Report&>(report), name);
}

const Group* groupByID(const Report& report, std::string_view id) {
  const std::string i = strings::TrimSpace(id);
  // Stops a blank id from matching a group whose own id is empty.
  if (i.empty()) return nullptr;
  for (const auto& g : report.groups) {
    if (g.id == i) return &g;
  }
  return nullptr;
}

Result<TotalReset> resolveTotalReset(const Report& report, std::string_view scope,
                                     std::string_view groupId) {
  TotalReset r;
  // Any scope but the exact Group constant is taken as Report, and the group id is then ignored
  // without being checked.
  if (scope != TotalScopeGroup) {
    r.resetType = std::string(TotalScopeReport);
    r.scopeLabel = std::string(TotalScopeReport);
    return r;
  }
  const Group* group = groupByID(report, groupId);
  if (group == nullptr) {
    // An id that was given but matches no group is an error. Only a blank one falls back to the
    // group with the highest order, the earlier in the list on a tie.
    if (!Blank(groupId)) return Fail("group not found");
    for (const auto& g : report.groups) {
      if (group == nullptr || g.order > group->order) group = &g;
    }
    if (group == nullptr) return Fail("no group available for current-group total");
  }
  r.resetType = std::string(TotalScopeGroup);
  r.resetGroup = group->name;
  r.scopeLabel = group->name;
  // A copy, so the result stays usable however the report's groups change afterwards.
  r.group = *group;
  return r;
}

// Returns the matching total or appends a new one. Each failure comes before the append, so a
// failed call leaves the report as it was. Except for an empty calculation, which means Sum, the
// caller passes a normalized name, since it is compared and stored as given.
Result<EnsuredTotal> EnsureTotalVariable(Report& report, std::string_view fieldName,
                                         std::string_view calculation, std::string_view scope,
                                         std::string_view groupId) {
  const std::string field = strings::TrimSpace(fieldName);
  if (field.empty()) return Fail("field name required");
  const std::string calc = calculation.empty() ? "Sum" : std::string(calculation);
  ORVANE_TRY(CheckTotalApplies(report, field, calc));
  ORVANE_ASSIGN(TotalReset reset, resolveTotalReset(report, scope, groupId));
  const std::string expression = JasperValueRef(report, field);

  EnsuredTotal out;
  out.group = reset.group;
  if (const Variable* v =
          FindMatchingTotalVariable(report, expression, calc, reset.resetType, reset.resetGroup)) {
    out.variable = *v;
    return out;
  }
  Variable v;
  v.id = uuid::NewString();
  // Sum of Sales gives Sum_Sales_Report for the whole report and Sum_Sales_Region for the group
  // Region.
  v.name = sanitizeVarName(calc + "_" + field + "_" + reset.scopeLabel);
  // The name can be in use though no total matched, for instance by a variable whose expression or
  // reset was changed after it was created.
  if (VariableNameTaken(report, v.name)) v.name = UniqueSuffixName(v.name);
  v.class_ = TotalClass(report, field, calc);
  v.expression = expression;
  v.calculation = calc;
  v.resetType = reset.resetType;
  v.resetGroup = reset.resetGroup;
  v.incrementType = "None";
  // May move the whole vector, so callers must not use a Variable pointer they took before this
  // call.
  report.variables.push_back(v);
  out.variable = std::move(v);
  return out;
}

Result<PlacedTotal> AddTotal(Report& report, const TotalOptions& options) {
  const std::string field = strings::TrimSpace(options.fieldName);
  if (field.empty()) return Fail("field name required");
  const std::string calc = NormalizedCalc(options.calculation);
  const std::string scope =
      options.scope.empty() ? std::string(TotalScopeReport) : options.scope;

  // Everything that can fail is checked before the report changes.
  ORVANE_TRY(CheckTotalApplies(report, field, calc));
  ORVANE_ASSIGN(TotalReset reset, resolveTotalReset(report, scope, options.groupId));
  std::string bandId = strings::TrimSpace(options.placeBandId);
  if (!bandId.empty() && BandByID(report, bandId) == nullptr) {
    return Fail("placement band missing");
  }
  if (bandId.empty() && scope == TotalScopeGroup && !reset.group) {
    return Fail("placement band missing");
  }

  ORVANE_ASSIGN(EnsuredTotal ensured,
                EnsureTotalVariable(report, field, calc, scope, options.groupId));
  if (bandId.empty()) {
    // The ensured total carries a copy of the group, so the report's own one is looked up again by
    // id before its band is chosen.
    const Group* group = ensured.group ? groupByID(report, ensured.group->id) : nullptr;
    bandId = defaultPlaceBandForScope(report, scope, group);
  }
  std::string label = strings::TrimSpace(options.label);
  if (label.empty()) label = calc + "(" + field + ")";
  ORVANE_ASSIGN(Element placed,
                placeTotalPair(report, bandId, ensured.variable.name, label,
                               strings::TrimSpace(options.pattern)));
  return PlacedTotal{std::move(ensured.variable), std::move(placed)};
}

// A blank group id is allowed and falls to the group with the highest order, as resolveTotalReset
// decides.
Result<PlacedTotal> AddGroupAggregate(Report& report, std::string_view groupId,
                                      std::string_view fieldName, std::string_view calculation) {
  TotalOptions o;
  o.fieldName = std::string(fieldName);
  o.calculation = std::string(calculation);
  o.scope = std::string(TotalScopeGroup);
  o.groupId = std::string(groupId);
  return AddTotal(report, o);
}

// Binds this one field to a total of the wanted scope and leaves the old variable in place,
// because other fields or expressions may still read it. SetVariableTotalScope is the one that
// changes the total for everything bound to it.
Status SetElementTotalScope(Report& report, std::string_view elementId, std::string_view scope,
                            std::string_view groupId) {
  auto it = report.elements.find(std::string(elementId));
  if (it == report.elements.end() || it->second.type != ElementField) {
    return Fail("total field not found");
  }
  const Expression& binding = it->second.binding;
  const Variable* old = nullptr;
  if (binding.type == ExprVariable && !Blank(binding.variable)) {
    old = VariableByName(report, binding.variable);
  }
  if (old == nullptr || !IsTotalVariable(*old)) {
    return Fail("element is not bound to a total variable");
  }
  const std::string source = SourceFieldFromExpression(old->expression);
  if (source.empty()) return Fail("cannot determine source field for total");
  const std::string calc = NormalizedCalc(old->calculation);
  // Source, calculation and name are copied out of the old variable here, because
  // EnsureTotalVariable below may append to the vector and leave the pointer dangling.
  const std::string oldName = old->name;
  const std::string s = scope.empty() ? std::string(TotalScopeReport) : std::string(scope);
  std::string group(groupId);
  if (s == TotalScopeGroup && Blank(group)) {
    // The group around the element is preferred. If it stands in none, the id stays blank and
    // resolveTotalReset picks a group.
    if (const Group* enclosing = EnclosingGroup(report, it->second)) group = enclosing->id;
  }
  ORVANE_ASSIGN(EnsuredTotal ensured, EnsureTotalVariable(report, source, calc, s, group));
  rebindTotalField(report, it->second, oldName, ensured.variable.name);
  return Ok();
}

// Changes the variable itself, so its fields and readers go along. If another total already has
// the same expression, calculation and new reset, the two are merged into that one instead of
// computing the same value twice.
Status SetVariableTotalScope(Report& report, std::string_view variableId, std::string_view scope,
                             std::string_view groupId) {
  Variable* v = VariableByID(report, variableId);
  if (v == nullptr) return Fail("variable not found");
  if (!IsTotalVariable(*v)) return Fail("not a total variable");
  const std::string source = SourceFieldFromExpression(v->expression);
  if (source.empty()) return Fail("cannot determine source field for total");
  const std::string calc = NormalizedCalc(v->calculation);
  const std::string s = scope.empty() ? std::string(TotalScopeReport) : std::string(scope);
  ORVANE_ASSIGN(TotalReset reset, resolveTotalReset(report, s, groupId));

  for (const auto& other : report.variables) {
    if (other.id == v->id || !IsTotalVariable(other) || other.expression != v->expression) {
      continue;
    }
    if (NormalizeAggregate(other.calculation) != calc) continue;
    if (!strings::EqualFold(strings::TrimSpace(other.resetType), reset.resetType)) continue;
    if (reset.resetType == TotalScopeGroup && other.resetGroup != reset.resetGroup) continue;
    // Copies are needed because followRenamedTotal can move variables about, after which v and
    // other no longer point at the same entries.
    const std::string id = v->id;
    const std::string from = v->name;
    const std::string to = other.name;
    // Fields and readers must be moved over before the delete: DeleteVariable removes the elements
    // still bound to the name and refuses while a summary expression reads it.
    rebindAllTotalFields(report, from, to);
    followRenamedTotal(report, from, to);
    return DeleteVariable(report, id);
  }

  std::string name = sanitizeVarName(calc + "_" + source + "_" + reset.scopeLabel);
  if (name != v->name) {
    for (const auto& other : report.variables) {
      // The variable's own entry is skipped, so only a different variable with the wanted name
      // forces a suffix.
      if (other.id != v->id && other.name == name) {
        name = UniqueSuffixName(name);
        break;
      }
    }
  }
  const std::string oldName = v->name;
  v->name = name;
  v->resetType = reset.resetType;
  v->resetGroup = reset.resetGroup;
  v->calculation = calc;
  rebindAllTotalFields(report, oldName, name);
  // Runs after the variable has its new name, since it looks the total up by that name to put the
  // readers behind it.
  followRenamedTotal(report, oldName, name);
  return Ok();
}

bool TotalElementNeedsScopeSync(const Report& report, std::string_view elementId) {
  auto it = report.elements.find(std::string(elementId));
  if (it == report.elements.end()) return false;
  const Element& e = it->second;
  if (e.type != ElementField || e.binding.type != ExprVariable) return false;
  const Variable* v = VariableByName(report, e.binding.variable);
  // VariableByName trims its argument, whereas BoundToVariable compares exactly. Asking for equal
  // names here leaves out a binding that matches only after trimming.
  if (v == nullptr || v->name != e.binding.variable || !IsTotalVariable(*v)) return false;
  const Band* band = BandByID(report, e.bandId);
  if (band == nullptr) return false;
  const std::string expected = DefaultTotalScopeForBand(band->type);
  if (expected.empty()) return false;
  if (TotalScopeFromVariable(*v) != expected) return true;
  if (expected == TotalScopeGroup) {
    const Group* g = EnclosingGroup(report, e);
    // Within the Group scope a total is still out of place when it resets on another group, as
    // after moving a field from one group's footer to another's. Outside any group there is
    // nothing to compare with.
    return g != nullptr && g->name != v->resetGroup;
  }
  return false;
}

Result<bool> SyncTotalElementToBandDefault(Report& report, std::string_view elementId) {
  if (!TotalElementNeedsScopeSync(report, elementId)) return false;
  // The check above has already established that the element, its variable and its band exist, so
  // they are used here without testing again.
  const Element& e = report.elements.find(std::string(elementId))->second;
  const Band* band = BandByID(report, e.bandId);
  const std::string expected = DefaultTotalScopeForBand(band->type);
  std::string group;
  if (expected == TotalScopeGroup) {
    if (const Group* g = EnclosingGroup(report, e)) group = g->id;
  }
  ORVANE_TRY(SetElementTotalScope(report, elementId, expected, group));
  return true;
}

Status UpdateVariable(Report& report, const Variable& in) {
  Variable* v = nullptr;
  // A given id decides alone and does not fall back to the name when it is not found. The name is
  // used only when the id is blank, and the first match wins.
  if (!Blank(in.id)) {
    v = VariableByID(report, in.id);
  } else if (!in.name.empty()) {
    for (auto& candidate : report.variables) {
      if (candidate.name == in.name) {
        v = &candidate;
        break;
      }
    }
  }
  if (v == nullptr) return Fail("variable not found");
  // Tested before anything is written, so a name clash leaves the variable untouched.
  if (!Blank(in.name) && in.name != v->name) {
    for (const auto& other : report.variables) {
      if (&other != v && other.name == in.name) {
        return Failf("variable {} already exists", strings::Quote(in.name));
      }
    }
  }
  // A blank member of the input means "keep what is there", so callers can fill in just what they
  // want changed.
  auto take = [](std::string& to, const std::string& from) {
    if (!Blank(from)) to = from;
  };
  take(v->id, in.id);
  take(v->name, in.name);
  take(v->expression, in.expression);
  take(v->class_, in.class_);
  take(v->incrementType, in.incrementType);
  const std::string calc = NormalizeAggregate(in.calculation);
  if (!calc.empty()) v->calculation = calc;
  // Type and group are replaced together: going from Group to Report with an empty group also
  // clears the old group name.
  if (!Blank(in.resetType)) {
    v->resetType = in.resetType;
    v->resetGroup = in.resetGroup;
  }
  return Ok();
}

Status DeleteVariable(Report& report, std::string_view variableId) {
  const std::string id = strings::TrimSpace(variableId);
  auto it = std::find_if(report.variables.begin(), report.variables.end(),
                         [&](const Variable& v) { return v.id == id; });
  if (it == report.variables.end()) return Fail("variable not found");
  const std::string name = it->name;
  // A summary expression reads its totals through its result variable; without the total its
  // formula would no longer compile.
  const std::string ref = "$V{" + name + "}";
  for (const auto& s : report.summaryExpressions) {
    // The expression's own result variable has the same name and may be deleted; only other
    // expressions that read the variable stand in the way.
    if (s.name == name) continue;
    for (const auto& v : report.variables) {
      // The test for "not a total" picks out the expression's result variable, whose text names
      // the totals it reads. With Sum_Sales_Report inside the result "ratio", deleting the sum is
      // refused with the label of that expression, or its name if it has no label.
      if (v.name == s.name && !IsTotalVariable(v) && v.expression.find(ref) != std::string::npos) {
        return Failf("variable {} is used by summary expression {}", strings::Quote(name),
                     strings::Quote(s.label.empty() ? s.name : s.label));
      }
    }
  }
  report.variables.erase(it);
  removeBoundFieldsAndLabels(report, name);
  return Ok();
}

void removeBoundFieldsAndLabels(Report& report, std::string_view variableName) {
  if (variableName.empty()) return;
  // Band order first, so that each field takes the label that comes first after the ones
  // already taken.
  std::vector<std::string> fields;
  std::set<std::string> seen;
  for (const auto& band : report.bands) {
    for (const auto& id : band.items) {
      auto it = report.elements.find(id);
      if (it != report.elements.end() && BoundToVariable(it->second, variableName) &&
          seen.insert(id).second) {
        fields.push_back(id);
      }
    }
  }
  for (const auto& [id, e] : report.elements) {
    // Picks up bound elements that no band lists. The set keeps those already found in a band from
    // being added twice.
    if (BoundToVariable(e, variableName) && seen.insert(id).second) fields.push_back(id);
  }
  for (const auto& id : fields) {
    auto it = report.elements.find(id);
    if (it == report.elements.end()) continue;
    // Looked up while the field still exists, since the search starts from the field's band. The
    // ids were gathered beforehand because removing elements changes the map.
    const std::string label = PairedLabelID(report, it->second, variableName);
    RemoveElement(report, id);
    if (!label.empty()) RemoveElement(report, label);
  }
}

void rebindTotalField(Report& report, Element& element, std::string_view oldName,
                      std::string_view newName) {
  if (oldName.empty() || newName.empty() || oldName == newName) return;
  // Copied first, so that a view into the element's own binding stays readable when the binding is
  // replaced.
  const std::string from(oldName);
  const std::string to(newName);
  element.binding = Expression{};
  element.binding.type = std::string(ExprVariable);
  element.binding.variable = to;
  // A name somebody chose is kept; only the generated or an empty one follows the variable.
  if (element.name == from || element.name.empty()) element.name = to;
  if (IsAngleText(element.text)) element.text = "<" + to + ">";
  // The label still bears the old name at this point, so that is the one to search for. Just its
  // name changes, not the text it shows.
  const std::string label = PairedLabelID(report, element, from);
  if (!label.empty()) report.elements[label].name = LabelName(to);
}

void rebindAllTotalFields(Report& report, std::string_view oldName, std::string_view newName) {
  if (oldName.empty() || newName.empty() || oldName == newName) return;
  const std::string from(oldName);
  const std::string to(newName);
  const std::string oldLabel = LabelName(from);
  for (auto& [id, e] : report.elements) {
    if (BoundToVariable(e, from)) {
      e.binding.variable = to;
      if (e.name == from) e.name = to;
      if (IsAngleText(e.text)) e.text = "<" + to + ">";
    }
    // Goes by the name alone, in whichever band the element stands, unlike the single-field
    // version, which takes one label from the field's own band.
    if (e.name == oldLabel) e.name = LabelName(to);
  }
}

namespace {

bool IsFloating(std::string_view cls) {
  return cls == "java.lang.Double" || cls == "java.lang.Float";
}

// Whether a Sum (or, fractional, an Average) declared as `declared` holds every total of values
// of class `value` exactly, as the writer computes it: a whole number at least as wide, a
// decimal, or a double over values no wider than 32 bits (and over binary fractions).
bool TotalClassSuits(std::string_view declared, std::string_view value, bool fractional) {
  const int v = WholeNumberBits(value);
  const int d = WholeNumberBits(declared);
  if (v > 0) {
    if (declared == "java.math.BigDecimal") return true;
    if (fractional) return declared == "java.lang.Double";
    // A Sum over Integer, 32 bits, may be declared Long or Double. Over Long, 64 bits, Double no
    // longer suits, because it holds whole numbers exactly only up to 53 bits.
    return d >= v || (declared == "java.lang.Double" && v <= 32);
  }
  if (value == "java.math.BigDecimal") return declared == "java.math.BigDecimal";
  if (IsFloating(value)) {
    return declared == "java.lang.Double" || declared == "java.math.BigDecimal" ||
           declared == value;
  }
  return IsNumericJavaClass(declared);
}

// The class a total over a value of class `value` is declared with; its current class when that
// suits.
std::string FollowingTotalClass(const Variable& total, const std::string& value) {
  const std::string calc = NormalizeAggregate(strings::TrimSpace(total.calculation));
  const std::string declared = DesignJavaClass(total.class_);
  // Counts do not depend on the value's class, so any numeric declaration stays.
  if (calc == "Count" || calc == "DistinctCount") {
    return IsNumericJavaClass(declared) ? total.class_ : "java.lang.Integer";
  }
  if (calc == "Lowest" || calc == "Highest" || calc == "First") {
    // These return one of the values themselves and so take their class. Object can hold any value
    // and is left alone.
    return declared == "java.lang.Object" ? total.class_ : value;
  }
  const bool fractional = IsFractionalCalculation(calc);
  if (calc != "Sum" && !fractional) return total.class_;
  if (!IsNumericJavaClass(value) && WholeNumberBits(value) == 0) {
    // A total of text stops in the writer; a blank class at least declares a number.
    return Blank(total.class_) || declared == "java.lang.String" ? "java.lang.Double"
                                                                 : total.class_;
  }
  // A suitable class is returned as it was written, so a deliberately wider one survives. A Sum
  // declared Integer over a field that is now Long fails the test and becomes Long; an Average
  // declared Integer becomes Double.
  if (!Blank(total.class_) && TotalClassSuits(declared, value, fractional)) {
    return total.class_;
  }
  return fractional && WholeNumberBits(value) > 0 ? "java.lang.Double" : value;
}

const Field* NamedField(const std::vector<Field>& fields, std::string_view name) {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// A crosstab group's or measure's declared class: the field's new one where it declared the
// former, and for the measures whose value is the field's own (Minimum, Maximum, First) that
// class.
template <class Part>
void FollowCrosstabClass(const Report& report, Part& part, bool sameAsValue) {
  const std::string name = strings::TrimSpace(part.field);
  // A part without a declared class, without a field or with an expression of its own has nothing
  // that could follow the field.
  if (Blank(part.valueClass) || name.empty() || !Blank(part.expression)) return;
  const Field* field = NamedField(report.fields, name);
  if (field == nullptr) return;
  const std::string now = DesignJavaClass(field->class_, field->dataType);
  const std::string declared = DesignJavaClass(part.valueClass);
  if (declared == now) return;
  // A class equal to the field's former one was evidently taken from the field and moves with it.
  // Any other is treated as chosen and kept, except where the measure returns the field's own
  // value.
  if ((!field->formerClass.empty() && DesignJavaClass(field->formerClass) == declared) ||
      sameAsValue) {
    part.valueClass = now;
  }
}

}  // namespace

// Called with the fields as they were before, while the report already holds the new ones. The
// order of the passes matters: the field pass sets formerClass, which the calculated fields and
// crosstabs consult, and totals come after the calculated fields they may read.
void FollowFieldClasses(Report& report, const std::vector<Field>& previous) {
  for (auto& f : report.fields) {
    const Field* before = NamedField(previous, f.name);
    if (before == nullptr) continue;
    const std::string now = DesignJavaClass(f.class_, f.dataType);
    const std::string was = DesignJavaClass(before->class_, before->dataType);
    // The first class the program read the column as is the one expressions were written for;
    // a field read again (which records none) keeps the record.
    const std::string former = before->formerClass.empty() ? was : before->formerClass;
    if (now != was) {
      // A column going from Integer to Long and later to BigDecimal keeps Integer as its former
      // class. Should it return to Integer, the record is cleared below.
      f.formerClass = former;
    } else if (f.formerClass.empty()) {
      f.formerClass = before->formerClass;
    }
    if (DesignJavaClass(f.formerClass) == now) f.formerClass.clear();
  }

  // Calculated fields first: totals over them follow their classes.
  const std::vector<Variable> compiled = CompiledCalculatedVariables(report);
  for (auto& c : report.calculatedFields) {
    // Only Integer results can become too narrow here. If such a formula reads a field whose class
    // changed and is now a whole number of 64 bits or more, its type is raised to Long.
    if (JavaClassForCalcType(c.type) != "java.lang.Integer") continue;
    auto it = std::find_if(compiled.begin(), compiled.end(),
                           [&](const Variable& v) { return v.name == c.name; });
    if (it == compiled.end()) continue;
    for (const auto& f : report.fields) {
      if (f.formerClass.empty() || WholeNumberBits(DesignJavaClass(f.class_, f.dataType)) < 64) {
        continue;
      }
      if (it->expression.find("$F{" + f.name + "}") == std::string::npos) continue;
      c.type = std::string(CalcResultLong);
      break;
    }
  }

  for (auto& v : report.variables) {
    if (!IsTotalVariable(v)) continue;
    const std::string source = SourceFieldFromExpression(v.expression);
    if (source.empty()) continue;
    // A total of another variable (a summary expression's result) follows that variable.
    const Variable* read = VariableByName(report, source);
    // A calculated field takes precedence over a variable of the same name, and a total must not
    // take its class from itself.
    if (read == &v || IsCalculatedField(report, source)) read = nullptr;
    const std::string cls = read != nullptr ? DesignJavaClass(read->class_)
                                            : strings::TrimSpace(FieldOrCalcClass(report, source));
    // The loop goes in list order, so a total that reads an earlier one sees the class just given
    // to that one.
    v.class_ = FollowingTotalClass(v, cls);
  }

  for (auto& [id, e] : report.elements) {
    for (auto* groups : {&e.crosstabRowGroups, &e.crosstabColumnGroups}) {
      // Row and column groups pass false, so a class set apart from the field's stays. For
      // measures it depends on the calculation: a Maximum has to match its field, a Sum need not.
      for (auto& g : *groups) FollowCrosstabClass(report, g, false);
    }
    for (auto& m : e.crosstabMeasures) {
      const std::string c = NormalizeCrosstabCalculation(m.calculation);
      FollowCrosstabClass(report, m, c == "Minimum" || c == "Maximum" || c == "First");
    }
  }
}

}  // namespace orvane::model
