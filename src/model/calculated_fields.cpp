/*
 * Maintains a report's calculated fields and turns them into report variables. Changes go through
 * UpsertCalculatedField, which normalises a record, compiles its formula and checks its name
 * before storing it; duplication uses the same path. CompiledCalculatedVariables and the failure
 * checks compile the stored formulas again on each call, so a field that was valid when saved can
 * fail later, for instance once a field it refers to is deleted. The remaining functions answer
 * which Java class or reference a name stands for, trying calculated fields before dataset fields.
 */
#include "model/calculated_fields.h"

#include <utility>

#include <fmt/format.h>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/constants.h"
#include "model/java_calc.h"
#include "model/summary_expr.h"

namespace orvane::model {
namespace {

// Accepts ASCII letters, digits and underscores, with no digit in front: net_2 passes, 2net and
// net-2 do not. Such a name cannot break the $V{...} reference it is placed in.
bool ValidName(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name) {
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool IsDatasetField(const Report& report, std::string_view name) {
  for (const auto& f : report.fields) {
    if (f.name == name) return true;
  }
  return false;
}

CalcResult<std::string> CompileField(const Report& report, const CalculatedField& field) {
  return CompileCalculatedExpressionLang(field.expression, &report, field.name, field.type,
                                         field.language);
}

// Display text follows the rename only where it is exactly the old name or that name in angle
// brackets. Renaming Total to Gross turns "<Total>" into "<Gross>", while a text such as "Total:"
// was written by hand and stays.
void RebindElements(Report& report, const std::string& oldName, const std::string& newName) {
  for (auto& [id, el] : report.elements) {
    if (el.binding.type != ExprVariable || el.binding.variable != oldName) continue;
    el.binding.variable = newName;
    if (el.text == oldName) {
      el.text = newName;
    } else if (el.text == "<" + oldName + ">") {
      el.text = "<" + newName + ">";
    }
    if (el.name == oldName) el.name = newName;
  }
}

}  // namespace

// The pointer leads into report.calculatedFields, so adding or erasing a field may leave it
// dangling.
const CalculatedField* CalculatedFieldByName(const Report& report, std::string_view name) {
  const std::string n = strings::TrimSpace(name);
  if (n.empty()) return nullptr;
  for (const auto& c : report.calculatedFields) {
    if (c.name == n) return &c;
  }
  return nullptr;
}

bool IsCalculatedField(const Report& report, std::string_view name) {
  return CalculatedFieldByName(report, name) != nullptr;
}

const CalculatedField* calculatedFieldByID(const Report& report, std::string_view id) {
  const std::string i = strings::TrimSpace(id);
  for (const auto& c : report.calculatedFields) {
    if (c.id == i) return &c;
  }
  return nullptr;
}

// A name that is neither a calculated field nor a summary expression becomes $F{...} without a
// check that such a dataset field exists.
std::string JasperValueRef(const Report& report, std::string_view name) {
  const std::string n = strings::TrimSpace(name);
  if (n.empty()) return "\"\"";
  if (IsCalculatedField(report, n) || SummaryExpressionByName(report, n) != nullptr) return "$V{" + n + "}";
  return "$F{" + n + "}";
}

// The geometry test comes before the empty-class test, so a geometry column without a class
// becomes Object and not String.
std::string DesignJavaClass(std::string_view javaClass, std::string_view dataType) {
  std::string cls = strings::TrimSpace(javaClass);
  if (strings::EqualFold(strings::TrimSpace(dataType), "geometry") ||
      cls == "org.locationtech.jts.geom.Geometry" || cls == "com.vividsolutions.jts.geom.Geometry") {
    return "java.lang.Object";
  }
  if (cls.empty()) return "java.lang.String";
  // The engine fills a byte[] field with the column's bytes (BLOBs and binary streams alike)
  // and draws it as a picture; "[B" would not compile in an expression.
  if (cls == "[B") return "byte[]";
  return cls;
}

bool IsByteArrayClass(std::string_view javaClass) {
  const std::string cls = strings::TrimSpace(javaClass);
  return cls == "[B" || cls == "byte[]";
}

namespace {

constexpr std::string_view kNumericClasses[] = {
    "java.lang.Integer", "java.lang.Long",       "java.lang.Short",     "java.lang.Byte",
    "java.lang.Float",   "java.lang.Double",     "java.lang.Number",    "java.math.BigDecimal",
    "java.math.BigInteger"};
// Together with the numeric classes these make up what IsOrderedJavaClass accepts; a class that is
// merely known belongs in kOtherClasses.
constexpr std::string_view kOrderedClasses[] = {
    "java.lang.String",      "java.lang.Boolean",       "java.lang.Character",
    "java.util.Date",        "java.sql.Date",           "java.sql.Time",
    "java.sql.Timestamp",    "java.time.LocalDate",     "java.time.LocalDateTime",
    "java.time.LocalTime",   "java.time.OffsetDateTime", "java.time.Instant",
    "java.util.UUID"};
constexpr std::string_view kOtherClasses[] = {
    "java.lang.Object",  "java.lang.CharSequence", "java.util.Collection", "java.util.List",
    "java.util.Set",     "java.util.Map",          "java.io.InputStream",  "java.awt.Image",
    "java.net.URL",      "java.io.File",           "java.util.Locale",     "java.util.TimeZone",
    "java.lang.Iterable", "byte[]"};

template <size_t N>
bool In(const std::string_view (&list)[N], std::string_view cls) {
  for (auto c : list) {
    if (c == cls) return true;
  }
  return false;
}

}  // namespace

bool IsOrderedJavaClass(std::string_view javaClass) {
  const std::string cls = strings::TrimSpace(javaClass);
  return In(kNumericClasses, cls) || In(kOrderedClasses, cls);
}

// Returns 0 for a class that is not a whole number, Double and BigDecimal included. BigInteger has
// no fixed width; its 128 just ranks it above Long's 64.
int WholeNumberBits(std::string_view javaClass) {
  const std::string cls = strings::TrimSpace(javaClass);
  if (cls == "java.lang.Byte") return 8;
  if (cls == "java.lang.Short") return 16;
  if (cls == "java.lang.Integer") return 32;
  if (cls == "java.lang.Long") return 64;
  if (cls == "java.math.BigInteger") return 128;
  return 0;
}

bool IsKnownJavaClass(std::string_view javaClass) {
  const std::string cls = strings::TrimSpace(javaClass);
  return IsOrderedJavaClass(cls) || In(kOtherClasses, cls);
}

// An unknown name gives Double, so callers cannot tell a misspelt name from a real Double field.
std::string FieldOrCalcClass(const Report& report, std::string_view name) {
  const std::string n = strings::TrimSpace(name);
  if (const CalculatedField* c = CalculatedFieldByName(report, n)) {
    return JavaClassForCalcType(c->type);
  }
  for (const auto& f : report.fields) {
    if (f.name == n) return DesignJavaClass(f.class_, f.dataType);
  }
  return "java.lang.Double";
}

Field AsFieldView(const CalculatedField& field) {
  Field f;
  f.id = field.id;
  f.name = field.name;
  f.class_ = JavaClassForCalcType(field.type);
  f.dataType = DataTypeForCalcType(field.type);
  return f;
}

// Updates the record with the given id, or appends a new one when the id is empty or not found.
// Every check runs before anything is stored, so a failure leaves the report as it was.
Result<CalculatedField> UpsertCalculatedField(Report& report, const CalculatedField& field) {
  CalculatedField next;
  next.name = strings::TrimSpace(field.name);
  if (next.name.empty()) return Fail("name required");
  if (!ValidName(next.name)) return Failf("invalid name {}", strings::Quote(next.name));
  next.type = NormalizeCalcResultType(field.type);
  next.expression = strings::TrimSpace(field.expression);
  next.language = NormalizeCalcLanguage(field.language, next.expression);
  if (next.expression.empty()) return Fail("expression required");

  // A calculated field that already shares its name with a dataset field may still be updated
  // under its own id. Without an id the request passes this test but is then refused by the
  // duplicate check further down.
  if (IsDatasetField(report, next.name)) {
    const CalculatedField* same = CalculatedFieldByName(report, next.name);
    if (same == nullptr || (!field.id.empty() && field.id != same->id)) {
      return Failf("name {} conflicts with a dataset field", strings::Quote(next.name));
    }
  }

  CalculatedField* stored = nullptr;
  if (!field.id.empty()) {
    for (auto& c : report.calculatedFields) {
      if (c.id == field.id) {
        stored = &c;
        break;
      }
    }
  }
  // The record being updated answers to its new name while its formula compiles, so that the
  // formula cannot keep referring to the field under its old name.
  CalcResult<std::string> compiled;
  if (stored != nullptr) {
    const std::string oldName = std::exchange(stored->name, next.name);
    compiled = CompileField(report, next);
    // Put back before the result is examined, because an error return must not leave the new name
    // behind and the rename step below compares the old name with the new one.
    stored->name = oldName;
  } else {
    compiled = CompileField(report, next);
  }
  if (!compiled) return Fail(compiled.error().ToError());

  auto taken = [&](const std::string& exceptId, bool haveId) {
    for (const auto& c : report.calculatedFields) {
      if (c.name == next.name && (!haveId || c.id != exceptId)) return true;
    }
    return false;
  };
  if (taken(field.id, !field.id.empty())) {
    return Failf("calculated field {} already exists", strings::Quote(next.name));
  }

  if (stored != nullptr) {
    const std::string oldName = stored->name;
    stored->name = next.name;
    stored->expression = next.expression;
    stored->type = next.type;
    stored->language = next.language;
    if (oldName != next.name) RebindElements(report, oldName, next.name);
    return *stored;
  }
  // An id that matched no record is kept for the new one, so a caller may choose the id itself.
  next.id = field.id.empty() ? uuid::NewString() : field.id;
  report.calculatedFields.push_back(next);
  return next;
}

Status DeleteCalculatedField(Report& report, std::string_view id) {
  const std::string i = strings::TrimSpace(id);
  auto& list = report.calculatedFields;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->id == i) {
      list.erase(it);
      return Ok();
    }
  }
  return Fail("calculated field not found");
}

