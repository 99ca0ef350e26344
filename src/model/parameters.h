// Report parameters: types, selections, Java classes, the normal form, lookups and defaults.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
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

// A number as a person writes it: an optional sign, digits with at most one point, an optional
// exponent; with `words` also the infinity and not-a-number words in any case. Hexadecimal
// numbers and digit separators are not numbers. Out of the double range is none either.
std::optional<double> ParsePlainDecimal(std::string_view text, bool words);

// A real calendar day written yyyy-mm-dd, optionally followed by a blank or "T" and
// hh:mm[:ss[.fraction]]; time is then hh:mm:ss[.fraction], else empty.
struct DateStamp {
  std::string day;
  std::string time;
};
std::optional<DateStamp> ParseDateStamp(std::string_view text);

// The Java expression of one default value as a literal of the class: texts quoted, numbers,
// truth values and dates checked and built in their class. Fails, naming the class, for a value
// that is none of it and for a class without literals.
Result<std::string> JavaLiteralOfClass(std::string_view javaClass, std::string_view value);
// The Java class each default value of the parameter must be a literal of: the parameter's own
// class, or for a multiple selection the class of its type.
std::string DefaultValueClass(const Parameter& p);
// The default expression of the parameter: one literal or expression, or
// java.util.Arrays.asList(...) for a multiple selection; empty without defaults. Values that are
// neither a literal of their class nor an expression are left out and each is described in
// `skipped` when given.
std::string DefaultValueJava(const Parameter& p, std::vector<std::string>* skipped = nullptr);

// A default written as a Java expression: it starts with a double quote or holds "$" or "(".
bool IsExpressionDefault(std::string_view value);
// A text default that is plainly Java: it starts with a double quote, reads a $P{...}, builds
// with "new X(" or calls a method on a name (x.y(). Anything else is the text as typed.
bool IsPlainlyJava(std::string_view value);
// Whether the written default is an expression rather than a literal of the parameter's class:
// the report engine works it out, so no caller hands it over as a value.
bool DefaultIsExpression(const Parameter& p);
// A single Date or DateTime parameter whose default is an expression of the current moment
// (new java.util.Date(), new java.sql.Timestamp(System.currentTimeMillis()), ...): the prompt
// and the query previews start it at today or now.
bool DefaultIsNow(const Parameter& p);
// Sets the parameter's defaultIsExpression and defaultIsNow from its defaults.
void MarkDefaultKinds(Parameter& p);
void MarkDefaultKinds(std::vector<Parameter>& params);
// The text a default of the current moment stands for now: the local day as 2024-03-05 for a
// Date, with the time as 2024-03-05 14:30:00 for a DateTime.
std::string CurrentTimeValue(const Parameter& p);
// The parameters a written expression reads ($P{name}), each once, in the order first read.
std::vector<std::string> ParametersRead(std::string_view expression);
// The variables a written expression reads ($V{name}), each once, in the order first read.
std::vector<std::string> VariablesRead(std::string_view expression);
// The shape of a default's Java expression: closed quotes and brackets, no two values side by
// side, no field or variable (a default is worked out before any row is read). The parameters
// it reads are appended to `parameters` when given.
Status CheckDefaultExpression(std::string_view text, std::vector<std::string>* parameters);

// Names the report engine declares itself; a report parameter may not take one.
bool IsBuiltinParameterName(std::string_view name);
// The checks a parameter must pass before it is stored: a name, not a built-in one, and default
// values that are literals of its class or expressions; with the report's parameters (the saved
// one among them) an expression may read only those.
Status ValidateParameter(const Parameter& p, const std::vector<Parameter>* declared = nullptr);

}  // namespace orvane::model
