// Totals: report variables that aggregate one field over the report or a group, and the
// label-and-field pair that shows each of them. A failed operation leaves the report unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/report.h"

namespace orvane::model {

// A variable with a calculation other than "Nothing" (any case); blank is not one.
bool IsTotalVariable(const Variable& variable);
// "Group" when the trimmed reset type is group (any case), else "Report".
std::string TotalScopeFromVariable(const Variable& variable);
// The name inside "$F{...}" or "$V{...}", trimmed; empty for anything else.
std::string SourceFieldFromExpression(std::string_view expression);
// "Report" for the summary band, "Group" for group header, footer and column header bands,
// empty for every other band type.
std::string DefaultTotalScopeForBand(std::string_view bandType);

// The first variable of the trimmed name, or nullptr.
Variable* VariableByName(Report& report, std::string_view name);
const Variable* VariableByName(const Report& report, std::string_view name);

struct TotalReset {
  std::string resetType;   // "Report" or "Group"
  std::string resetGroup;  // the group's name for "Group"
  std::string scopeLabel;  // "Report" or the group's name
  std::optional<Group> group;
};
// The reset of a scope: exactly "Group" resets per group (the one of the id, else the innermost),
// anything else per report.
Result<TotalReset> resolveTotalReset(const Report& report, std::string_view scope,
                                     std::string_view groupId);

struct EnsuredTotal {
  Variable variable;
  std::optional<Group> group;  // the group of a "Group" scope
};
// Reuses the total of the same expression, calculation and reset, or appends a new one. An
// empty calculation is "Sum"; others are used as given.
Result<EnsuredTotal> EnsureTotalVariable(Report& report, std::string_view fieldName,
                                         std::string_view calculation, std::string_view scope,
                                         std::string_view groupId);

struct PlacedTotal {
  Variable variable;
  Element field;  // the bound field of the new pair
};
// Ensures the total variable and places a new label and field pair for it in the given band,
// else in the scope's default band (created when missing).
Result<PlacedTotal> AddTotal(Report& report, const TotalOptions& options);
// AddTotal for one group with the default label, pattern and band.
Result<PlacedTotal> AddGroupAggregate(Report& report, std::string_view groupId,
                                      std::string_view fieldName, std::string_view calculation);

// Binds a total field to the total of the same source and calculation in another scope.
Status SetElementTotalScope(Report& report, std::string_view elementId, std::string_view scope,
                            std::string_view groupId);
// Moves a total variable to another scope: renamed after it, or merged into an equal total.
Status SetVariableTotalScope(Report& report, std::string_view variableId, std::string_view scope,
                             std::string_view groupId);
// Whether a total field's variable resets otherwise than the band it lies in suggests.
bool TotalElementNeedsScopeSync(const Report& report, std::string_view elementId);
// Rebinds the field to the scope of its band when needed; true when it changed.
Result<bool> SyncTotalElementToBandDefault(Report& report, std::string_view elementId);

// Updates the variable of the id, or when no id is given the one of the name. Blank values keep
// the stored ones; a rename onto another variable's name is refused.
Status UpdateVariable(Report& report, const Variable& variable);
// Removes the variable, the fields bound to it and each field's label.
Status DeleteVariable(Report& report, std::string_view variableId);

// Keeps what reads the report's fields in step with their classes once the fields were replaced
// (a query edit, the SQL editor's Apply, another connection, the wizard's build); `previous` is
// the field list before. A field whose class differs from the one of the same name there records
// the class it had (formerClass; dropped when the class returns to it). Every total over a field
// or calculated field then declares a class its calculation can hold: counts a whole number,
// Lowest, Highest and First the value's own class, Sum and Average a class that keeps the
// values exact (the field's own, or Double for the average of whole numbers), a class that
// already does is kept. A calculated field of type Integer that reads a field now 64-bit
// becomes Long; crosstab groups and measures declaring a field's former class declare its new
// one, and a crosstab's Lowest and Highest the field's class.
void FollowFieldClasses(Report& report, const std::vector<Field>& previous);

// The group of the trimmed id, or nullptr for a blank or unknown id.
const Group* groupByID(const Report& report, std::string_view id);
// Rebinds one field from the old variable name to the new one, with its label in the same band.
void rebindTotalField(Report& report, Element& element, std::string_view oldName,
                      std::string_view newName);
// Rebinds every element bound to the old variable name, and renames every label of it.
void rebindAllTotalFields(Report& report, std::string_view oldName, std::string_view newName);
// Removes the fields bound to the variable name and, for each, its label in the same band.
void removeBoundFieldsAndLabels(Report& report, std::string_view variableName);

}  // namespace orvane::model