// Copies of Total are named Total_Copy, Total_Copy2, Total_Copy3 and so on, taking the first name
// free among calculated and dataset fields. The copy carries no id, so the upsert creates one, and
// a source whose formula no longer compiles cannot be duplicated. The source pointer must not be
// used after the upsert, which may reallocate the list.
Result<CalculatedField> DuplicateCalculatedField(Report& report, std::string_view id) {
  const CalculatedField* source = calculatedFieldByID(report, id);
  if (source == nullptr) return Fail("calculated field not found");
  const std::string base = source->name + "_Copy";
  std::string name = base;
  for (int n = 2; IsCalculatedField(report, name) || IsDatasetField(report, name); ++n) {
    name = fmt::format("{}{}", base, n);
  }
  CalculatedField copy;
  copy.name = name;
  copy.expression = source->expression;
  copy.type = source->type;
  copy.language = source->language;
  return UpsertCalculatedField(report, copy);
}

// Fields that fail to compile are left out without a message; CheckCalculatedFields is the way to
// learn about them.
std::vector<Variable> CompiledCalculatedVariables(const Report& report) {
  std::vector<Variable> out;
  for (const auto& c : report.calculatedFields) {
    auto expr = CompileField(report, c);
    if (!expr) continue;
    Variable v;
    v.id = c.id;
    v.name = c.name;
    v.class_ = JavaClassForCalcType(c.type);
    // A Java formula may give any class (or a primitive): its value is converted to the one
    // its result type declares, which totals and other formulas count on.
    if (NormalizeCalcLanguage(c.language, c.expression) == "java") {
      v.expression = NullSafeCast(*expr, c.type);
    } else {
      // A calc formula needs no cast here, since its compilation already ends with the conversion
      // to the result type.
      v.expression = std::move(*expr);
    }
    // With no accumulation and no reset, the variable simply holds its expression's value for the
    // current record.
    v.calculation = "Nothing";
    v.resetType = "None";
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<CalculatedFieldFailure> FailingCalculatedFields(const Report& report) {
  std::vector<CalculatedFieldFailure> out;
  for (const auto& c : report.calculatedFields) {
    auto expr = CompileField(report, c);
    if (!expr) out.push_back(CalculatedFieldFailure{c.name, expr.error()});
  }
  return out;
}

// Compiles every field even if the first one fails, and returns the first failure in report order.
std::optional<CalculatedFieldFailure> FirstFailingCalculatedField(const Report& report) {
  auto failures = FailingCalculatedFields(report);
  if (failures.empty()) return std::nullopt;
  return failures.front();
}

Status CheckCalculatedFields(const Report& report) {
  if (auto failure = FirstFailingCalculatedField(report)) {
    return Failf("calculated field {}: {}", strings::Quote(failure->name), failure->error.message);
  }
  return Ok();
}

}  // namespace orvane::model
