/*
 * Reads a column's SQL type text for what the Java class leaves out: the decimals of a number, and
 * which parts of a date or time a date class carries. The field's class picks the reader, so a
 * field of another class passes through unchanged. Both readers trim and lower-case the text, then
 * go by its leading word. A listing's field gets a second try with its other type name.
 */
#include "model/column_types.h"

#include <charconv>

#include "base/strings.h"

namespace orvane::model {
namespace {

bool IsFractionClass(std::string_view cls) {
  return cls == "java.lang.Double" || cls == "java.lang.Float" || cls == "java.math.BigDecimal";
}

bool IsDateClass(std::string_view cls) {
  return cls == "java.util.Date" || cls == "java.sql.Date" || cls == "java.sql.Timestamp" ||
         cls == "java.sql.Time";
}

// The second argument of "name(p, s)", or 0 for "name(p)"; none without arguments.
std::optional<int64_t> ScaleArgument(std::string_view text) {
  const std::string trimmed = strings::TrimLeftSpace(text);
  std::string_view rest = trimmed;
  if (rest.empty() || rest.front() != '(') return std::nullopt;
  const size_t close = rest.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view args = rest.substr(1, close - 1);
  const size_t comma = args.find(',');
  if (comma == std::string_view::npos) return 0;
  const std::string s = strings::TrimSpace(args.substr(comma + 1));
  int64_t scale = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scale);
  // The whole argument has to be a number: "numeric(10,x)" gives no scale.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // Oracle's negative scales round to tens and hundreds: no decimals either way.
  return scale < 0 ? 0 : scale;
}

}  // namespace

std::optional<int64_t> DecimalScaleOfType(std::string_view typeText, int64_t moneyScale) {
  const std::string t = strings::ToLower(strings::TrimSpace(typeText));
  if (t == "money") return moneyScale;
  if (t == "smallmoney") return 4;
  for (std::string_view word : {"numeric", "decimal", "number", "dec", "fixed"}) {
    if (!strings::HasPrefix(t, word)) continue;
    const std::string_view rest = std::string_view(t).substr(word.size());
    // The word must end the text or be followed by a bracket or space. "decfloat" starts with
    // "dec" but goes on with "f", so it gets no scale.
    if (!rest.empty() && rest.front() != '(' && rest.front() != ' ') continue;
    return ScaleArgument(rest);
  }
  return std::nullopt;
}

std::string TemporalOfType(std::string_view typeText) {
  std::string t = strings::ToLower(strings::TrimSpace(typeText));
  if (t == "date") return std::string(TemporalDate);
  if (t == "year" || strings::HasPrefix(t, "year(")) return std::string(TemporalYear);
  // These words come before the "time" prefix below, or "timestamptz" would come out as a time
  // without a date.
  for (std::string_view word : {"timestamp", "datetime", "smalldatetime"}) {
    if (strings::HasPrefix(t, word)) return std::string(TemporalDateTime);
  }
  if (strings::HasPrefix(t, "time")) return std::string(TemporalTime);
  return {};
}

void TypeFieldFromColumn(Field& field, std::string_view typeText, std::optional<int64_t> scale,
                         int64_t moneyScale) {
  if (IsFractionClass(field.class_)) {
    // A given scale wins even when it is 0. Otherwise the type's answer replaces what the field
    // held, also when that answer is none.
    field.scale = scale ? scale : DecimalScaleOfType(typeText, moneyScale);
  } else if (IsDateClass(field.class_)) {
    field.temporal = TemporalOfType(typeText);
  }
}

void TypeFieldFromListing(Field& field, std::string_view dataType, std::string_view udtName,
                          std::optional<int64_t> scale, int64_t moneyScale) {
  TypeFieldFromColumn(field, dataType, scale, moneyScale);
  // Passing no scale to the second try loses nothing: for a fraction class, a given scale would
  // have filled field.scale already.
  if (!field.scale && field.temporal.empty()) {
    TypeFieldFromColumn(field, udtName, std::nullopt, moneyScale);
  }
}

}  // namespace orvane::model
