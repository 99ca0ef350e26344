/*
 * Builds Java text in layers. One condition takes its left side and value kind from the report,
 * fits the value to that kind and writes a guarded comparison; a rule folds its conditions into
 * one expression; the visibility text combines whole rules so that an earlier match shields the
 * element from later ones. Refusals travel up as failed results until the visibility step, which
 * drops the refused rule and goes on. No state is kept between calls, and the report is only read.
 */
#include "model/conditional_formats.h"

#include <cmath>

#include <fmt/format.h>

#include "base/numfmt.h"
#include "base/strings.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

bool IsVariableName(const Report& report, std::string_view name) {
  for (const auto& v : report.variables) {
    if (v.name == name) return true;
  }
  return false;
}

// Calculated fields and report variables are both read as $V{...}; any other name, known to the
// report or not, becomes $F{...}. Without a report the two cannot be told apart, so $F{...} is
// used.
std::string jasperConditionLeft(const std::string& name, const Report* report) {
  if (name.empty()) return "\"\"";
  if (report != nullptr && (IsCalculatedField(*report, name) || IsVariableName(*report, name))) {
    return "$V{" + name + "}";
  }
  return "$F{" + name + "}";
}

// Looks the name up as a calculated field, then a variable, then a field, so a calculated field
// wins over a plain field of the same name, as it does in jasperConditionLeft. An unknown name or
// a blank class counts as a String, which leads to text comparison.
std::string conditionValueClass(const std::string& name, const Report* report) {
  if (report == nullptr) return "java.lang.String";
  if (const CalculatedField* c = CalculatedFieldByName(*report, name)) {
    return JavaClassForCalcType(c->type);
  }
  for (const auto& v : report->variables) {
    if (v.name == name && !Blank(v.class_)) return v.class_;
  }
  for (const auto& f : report->fields) {
    if (f.name != name) continue;
    if (!Blank(f.class_)) return f.class_;
    break;
  }
  return "java.lang.String";
}

// The shortest decimal that reads back as the same double, never with an exponent.
std::string formatFloat(double v) {
  std::string s = numfmt::JavaDouble(v);
  // Whole numbers lose their fraction, so 8.0 is written as 8 and 2.5 stays as it is.
  if (strings::HasSuffix(s, ".0")) s.resize(s.size() - 2);
  return s;
}

// A number as a Java operand: whole numbers beyond int range need a fraction to be a literal.
std::string numericOperand(double v) {
  std::string s = formatFloat(v);
  // Java refuses an undecorated whole literal above 2147483647, so 3000000000 is written as
  // 3000000000.0, a double. The left side is a double as well, so the comparison means the same.
  if (s.find('.') == std::string::npos && std::fabs(v) > 2147483647.0) s += ".0";
  return s;
}

// The plain text of a JSON value: a string comes without its quotes, arrays and objects as JSON.
// The compiling callers test for null first, so "<nil>" does not reach an expression through them.
std::string printedForm(const json::Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) {
    // Unsigned values are read as such because those above the int64 range would not survive
    // get<int64_t>.
    return v.is_number_unsigned() ? fmt::format("{}", v.get<uint64_t>())
                                  : fmt::format("{}", v.get<int64_t>());
  }
  if (v.is_number()) return numfmt::Shortest(v.get<double>());
  if (v.is_null()) return "<nil>";
  return v.dump();
}

bool Absent(const std::optional<json::Value>& value) { return !value || value->is_null(); }

// Decimal digits with an optional sign, fraction and exponent: the forms a Java double literal
// takes (no NaN, infinity or hexadecimal).
bool IsDecimalNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

enum class ValueKind { kNumber, kBoolean, kDate, kOther };

// The kind found here decides both the operand's form and the cast on the left side, so the two
// must come from the same class.
ValueKind KindOf(std::string_view javaClass) {
  if (IsNumericJavaClass(javaClass)) return ValueKind::kNumber;
  if (isBooleanJavaClass(javaClass)) return ValueKind::kBoolean;
  if (isDateJavaClass(javaClass)) return ValueKind::kDate;
  return ValueKind::kOther;
}

