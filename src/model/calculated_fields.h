// Calculated fields: named formulas that behave like dataset fields and are written as report
// variables recomputed on every row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "model/calc_expr.h"
#include "model/report.h"

namespace orvane::model {

// Lookups by the trimmed name (exact, case-sensitive) or the ID as stored; pointers into the
// report's list, valid until it changes; nullptr when there is none.
const CalculatedField* CalculatedFieldByName(const Report& report, std::string_view name);
bool IsCalculatedField(const Report& report, std::string_view name);
const CalculatedField* calculatedFieldByID(const Report& report, std::string_view id);

// $V{name} for a calculated field or summary expression, else $F{name}; "" for a blank name.
std::string JasperValueRef(const Report& report, std::string_view name);
// The class a field, total or variable is declared with in the design: trimmed,
// "java.lang.String" when blank, "java.lang.Object" for a geometry (data type "geometry" or a JTS
// geometry class), which the report runtime cannot load, and "byte[]" for the bytes a
// database's binary column holds ("[B"), as the engine's expressions name that class.
std::string DesignJavaClass(std::string_view javaClass, std::string_view dataType = {});
// A binary column's bytes: "[B", or "byte[]" as a design declares it. Such a value prints as a
// picture; it is no text, number or order.
bool IsByteArrayClass(std::string_view javaClass);
// The classes a design may declare: the ones the report runtime has and the providers give.
bool IsKnownJavaClass(std::string_view javaClass);
// The width of a whole-number class: 8, 16, 32 or 64 bits, 128 for java.math.BigInteger (wider
// than any); 0 for every other class.
int WholeNumberBits(std::string_view javaClass);
// Numbers and values with an order (lowest and highest apply).
bool IsOrderedJavaClass(std::string_view javaClass);

// The Java class of a calculated field's result type, else the dataset field's class by
// DesignJavaClass, else "java.lang.Double" for a name that is no field.
std::string FieldOrCalcClass(const Report& report, std::string_view name);
// The field record that stands for a calculated field.
Field AsFieldView(const CalculatedField& field);

// Adds (empty or unknown ID) or updates (known ID) a calculated field; its formula must compile.
// Renaming rebinds the elements bound to the old name. Returns a copy of the stored record; on
// failure the report is unchanged.
Result<CalculatedField> UpsertCalculatedField(Report& report, const CalculatedField& field);
Status DeleteCalculatedField(Report& report, std::string_view id);
// A copy named <name>_Copy (then _Copy2, _Copy3, ...) with a new ID.
Result<CalculatedField> DuplicateCalculatedField(Report& report, std::string_view id);

// The report variables of the calculated fields whose formulas compile, in list order; the
// others are left out (FirstFailingCalculatedField names them).
std::vector<Variable> CompiledCalculatedVariables(const Report& report);

struct CalculatedFieldFailure {
  std::string name;
  CalcExprError error;
};
// The calculated fields, in list order, whose formulas do not compile.
std::vector<CalculatedFieldFailure> FailingCalculatedFields(const Report& report);
// The first calculated field, in list order, whose formula does not compile.
std::optional<CalculatedFieldFailure> FirstFailingCalculatedField(const Report& report);
// Fails with `calculated field "Total": <the formula's error>` for that field.
Status CheckCalculatedFields(const Report& report);

}  // namespace orvane::model
