// Report parameters: types, selections, Java classes, the normal form, lookups and defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace orvane::model {

// A parameter type word as stored ("Text", "Double", ...). Matching is exact.
struct ParamType {
  std::string_view value;
};

// The canonical type: "Text" for anything unlisted, "Decimal" for "Double", "Text" for "String".
std::string_view Normalized(ParamType type);
// "Date & Time" for DateTime, else the canonical name.
std::string_view DisplayLabel(ParamType type);
// The Java class of the canonical type ("java.lang.String", ..., "java.sql.Timestamp").
std::string_view JavaClass(ParamType type);

// The report's own data source, the default and only lookup source the designer offers.
inline constexpr std::string_view LookupDatasourceCurrentReport = "Current Report Dataset";

// "multiple" only for exactly that text, else "single".
std::string_view EffectiveSelection(const Parameter& p);
bool IsMultiple(const Parameter& p);
// "Multiple" or "Single".
std::string_view SelectionLabel(const Parameter& p);
// The overriding class when set, "java.util.Collection" for a multiple selection, else the
// class of the type.
std::string ResolveJavaClass(const Parameter& p);

// An enabled lookup with SQL.
bool HasLookup(const Parameter& p);
// The trimmed lookup data source, or "Current Report Dataset".
std::string EffectiveLookupDatasource(const Parameter& p);
// The dependsOn names joined with ",", as stored.
std::string DependsOnCSV(const std::optional<ParameterLookup>& lookup);
// "orvane.parameter.<trimmed name>.lookup.<setting>".
std::string LookupPropertyKey(std::string_view parameterName, std::string_view setting);

// The normal form every parameter is stored and used in.
Parameter NormalizeParameter(Parameter p);

// A copy of the list in which every parameter a lookup depends on exists and is visible:
// missing ones are appended as visible Text parameters.
std::vector<Parameter> EnsureLookupParents(const std::vector<Parameter>& params);

// The default values that apply, trimmed, blank ones dropped.
std::vector<std::string> EffectiveDefaults(const Parameter& p);

}  // namespace orvane::model