Result<std::string> NumberText(std::string_view raw) {
  const std::string t = strings::TrimSpace(raw);
  if (t.empty()) return Fail("numeric value required");
  // The text is parsed and written anew instead of being copied, because Java reads a leading zero
  // as octal: "08" would not compile, and comes out as 8. A number too large for a double is
  // refused here too.
  auto v = IsDecimalNumber(t) ? strings::ParseFloat(t) : std::nullopt;
  if (!v || !std::isfinite(*v)) return Failf("invalid numeric value {}", strings::Quote(t));
  return numericOperand(*v);
}

Result<std::string> BooleanText(std::string_view raw) {
  const std::string t = strings::TrimSpace(raw);
  const std::string l = strings::ToLower(t);
  if (l == "1" || l == "yes" || l == "true") return std::string("true");
  if (l == "0" || l == "no" || l == "false") return std::string("false");
  return Failf("invalid boolean value {}", strings::Quote(t));
}

// Reads n digits at the given position and checks them against lo and hi. The length test comes
// first, so a position past the end just gives false. After false, out may hold a partial number
// and must not be used.
bool Digits(std::string_view s, size_t at, size_t n, int lo, int hi, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return out >= lo && out <= hi;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:mm[:ss[.fraction]]" ("T" between also), as the time value
// of that local date and time when the report fills.
Result<std::string> DateText(std::string_view raw) {
  const std::string t = strings::TrimSpace(raw);
  if (t.empty()) return Fail("date value required");
  auto invalid = [&] { return Failf("invalid date value {}", strings::Quote(t)); };
  int y, mo, d, h = 0, mi = 0, sec = 0;
  // The checks lean on their order: the length test stands before t[4] and t[7] are read, so a
  // short text such as "2024" is refused without reading past its end.
  if (!Digits(t, 0, 4, 1, 9999, y) || t.size() < 10 || t[4] != '-' || t[7] != '-' ||
      !Digits(t, 5, 2, 1, 12, mo) || !Digits(t, 8, 2, 1, 31, d)) {
    return invalid();
  }
  const std::string date = t.substr(0, 10);
  // getTime() makes the operand milliseconds, matching the left side that the date comparison
  // writes.
  if (t.size() == 10) return "java.sql.Date.valueOf(\"" + date + "\").getTime()";
  if ((t[10] != ' ' && t[10] != 'T') || t.size() < 16 || t[13] != ':' ||
      !Digits(t, 11, 2, 0, 23, h) || !Digits(t, 14, 2, 0, 59, mi)) {
    return invalid();
  }
  // The time is rebuilt with seconds because Timestamp.valueOf demands them, and a space replaces
  // any "T": "2024-01-31T08:30" becomes "2024-01-31 08:30:00".
  std::string time = t.substr(11, 5);
  size_t i = 16;
  if (i < t.size()) {
    if (t[i] != ':' || !Digits(t, i + 1, 2, 0, 59, sec)) return invalid();
    time += t.substr(i, 3);
    i += 3;
    if (i < t.size()) {
      // One to nine digits may follow the point, since a Timestamp goes down to nanoseconds. Here
      // i is below t.size(), so the unsigned subtraction cannot wrap around.
      if (t[i] != '.' || t.size() - i - 1 < 1 || t.size() - i - 1 > 9) return invalid();
      int ignored;
      for (size_t k = i + 1; k < t.size(); ++k) {
        if (!Digits(t, k, 1, 0, 9, ignored)) return invalid();
      }
      time += t.substr(i);
    }
  } else {
    time += ":00";
  }
  return "java.sql.Timestamp.valueOf(\"" + date + " " + time + "\").getTime()";
}

// The comparison operand for a value compared with a left side of the given kind.
Result<std::string> compileConditionValue(const std::optional<json::Value>& value,
                                          ValueKind kind) {
  const bool absent = Absent(value);
  switch (kind) {
    case ValueKind::kNumber:
      if (absent) return Fail("numeric value required");
      // Integers are printed from the JSON value itself, so large ones keep their digits instead
      // of passing through a double. The ".0" is added for the same reason as in numericOperand.
      if (value->is_number_integer()) {
        std::string digits = printedForm(*value);
        if (std::fabs(value->get<double>()) > 2147483647.0) digits += ".0";
        return digits;
      }
      if (value->is_number()) return numericOperand(value->get<double>());
      if (value->is_boolean()) {
        return Failf("invalid numeric value {}", strings::Quote(printedForm(*value)));
      }
      // Strings arrive here and may hold a number, such as " 12.5 ". Arrays and objects arrive as
      // JSON text and fail to parse.
      return NumberText(printedForm(*value));
    case ValueKind::kBoolean:
      // An absent value takes the same path as an empty text and fails with the "invalid boolean
      // value" message.
      if (absent) return BooleanText("");
      if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
      // The numbers 1 and 0 pass as true and false through their printed form; 2 is refused.
      return BooleanText(printedForm(*value));
    case ValueKind::kDate:
      if (absent) return Fail("date value required");
      if (!value->is_string()) {
        return Failf("invalid date value {}", strings::Quote(printedForm(*value)));
      }
      return DateText(value->get<std::string>());
    case ValueKind::kOther:
      break;
  }
  // Operands for text fields may leave here unquoted, as null, true or 5; forceJavaString turns
  // them into string literals before they are used.
  if (absent) return std::string("null");
  if (value->is_boolean()) return std::string(value->get<bool>() ? "true" : "false");
  if (value->is_number_integer()) return printedForm(*value);
  if (value->is_number()) return formatFloat(value->get<double>());
  return quoteJavaString(strings::TrimSpace(printedForm(*value)));
}

std::string quoteJavaStringValue(const std::optional<json::Value>& value) {
  if (Absent(value)) return "\"\"";
  return quoteJavaString(printedForm(*value));
}

// A text operand is already quoted, and trimmed, so it stays. Anything else is quoted afresh from
// the value: the number 5 becomes "5", and an absent value becomes the empty string, not the word
// null.
std::string forceJavaString(const std::string& compiled, const std::optional<json::Value>& value) {
  if (strings::HasPrefix(compiled, "\"")) return compiled;
  return quoteJavaStringValue(value);
}

bool IsComparison(std::string_view op) {
  return op == CFOpEqual || op == CFOpNotEqual || op == CFOpLess || op == CFOpGreater ||
         op == CFOpLessEq || op == CFOpGreaterEq;
}

}  // namespace

