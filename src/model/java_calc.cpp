/*
 * Rewrites the ROUND and to_... macros of a calculated expression into Java text and guesses the
 * Java type of an expression. CompileJavaCalculatedExpression refuses blank text; ExpandCastMacros
 * then copies the text through, takes a macro's arguments from splitCallArgs, expands them by
 * calling itself and lets compileCastMacro write the Java. Failures are returned as CalcExprError
 * values. NullSafeCast and InferJavaReturnType stand apart: one wraps text in a converter call,
 * the other only searches the text for known patterns.
 */
#include "model/java_calc.h"

#include <array>
#include <utility>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/strings.h"
#include "model/bindings.h"

namespace orvane::model {
namespace {

constexpr std::string_view kFunctions = "com.orvane.map.OrvaneFunctions.";

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// Changes ASCII letters only, so the result does not depend on the locale and UTF-8 bytes pass
// unchanged.
std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}
std::string UpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct Converter {
  std::string_view macro;
  std::string_view method;
};
// Macro names are in lower case because ConverterFor compares exactly; callers lower the name
// first.
constexpr std::array<Converter, 8> kConverters = {{
    {"to_integer", "toInteger"},
    {"to_long", "toLong"},
    {"to_double", "toDouble"},
    {"to_decimal", "toDecimal"},
    {"to_boolean", "toBoolean"},
    {"to_string", "toStringValue"},
    {"to_date", "toDate"},
    {"to_timestamp", "toTimestamp"},
}};

const Converter* ConverterFor(std::string_view lowerName) {
  for (const auto& c : kConverters) {
    if (c.macro == lowerName) return &c;
  }
  return nullptr;
}

bool IsMacroName(std::string_view lowerName) {
  return lowerName == "round" || ConverterFor(lowerName) != nullptr;
}

std::unexpected<CalcExprError> Invalid(std::string message) {
  return std::unexpected(
      CalcExprError{std::string(CalcErrorInvalidExpression), std::move(message)});
}

// The parentheses around x and body keep a compound operand such as a + b whole inside the
// conditional.
std::string NullSafe(std::string_view x, std::string_view body) {
  return fmt::format("(({}) == null ? null : ({}))", x, body);
}

// Casting to Object first keeps the operand valid Java for instanceof and toString whatever its
// static type, primitives and final classes included.
std::string AsObject(std::string_view text) { return fmt::format("(java.lang.Object)({})", text); }

// The argument is a plain reference or one whole macro call: an object already.
bool IsObjectOperand(std::string_view arg) {
  if (FieldReferenceName(arg) || ParameterReferenceName(arg) || VariableReferenceName(arg)) {
    return true;
  }
  if (arg.empty() || !IsIdentStart(arg[0])) return false;
  size_t j = 0;
  while (j < arg.size() && IsIdentChar(arg[j])) ++j;
  if (j >= arg.size() || arg[j] != '(' || !IsMacroName(LowerASCII(arg.substr(0, j)))) return false;
  auto call = splitCallArgs(arg, j);
  // The call must reach the end of the text: round(a) is an object, but in round(a) + 1 the call
  // ends earlier and the sum may be a primitive.
  return call && call->end == arg.size();
}

// Expects i on the opening quote and returns the index just after the closing one, or the text's
// length if the quote is never closed.
size_t SkipQuoted(std::string_view text, size_t i) {
  const char quote = text[i];
  ++i;
  while (i < text.size()) {
    if (text[i] == '\\') {
      // Skips the escaped character too, so \" does not end the string. This can step past the
      // end, so the final return gives text.size() instead of i.
      i += 2;
      continue;
    }
    if (text[i] == quote) return i + 1;
    ++i;
  }
  return text.size();
}

// Allocates on each call, so callers keep the result in function-level statics that are set up
// once.
const RE2& Pattern(const char* text) {
  // Patterns live as long as the program.
  return *new RE2(text);
}

}  // namespace

CalcResult<std::string> CompileJavaCalculatedExpression(std::string_view expression,
                                                        std::string_view /*resultType*/) {
  const std::string trimmed = strings::TrimSpace(expression);
  if (trimmed.empty()) return Invalid("Invalid expression");
  return ExpandCastMacros(trimmed);
}

