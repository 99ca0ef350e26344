/*
 * Chooses the pattern a value prints with from its Java class, its scale and its kind of date.
 * FieldPrintPattern is the base: ColumnValuePattern adjusts it for columns, and TotalPrintPattern
 * falls back to it when no element bound to the field has a pattern of its own. For averages,
 * ExactTotalOf supplies the number of decimals and WithDecimals makes room for them. Classes go
 * through DesignJavaClass before they are compared, so the comparisons here work on its results.
 */
#include "model/print_patterns.h"

#include "base/strings.h"
#include "model/calculated_fields.h"
#include "model/column_types.h"
#include "model/constants.h"
#include "model/groups.h"
#include "model/totals.h"

namespace orvane::model {
namespace {

// A binary fraction prints its shortest decimals, never a trailing ".0" nor an exponent.
constexpr std::string_view kFractionPattern = "0.###############";
constexpr std::string_view kDayPattern = "yyyy-MM-dd";
constexpr std::string_view kDayTimePattern = "yyyy-MM-dd HH:mm:ss";
constexpr std::string_view kTimePattern = "HH:mm:ss";

bool IsBinaryFraction(std::string_view cls) {
  return cls == "java.lang.Double" || cls == "java.lang.Float";
}

bool IsWholeNumber(std::string_view cls) {
  return cls == "java.lang.Integer" || cls == "java.lang.Long" || cls == "java.lang.Short" ||
         cls == "java.lang.Byte";
}

// The classes a reworked total can be handed back as.
bool TakesExactValue(std::string_view cls) {
  return IsBinaryFraction(cls) || cls == "java.math.BigDecimal";
}

// The pointer leads into report.fields and reaches callers through ExactTotal, so it holds only
// while the report lives and that vector is not changed.
const Field* FieldNamed(const Report& report, std::string_view name) {
  for (const auto& f : report.fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// The field a total reads as $F{name}; none for a calculated field or an expression.
const Field* TotalField(const Report& report, const Variable& total) {
  const std::string e = strings::TrimSpace(total.expression);
  if (!strings::HasPrefix(e, "$F{")) return nullptr;
  return FieldNamed(report, SourceFieldFromExpression(e));
}

// The pattern an element bound to the field prints it with, in band order.
std::string ElementPatternOf(const Report& report, std::string_view field) {
  // The first bound element with a non-blank pattern decides; ids without an element are skipped.
  for (const auto& band : report.bands) {
    for (const auto& id : band.items) {
      auto it = report.elements.find(id);
      if (it == report.elements.end()) continue;
      const Element& e = it->second;
      if (e.type == ElementField && e.binding.type == ExprField && e.binding.field == field &&
          !strings::TrimSpace(e.pattern).empty()) {
        return strings::TrimSpace(e.pattern);
      }
    }
  }
  return {};
}

}  // namespace

std::string ScalePattern(int64_t scale, bool grouping) {
  std::string p = grouping ? "#,##0" : "0";
  // A scale of zero or less adds no point. The check also keeps a negative scale from becoming a
  // huge length in the cast.
  if (scale > 0) p += "." + std::string(static_cast<size_t>(scale), '0');
  return p;
}

std::string WithDecimals(std::string_view pattern, int64_t places) {
  // Any character beyond these four marks a pattern that cannot simply be extended at its end,
  // such as "0.00%", so it is returned as it is.
  if (pattern.empty() || pattern.find_first_not_of("#0,.") != std::string_view::npos) {
    return std::string(pattern);
  }
  std::string p(pattern);
  const size_t point = p.find('.');
  // Required and optional decimals both count: "0.0#" has two, so asking for four appends two and
  // gives "0.0###". Without a point there are none, and "#,##0" with two becomes "#,##0.##".
  const int64_t has = point == std::string::npos ? 0 : static_cast<int64_t>(p.size() - point - 1);
  if (has >= places) return p;
  if (point == std::string::npos) p += '.';
  p.append(static_cast<size_t>(places - has), '#');
  return p;
}

std::string FieldPrintPattern(const Field& field, bool readByJdbc) {
  const std::string cls = DesignJavaClass(field.class_, field.dataType);
  if (IsBinaryFraction(cls)) {
    // A known scale means the column holds decimals although they are read as binary fractions, so
    // they print at that scale.
    return field.scale ? ScalePattern(*field.scale) : std::string(kFractionPattern);
  }
  if (cls == "java.math.BigDecimal") return field.scale ? ScalePattern(*field.scale) : "";
  if (cls == "java.sql.Date") return std::string(kDayPattern);
  if (cls == "java.sql.Timestamp") return std::string(kDayTimePattern);
  if (cls == "java.sql.Time") return std::string(kTimePattern);
  if (cls != "java.util.Date") return {};
  // Only java.util.Date gets this far. The class does not say whether it holds a day, a time or
  // both, so the field's kind decides, and readByJdbc matters only when none of the kinds above it
  // matched.
  if (field.temporal == TemporalDateTime) return std::string(kDayTimePattern);
  if (field.temporal == TemporalTime) return std::string(kTimePattern);
  if (field.temporal == TemporalYear) return "yyyy";
  if (field.temporal == TemporalDate || readByJdbc) return std::string(kDayPattern);
  return {};
}

std::string ColumnValuePattern(const Field& field) {
  const std::string cls = DesignJavaClass(field.class_, field.dataType);
  if (IsBinaryFraction(cls) && !field.scale) return "#,##0.##";
  const bool fraction = IsBinaryFraction(cls) || cls == "java.math.BigDecimal";
  // The false has no effect, because only number classes reach this call and the flag is read for
  // dates alone.
  return fraction ? FieldPrintPattern(field, false) : std::string();
}

std::string ReadClass(const Field& field) {
  const std::string cls = DesignJavaClass(field.class_, field.dataType);
  if (cls != "java.util.Date") return cls;
  if (field.temporal == TemporalDateTime) return "java.sql.Timestamp";
  if (field.temporal == TemporalTime) return "java.sql.Time";
  return cls;
}

// The checks run from the total to its field: it must be a sum or an average, its own class must
// be able to hold the exact result, and it must read a known field. After that the field's class
// decides.
std::optional<ExactTotal> ExactTotalOf(const Report& report, const Variable& total) {
  if (!IsTotalVariable(total)) return std::nullopt;
  const std::string calc = NormalizeAggregate(total.calculation);
  if (calc != "Sum" && calc != "Average") return std::nullopt;
  if (!TakesExactValue(DesignJavaClass(total.class_))) return std::nullopt;
  const Field* field = TotalField(report, total);
  if (field == nullptr) return std::nullopt;
  const std::string cls = DesignJavaClass(field->class_, field->dataType);
  ExactTotal out;
  out.field = field;
  if (IsBinaryFraction(cls)) {
    // Without a scale there is no telling which decimals the binary value stands for, so the total
    // is not exact. With scale 2 the average gets 4 places.
    if (!field->scale) return std::nullopt;
    out.averagePlaces = *field->scale + 2;
    return out;
  }
  // Sums of these are exact already.
  if (calc != "Average") return std::nullopt;
  if (cls == "java.math.BigDecimal") {
    // Without a scale the places stay empty, yet the total still counts as exact.
    if (field->scale) out.averagePlaces = *field->scale + 2;
    return out;
  }
  if (!IsWholeNumber(cls)) return std::nullopt;
  out.whole = true;
  out.averagePlaces = 2;
  return out;
}

// Counts have no pattern since they do not share their field's unit or format. Other totals start
// from the field's pattern, and only the average of exact values is widened: "0.00" at scale 2
// becomes "0.00##".
std::string TotalPrintPattern(const Report& report, const Variable& total, bool readByJdbc) {
  const std::string calc = NormalizeAggregate(total.calculation);
  if (calc == "Count" || calc == "DistinctCount") return {};
  const Field* field = TotalField(report, total);
  if (field == nullptr) return {};
  std::string base = ElementPatternOf(report, field->name);
  if (base.empty()) base = FieldPrintPattern(*field, readByJdbc);
  if (calc != "Average") return base;
  const auto exact = ExactTotalOf(report, total);
  if (!exact) return base;
  // Whole numbers have no pattern of their own, and WithDecimals returns an empty one unchanged.
  // Starting from "0" lets the two places take effect, giving "0.##".
  if (exact->whole && base.empty()) base = ScalePattern(0);
  return exact->averagePlaces ? WithDecimals(base, *exact->averagePlaces) : base;
}

}  // namespace orvane::model