bool HasStyleOverrides(const ConditionalFormatRule& rule) {
  return rule.bold || rule.italic || rule.underline || !Blank(rule.textColor) ||
         !Blank(rule.backgroundColor);
}

bool HidesElement(const ConditionalFormatRule& rule) {
  return rule.visible.has_value() && !*rule.visible;
}

Rules StyleRules(const Rules& rules) {
  Rules out;
  for (const auto& r : rules) {
    if (HasStyleOverrides(r)) out.push_back(r);
  }
  return out;
}

Rules ElementRules(const Rules& rules) {
  Rules out;
  for (const auto& r : rules) {
    // A blank or unknown scope counts as the element's, so each rule lands in exactly one of
    // ElementRules and RowRules.
    if (r.scope != CFScopeRow) out.push_back(r);
  }
  return out;
}

Rules RowRules(const Rules& rules) {
  Rules out;
  for (const auto& r : rules) {
    if (r.scope == CFScopeRow) out.push_back(r);
  }
  return out;
}

std::string NormalizeConditionalFormatOperator(std::string_view op) {
  const std::string trimmed = strings::TrimSpace(op);
  const std::string s = strings::ToLower(trimmed);
  if (s == "=" || s == "==" || s == "eq" || s == "equals") return "=";
  if (s == "!=" || s == "<>" || s == "ne" || s == "notequals" || s == "not equals") return "!=";
  if (s == "<" || s == ">" || s == "<=" || s == ">=") return s;
  if (s == "contain" || s == "contains") return "contains";
  if (s == "startswith" || s == "starts with" || s == "starts_with") return "startsWith";
  if (s == "endswith" || s == "ends with" || s == "ends_with") return "endsWith";
  if (s == "isnull" || s == "is null" || s == "is_null") return "isNull";
  if (s == "isnotnull" || s == "is not null" || s == "is_not_null") return "isNotNull";
  // An unknown word keeps its case, and a blank operator becomes empty, which the condition
  // compiler reports as missing.
  return trimmed;
}