CalcResult<std::string> ExpandCastMacros(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Quoted text is copied whole, so a macro name inside a string stays as written.
      const size_t end = SkipQuoted(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (!IsIdentStart(c)) {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t j = i;
    while (j < text.size() && IsIdentChar(text[j])) ++j;
    // The whole identifier is read before it is compared, so around(x) is not mistaken for
    // round(x).
    const std::string_view name = text.substr(i, j - i);
    // A name after a dot is a Java method, as in Math.round(x), and is left alone.
    const bool afterDot = i > 0 && text[i - 1] == '.';
    if (afterDot || j >= text.size() || text[j] != '(' || !IsMacroName(LowerASCII(name))) {
      out.append(name);
      i = j;
      continue;
    }
    ORVANE_ASSIGN(CallArgs call, splitCallArgs(text, j));
    std::vector<std::string> expanded;
    expanded.reserve(call.args.size());
    // Only the first argument of ROUND may need the Object cast. The test below looks at the
    // unexpanded argument, because IsObjectOperand knows macro names, not the Java they turn into:
    // round(1.5) gets the cast, round($F{x}) does not.
    const bool round = LowerASCII(name) == "round";
    for (size_t k = 0; k < call.args.size(); ++k) {
      // Inner macros go first, so compileCastMacro receives finished Java: in to_string(round(x))
      // the round call is rewritten before it is wrapped.
      ORVANE_ASSIGN(std::string arg, ExpandCastMacros(call.args[k]));
      // ROUND tests its value against null: a primitive there would not compile.
      if (round && k == 0 && !arg.empty() && !IsObjectOperand(call.args[k])) arg = AsObject(arg);
      expanded.push_back(std::move(arg));
    }
    ORVANE_ASSIGN(std::string macro, compileCastMacro(name, expanded));
    out += macro;
    i = call.end;
  }
  return out;
}

// position must be on the opening parenthesis, and end is the index after the matching one: for
// round(a) with position 5 it is 8.
CalcResult<CallArgs> splitCallArgs(std::string_view text, size_t position) {
  if (position >= text.size() || text[position] != '(') return Invalid("Invalid expression");
  CallArgs result;
  int depth = 0;
  size_t start = position + 1;
  size_t i = position;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = SkipQuoted(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
      if (depth == 0) {
        std::string last = strings::TrimSpace(text.substr(start, i - start));
        // An empty last piece is dropped, which gives () no arguments at all; an empty piece
        // before a comma is kept.
        if (!last.empty()) result.args.push_back(std::move(last));
        result.end = i + 1;
        return result;
      }
    } else if (c == ',' && depth == 1) {
      // Only commas at depth 1 split, so round(max(a, b), 2) gives max(a, b) and 2.
      result.args.push_back(strings::TrimSpace(text.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  return std::unexpected(
      CalcExprError{std::string(CalcErrorMissingParenthesis), "Missing parenthesis"});
}

CalcResult<std::string> compileCastMacro(std::string_view name,
                                         const std::vector<std::string>& args) {
  const std::string lower = LowerASCII(name);
  if (lower == "round") {
    if (args.size() == 1) {
      const std::string x = strings::TrimSpace(args[0]);
      return NullSafe(
          x, fmt::format(
                 "java.lang.Long.valueOf(java.lang.Math.round(((java.lang.Number)({})).doubleValue()))",
                 x));
    }
    if (args.size() == 2) {
      const std::string x = strings::TrimSpace(args[0]);
      // The cast lets a plain literal such as 2 stand before instanceof. When the Java runs, a
      // Number gives the scale directly and anything else is parsed from its text.
      const std::string s = AsObject(strings::TrimSpace(args[1]));
      // Going through String.valueOf makes BigDecimal start from the printed decimal digits. 1.005
      // with scale 2 becomes 1.01 under HALF_UP, while the exact binary value lies just below
      // 1.005 and would round down to 1.0.
      const std::string body = fmt::format(
          "new java.math.BigDecimal(java.lang.String.valueOf(((java.lang.Number)({0})).doubleValue()))"
          ".setScale((({1}) instanceof java.lang.Number ? ((java.lang.Number)({1})).intValue() : "
          "java.lang.Integer.parseInt(({1}).toString())), java.math.RoundingMode.HALF_UP).doubleValue()",
          x, s);
      return NullSafe(x, "java.lang.Double.valueOf(" + body + ")");
    }
    return Invalid("ROUND() expects 1 or 2 argument(s)");
  }
  if (const Converter* conv = ConverterFor(lower)) {
    if (args.size() != 1) return Invalid(UpperASCII(conv->macro) + "() expects 1 argument");
    return fmt::format("{}{}({})", kFunctions, conv->method, strings::TrimSpace(args[0]));
  }
  return Invalid(fmt::format("Unknown cast {}()", name));
}

std::string NullSafeCast(std::string_view text, std::string_view resultType) {
  const std::string x = strings::TrimSpace(text);
  const std::string type = NormalizeCalcResultType(resultType);
  std::string_view method;
  if (type == CalcResultInteger) {
    method = "toInteger";
  } else if (type == CalcResultLong) {
    method = "toLong";
  } else if (type == CalcResultDecimal) {
    method = "toDouble";
  } else if (type == CalcResultBoolean) {
    method = "toBoolean";
  } else if (type == CalcResultDate) {
    method = "toDate";
  } else if (type == CalcResultDateTime) {
    method = "toTimestamp";
  } else {
    // Text, and any other word, which is declared as text.
    method = "toStringValue";
  }
  return fmt::format("{}{}({})", kFunctions, method, x);
}

// Tries its checks in a fixed order and returns at the first hit: macros, Java call markers,
// round, comparison and logic operators, arithmetic, then the fallback.
std::string InferJavaReturnType(std::string_view expression, std::string_view fallback) {
  std::string fb = strings::TrimSpace(fallback);
  if (fb.empty()) fb = "java.lang.Object";
  const std::string text = strings::TrimSpace(expression);
  if (text.empty()) return fb;

  // The static table compiles the patterns once, at the first call that gets here. \b keeps a
  // longer name such as auto_date( from matching as to_date(.
  static const std::array<std::pair<const RE2*, std::string_view>, 8> casts = {{
      {&Pattern(R"((?i)\bto_integer\s*\()"), "java.lang.Integer"},
      {&Pattern(R"((?i)\bto_long\s*\()"), "java.lang.Long"},
      {&Pattern(R"((?i)\bto_double\s*\()"), "java.lang.Double"},
      {&Pattern(R"((?i)\bto_decimal\s*\()"), "java.math.BigDecimal"},
      {&Pattern(R"((?i)\bto_boolean\s*\()"), "java.lang.Boolean"},
      {&Pattern(R"((?i)\bto_string\s*\()"), "java.lang.String"},
      {&Pattern(R"((?i)\bto_date\s*\()"), "java.util.Date"},
      {&Pattern(R"((?i)\bto_timestamp\s*\()"), "java.sql.Timestamp"},
  }};
  for (const auto& [re, cls] : casts) {
    if (RE2::PartialMatch(text, *re)) return std::string(cls);
  }

  // Matched with exact case anywhere in the text. Leaving out the package lets one entry find both
  // Math.round and java.lang.Math.round.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 38> markers = {{
      {"OrvaneFunctions.formatDate", "java.lang.String"},
      {"OrvaneFunctions.daysBetween", "java.lang.Long"},
      {"Integer.parseInt", "java.lang.Integer"},
      {"Integer.valueOf", "java.lang.Integer"},
      {"Long.parseLong", "java.lang.Long"},
      {"Long.valueOf", "java.lang.Long"},
      {"Double.parseDouble", "java.lang.Double"},
      {"Double.valueOf", "java.lang.Double"},
      {"Float.parseFloat", "java.lang.Float"},
      {"Float.valueOf", "java.lang.Float"},
      {"Boolean.parseBoolean", "java.lang.Boolean"},
      {"Boolean.valueOf", "java.lang.Boolean"},
      {"String.valueOf", "java.lang.String"},
      {"Math.sqrt", "java.lang.Double"},
      {"Math.pow", "java.lang.Double"},
      {"Math.sin", "java.lang.Double"},
      {"Math.cos", "java.lang.Double"},
      {"Math.tan", "java.lang.Double"},
      {"Math.log", "java.lang.Double"},
      {"Math.exp", "java.lang.Double"},
      {"Math.floor", "java.lang.Double"},
      {"Math.ceil", "java.lang.Double"},
      {"Math.abs", "java.lang.Double"},
      {"Math.round", "java.lang.Long"},
      {"Math.min", "java.lang.Double"},
      {"Math.max", "java.lang.Double"},
      {"new BigDecimal", "java.math.BigDecimal"},
      {"new java.math.BigDecimal", "java.math.BigDecimal"},
      {"new Integer", "java.lang.Integer"},
      {"new Long", "java.lang.Long"},
      {"new Double", "java.lang.Double"},
      {"new Float", "java.lang.Float"},
      {"new Boolean", "java.lang.Boolean"},
      {"new String", "java.lang.String"},
      {"LocalDate.now", "java.time.LocalDate"},
      {"LocalDateTime.now", "java.time.LocalDateTime"},
      {"new java.util.Date", "java.util.Date"},
      {"new java.sql.Timestamp", "java.sql.Timestamp"},
  }};
  for (const auto& [marker, cls] : markers) {
    if (text.find(marker) != std::string::npos) return std::string(cls);
  }

  // Math.round was already caught by the markers, so this concerns the macro. round(x, 2) counts
  // as Double and round(x) as Long, in line with what compileCastMacro writes.
  static const RE2& round = Pattern(R"((?i)\bround\s*\()");
  static const RE2& roundTwo = Pattern(R"((?i)\bround\s*\([^,]+,)");
  if (RE2::PartialMatch(text, round)) {
    return RE2::PartialMatch(text, roundTwo) ? "java.lang.Double" : "java.lang.Long";
  }
  // Must come before the arithmetic check: a + 1 >= b contains both kinds of operator and is a
  // Boolean.
  for (std::string_view op : {"==", "!=", "&&", "||", ">=", "<="}) {
    if (text.find(op) != std::string::npos) return "java.lang.Boolean";
  }
  if (text.find_first_of("+-*/") != std::string::npos) return "java.lang.Double";
  return fb;
}

}  // namespace orvane::model