Result<std::string> CompileConditionalFormatCondition(std::string_view field, std::string_view op,
                                                      const std::optional<json::Value>& value,
                                                      std::string_view /*join*/,
                                                      const Report* report) {
  const std::string name = strings::TrimSpace(field);
  if (name.empty()) return Fail("condition field is required");
  const std::string canonical = NormalizeConditionalFormatOperator(op);
  if (canonical.empty()) return Fail("condition operator is required");
  const std::string left = jasperConditionLeft(name, report);

  if (IsComparison(canonical)) {
    const ValueKind kind = KindOf(conditionValueClass(name, report));
    // The value is checked before the operator's fit, so an ordering operator with a bad value on
    // a boolean field reports the value.
    ORVANE_ASSIGN(std::string operand, compileConditionValue(value, kind));
    const bool ordering = canonical != CFOpEqual && canonical != CFOpNotEqual;
    const std::string javaOp = canonical == CFOpEqual ? "==" : canonical;
    switch (kind) {
      case ValueKind::kNumber:
        // The null test stands in front so that && stops before the cast is used. It also means
        // that an empty field matches neither "=" nor "!=": null != 5 is false here. The date,
        // boolean and text forms below follow the same rule.
        return fmt::format("({} != null && ((java.lang.Number)({})).doubleValue() {} {})", left,
                           left, javaOp, operand);
      case ValueKind::kDate:
        return fmt::format("({} != null && ((java.util.Date)({})).getTime() {} {})", left, left,
                           javaOp, operand);
      case ValueKind::kBoolean:
        // Less and greater have no meaning for booleans or text; break leads to the error after
        // the switch.
        if (ordering) break;
        return fmt::format("({} != null && ((java.lang.Boolean)({})).booleanValue() {} {})", left,
                           left, javaOp, operand);
      case ValueKind::kOther:
        if (ordering) break;
        return fmt::format("({} != null && {}({}).toString().equals({}))", left,
                           canonical == CFOpNotEqual ? "!" : "", left,
                           forceJavaString(operand, value));
    }
    return Failf("operator {} needs a numeric or date field", strings::Quote(canonical));
  }
  if (canonical == CFOpIsNull) return "(" + left + " == null)";
  if (canonical == CFOpIsNotNull) return "(" + left + " != null)";
  if (canonical == CFOpContains || canonical == CFOpStartsWith || canonical == CFOpEndsWith) {
    // The canonical name doubles as the name of the Java String method, so its spelling and case
    // must stay as NormalizeConditionalFormatOperator gives them. The value is not trimmed, unlike
    // in an equality test.
    return fmt::format("({} != null && ({}).toString().{}({}))", left, left, canonical,
                       quoteJavaStringValue(value));
  }
  return Failf("unsupported operator {}", strings::Quote(op));
}

Result<std::string> CompileConditionalFormatRuleConditions(const Report* report,
                                                           const ConditionalFormatRule& rule) {
  if (rule.conditions.empty()) return Fail("rule has no conditions");
  std::string folded;
  for (size_t i = 0; i < rule.conditions.size(); ++i) {
    const auto& c = rule.conditions[i];
    ORVANE_ASSIGN(std::string text, CompileConditionalFormatCondition(c.field, c.operator_,
                                                                      c.value, c.join, report));
    if (i == 0) {
      folded = std::move(text);
      continue;
    }
    // A condition's join links it to the next one, so the join of the last condition has no
    // effect. Whatever is not "or" in some letter case, a blank included, means "and". The added
    // brackets make the order of the conditions count, not Java's precedence of && over ||.
    const std::string connective =
        strings::ToLower(rule.conditions[i - 1].join) == CFJoinOr ? "||" : "&&";
    folded = "(" + folded + " " + connective + " " + text + ")";
  }
  return folded;
}

std::string CompileFirstMatchCondition(std::string_view condition,
                                       const std::vector<std::string>& earlier) {
  const std::string c = strings::TrimSpace(condition);
  // A blank condition never matches. Blank earlier conditions are skipped below, as "!()" would
  // not be valid Java.
  if (c.empty()) return "false";
  if (earlier.empty()) return c;
  std::vector<std::string> parts;
  for (const auto& e : earlier) {
    const std::string t = strings::TrimSpace(e);
    if (!t.empty()) parts.push_back("!(" + t + ")");
  }
  parts.push_back("(" + c + ")");
  return strings::Join(parts, " && ");
}

Result<std::string> CompileConditionalVisibilityExpression(const Rules& rules,
                                                           const Report* report) {
  // A rule the model refuses never matches: it neither hides nor shadows the rules after it,
  // and the element keeps every other rule.
  std::vector<std::string> compiled;
  // Runs in step with compiled: usable[i] is the rule whose text is compiled[i]. The pointers
  // refer into the caller's list, which does not change during the call.
  std::vector<const ConditionalFormatRule*> usable;
  compiled.reserve(rules.size());
  usable.reserve(rules.size());
  for (const auto& r : rules) {
    auto text = CompileConditionalFormatRuleConditions(report, r);
    if (!text) continue;
    compiled.push_back(std::move(*text));
    usable.push_back(&r);
  }
  std::string folded;
  for (size_t i = 0; i < usable.size(); ++i) {
    if (!HidesElement(*usable[i])) continue;
    // The guards come from each usable rule before this one, not just the hiding ones. With a
    // styling rule A and then a hiding rule B, the hide text is "!(A) && (B)", so a row that A
    // matches stays visible.
    const std::vector<std::string> earlier(compiled.begin(),
                                           compiled.begin() + static_cast<std::ptrdiff_t>(i));
    const std::string h = CompileFirstMatchCondition(compiled[i], earlier);
    // Several hides are joined with ||. Each may be a bare chain of && without brackets of its
    // own, since && binds tighter in Java.
    folded = folded.empty() ? h : "(" + folded + " || " + h + ")";
  }
  if (folded.empty()) return std::string();
  // The folded text says when the element is hidden, while print-when asks when it shows, hence
  // the negation.
  return "!(" + folded + ")";
}

// The match is exact after trimming. java.math.BigInteger is not listed, so such a field is
// compared as text and takes no ordering operators.
bool IsNumericJavaClass(std::string_view javaClass) {
  static constexpr std::string_view kNumeric[] = {
      "int",          "byte",           "long",           "float",
      "short",        "double",         "java.lang.Byte", "java.lang.Long",
      "java.lang.Float", "java.lang.Short", "java.lang.Double", "java.lang.Number",
      "java.lang.Integer", "java.math.BigDecimal"};
  const std::string c = strings::TrimSpace(javaClass);
  for (auto n : kNumeric) {
    if (c == n) return true;
  }
  return false;
}

bool isBooleanJavaClass(std::string_view javaClass) {
  const std::string c = strings::TrimSpace(javaClass);
  return c == "java.lang.Boolean" || c == "boolean";
}

// The java.sql kinds derive from java.util.Date, which is why one cast to that class serves them
// all in a date comparison.
bool isDateJavaClass(std::string_view javaClass) {
  const std::string c = strings::TrimSpace(javaClass);
  return c == "java.util.Date" || c == "java.sql.Date" || c == "java.sql.Timestamp" ||
         c == "java.sql.Time";
}

}  // namespace orvane::model
