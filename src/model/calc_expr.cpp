/*
 * Turns a calculated field's formula into Java source text for a report expression.
 * CompileCalculatedExpressionLang sends Java formulas to CompileJavaCalculatedExpression and the
 * rest to calcParser, a recursive descent parser that resolves names against the report and builds
 * a calcNode tree. CalcKindProblem then searches the tree for operands that cannot be numbers, and
 * finishCalcExpr has an Emitter write the Java and fits the value to the result type. Null guards
 * and boxing are chosen by predicates on the tree, so those must agree with the Java that is
 * written.
 */
#include "model/calc_expr.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/numfmt.h"
#include "base/strings.h"
#include "model/bindings.h"
#include "model/calculated_fields.h"
#include "model/java_calc.h"

namespace orvane::model {
namespace {

constexpr std::string_view kInvalid = "Invalid expression";

// Returns a bare std::unexpected, not a CalcResult, so the same helper can end functions whose
// success type is a calcNode and those that give a std::string.
std::unexpected<CalcExprError> Fail(std::string_view kind, std::string message) {
  return std::unexpected(CalcExprError{std::string(kind), std::move(message)});
}
std::unexpected<CalcExprError> Invalid(std::string message = std::string(kInvalid)) {
  return Fail(CalcErrorInvalidExpression, std::move(message));
}
std::unexpected<CalcExprError> MissingParen() {
  return Fail(CalcErrorMissingParenthesis, "Missing parenthesis");
}
std::unexpected<CalcExprError> UnknownField(std::string_view name) {
  return Fail(CalcErrorUnknownField, fmt::format("Unknown field \u201c{}\u201d", name));
}

bool IsSpaceByte(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == 0x85 ||
         c == 0xA0;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// Changes ASCII letters alone, so function names and the words true, false and null match in
// whatever case they are typed.
std::string LowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Function table: the required argument count, or a rule.
enum class Arity { One, OneOrTwo, Two, AtLeastOne };
// An empty result means the name is no function at all, which parseCall reports differently from a
// wrong argument count. A function added here must also be handled in kindOf, which treats a call
// it does not name like ifnull or coalesce.
std::optional<Arity> FunctionArity(std::string_view lower) {
  static constexpr std::array<std::string_view, 13> one = {
      "upper",   "lower",     "trim",       "abs",       "length",  "to_integer",  "to_long",
      "to_double", "to_decimal", "to_boolean", "to_string", "to_date", "to_timestamp"};
  for (auto n : one) {
    if (n == lower) return Arity::One;
  }
  if (lower == "round") return Arity::OneOrTwo;
  if (lower == "ifnull") return Arity::Two;
  if (lower == "coalesce") return Arity::AtLeastOne;
  return std::nullopt;
}

// Folds aliases onto one spelling, which becomes the first half of the variable name that compile
// writes: AVG(price) and AVERAGE(price) both end as $V{Average_price}.
std::optional<std::string> AggregateCalculation(std::string_view lower) {
  if (lower == "sum") return "Sum";
  if (lower == "avg" || lower == "average") return "Average";
  if (lower == "count") return "Count";
  if (lower == "min" || lower == "minimum" || lower == "lowest") return "Lowest";
  if (lower == "max" || lower == "maximum" || lower == "highest") return "Highest";
  return std::nullopt;
}

bool IsComparisonOp(std::string_view op) {
  return op == ">=" || op == "<=" || op == "!=" || op == "<" || op == "=" || op == ">";
}

}  // namespace

std::string CalcExprErrorText(const CalcExprError* err) {
  return err == nullptr ? "invalid expression" : err->message;
}

// An empty type means decimal. Aliases match after trimming and lowering, but an unrecognised name
// comes back exactly as passed, spaces and case included, so callers must expect values outside
// the CalcResult constants.
std::string NormalizeCalcResultType(std::string_view type) {
  if (type.empty()) return std::string(CalcResultDecimal);
  const std::string t = strings::ToLower(strings::TrimSpace(type));
  if (t == "int" || t == "integer") return std::string(CalcResultInteger);
  if (t == "long") return std::string(CalcResultLong);
  if (t == "text" || t == "string") return std::string(CalcResultText);
  if (t == "bool" || t == "boolean") return std::string(CalcResultBoolean);
  if (t == "date") return std::string(CalcResultDate);
  if (t == "float" || t == "double" || t == "number" || t == "decimal" || t == "bigdecimal") {
    return std::string(CalcResultDecimal);
  }
  if (t == "datetime" || t == "timestamp" || t == "date & time" || t == "date and time") {
    return std::string(CalcResultDateTime);
  }
  return std::string(type);
}

// Normalises first, so "number" and an empty type both give java.lang.Double. An unrecognised type
// is declared as a String, the same fallback that BoxPrimitive uses.
std::string JavaClassForCalcType(std::string_view type) {
  const std::string t = NormalizeCalcResultType(type);
  if (t == CalcResultText) return "java.lang.String";
  if (t == CalcResultInteger) return "java.lang.Integer";
  if (t == CalcResultLong) return "java.lang.Long";
  if (t == CalcResultDecimal) return "java.lang.Double";
  if (t == CalcResultBoolean) return "java.lang.Boolean";
  if (t == CalcResultDate) return "java.util.Date";
  if (t == CalcResultDateTime) return "java.sql.Timestamp";
  return "java.lang.String";
}

// Coarser than JavaClassForCalcType: integer and long share one name, as do date and timestamp.
// Unrecognised types count as text.
std::string DataTypeForCalcType(std::string_view type) {
  const std::string t = NormalizeCalcResultType(type);
  if (t == CalcResultInteger || t == CalcResultLong) return "integer";
  if (t == CalcResultDecimal) return "double";
  if (t == CalcResultBoolean) return "boolean";
  if (t == CalcResultDate || t == CalcResultDateTime) return "date";
  return "text";
}

// A plain, case-sensitive substring search that also looks inside quoted text. The cast names are
// listed in upper and in lower case, so TO_DATE( and to_date( mark a formula as Java but To_Date(
// does not.
bool LooksLikeJavaCalculatedExpression(std::string_view expression) {
  const std::string t = strings::TrimSpace(expression);
  static constexpr std::array<std::string_view, 33> markers = {
      "$F{",          "$P{",          "$V{",          "Integer.",     "Double.",
      "Long.",        "Float.",       "Boolean.",     "Short.",       "Math.",
      "BigDecimal",   "LocalDate",    "LocalDateTime", "Timestamp",   "java.",
      "new ",         "instanceof",   "TO_INTEGER(",  "TO_LONG(",     "TO_DOUBLE(",
      "TO_DECIMAL(",  "TO_BOOLEAN(",  "TO_STRING(",   "TO_DATE(",     "TO_TIMESTAMP(",
      "to_integer(",  "to_long(",     "to_double(",   "to_decimal(",  "to_boolean(",
      "to_string(",   "to_date(",     "to_timestamp("};
  for (auto m : markers) {
    if (t.find(m) != std::string::npos) return true;
  }
  return false;
}

// An explicit language wins over the markers. With a blank or unrecognised one the expression
// decides: to_integer(qty) is taken as Java, while the same text with language "dsl" goes to
// calcParser.
std::string NormalizeCalcLanguage(std::string_view language, std::string_view expression) {
  const std::string l = strings::ToLower(strings::TrimSpace(language));
  if (l == "calc" || l == "simple" || l == "dsl") return "calc";
  if (l == "java" || l == "jasper") return "java";
  return LooksLikeJavaCalculatedExpression(expression) ? "java" : "calc";
}

CalcResult<std::string> CompileCalculatedExpressionLang(std::string_view expression,
                                                        const Report* report,
                                                        std::string_view ownName,
                                                        std::string_view resultType,
                                                        std::string_view language) {
  const std::string trimmed = strings::TrimSpace(expression);
  if (trimmed.empty()) return Invalid();
  if (NormalizeCalcLanguage(language, trimmed) == "java") {
    return CompileJavaCalculatedExpression(trimmed, resultType);
  }
  calcParser parser(trimmed, report, strings::TrimSpace(ownName), false);
  ORVANE_ASSIGN(calcNode tree, parser.parseComparison());
  parser.skipSpace();
  // parseComparison stops at the first character it cannot use, so leftovers have to be refused
  // here: price qty would otherwise compile as price alone.
  if (!parser.atEnd()) return Invalid();
  // Kinds are checked before Java is written because finishCalcExpr returns a plain string and has
  // no way to report an error.
  if (auto problem = CalcKindProblem(tree, report)) return Invalid(*problem);
  return finishCalcExpr(tree, report, resultType);
}

// ---- parser ----

calcParser::calcParser(std::string_view source, const Report* report, std::string_view ownName,
                       bool aggregateMode)
    : src_(source), report_(report), ownName_(ownName), aggregate_(aggregateMode) {}

void calcParser::skipSpace() {
  while (pos_ < src_.size() && IsSpaceByte(static_cast<unsigned char>(src_[pos_]))) ++pos_;
}

// The lowest precedence level. It takes at most one comparison operator: in a < b < c the second <
// stays unread and the caller, which expects the end, a comma or a closing parenthesis, refuses
// it.
CalcResult<calcNode> calcParser::parseComparison() {
  ORVANE_ASSIGN(calcNode left, parseAdditive());
  skipSpace();
  // The two-character operators come first: trying < before <= would consume one character and
  // leave the = to break the right operand.
  for (std::string_view op : {">=", "<=", "!=", "<", "=", ">"}) {
    if (src_.compare(pos_, op.size(), op) != 0) continue;
    pos_ += op.size();
    ORVANE_ASSIGN(calcNode right, parseAdditive());
    calcNode node;
    node.kind = calcBinary;
    node.text = std::string(op);
    node.children.push_back(std::move(left));
    node.children.push_back(std::move(right));
    return node;
  }
  return left;
}

// Makes the tree built so far the left child of each new operator, so 10 - 3 - 2 is read as (10 -
// 3) - 2 and gives 5, not 9.
CalcResult<calcNode> calcParser::parseAdditive() {
  ORVANE_ASSIGN(calcNode left, parseMultiplicative());
  for (;;) {
    skipSpace();
    if (atEnd() || (src_[pos_] != '+' && src_[pos_] != '-')) return left;
    calcNode node;
    node.kind = calcBinary;
    node.text = std::string(1, src_[pos_++]);
    ORVANE_ASSIGN(calcNode right, parseMultiplicative());
    node.children.push_back(std::move(left));
    node.children.push_back(std::move(right));
    left = std::move(node);
  }
}

// Sits one level below parseAdditive, so in 2 + 3 * 4 the product is grouped first. It nests to
// the left in the same way: 12 / 3 / 2 is (12 / 3) / 2.
CalcResult<calcNode> calcParser::parseMultiplicative() {
  ORVANE_ASSIGN(calcNode left, parseUnary());
  for (;;) {
    skipSpace();
    if (atEnd() || (src_[pos_] != '*' && src_[pos_] != '/')) return left;
    calcNode node;
    node.kind = calcBinary;
    node.text = std::string(1, src_[pos_++]);
    ORVANE_ASSIGN(calcNode right, parseUnary());
    node.children.push_back(std::move(left));
    node.children.push_back(std::move(right));
    left = std::move(node);
  }
}

// Calls itself for the operand, so signs can be stacked. A sign binds tighter than * and /: -a * b
// is read as (-a) * b.
CalcResult<calcNode> calcParser::parseUnary() {
  skipSpace();
  if (!atEnd() && (src_[pos_] == '+' || src_[pos_] == '-')) {
    calcNode node;
    node.kind = calcUnary;
    node.text = std::string(1, src_[pos_++]);
    ORVANE_ASSIGN(calcNode operand, parseUnary());
    node.children.push_back(std::move(operand));
    return node;
  }
  return parsePrimary();
}

CalcResult<calcNode> calcParser::parsePrimary() {
  skipSpace();
  if (atEnd()) return Invalid();
  const char c = src_[pos_];
  if (c == '"' || c == '\'') return parseString();
  // A leading dot starts a number only if a digit follows, so .5 is read while a lone dot falls
  // through to Invalid.
  if (IsDigit(c) || (c == '.' && pos_ + 1 < src_.size() && IsDigit(src_[pos_ + 1]))) {
    return parseNumber();
  }
  if (IsIdentStart(c)) {
    std::string name = readIdent();
    // Looks past spaces without moving pos_, so abs (x) is a call just like abs(x). Without a
    // parenthesis the name goes to resolveIdent, even if it is spelled like a function.
    size_t look = pos_;
    while (look < src_.size() && IsSpaceByte(static_cast<unsigned char>(src_[look]))) ++look;
    if (look < src_.size() && src_[look] == '(') {
      pos_ = look + 1;
      return parseCall(name);
    }
    return resolveIdent(name);
  }
  if (c == '(') {
    ++pos_;
    ORVANE_ASSIGN(calcNode inner, parseComparison());
    skipSpace();
    if (atEnd() || src_[pos_] != ')') return MissingParen();
    ++pos_;
    // The group stays in the tree so that compile can write the parentheses back; SkipGroups lets
    // the predicates look through it.
    calcNode node;
    node.kind = calcGroup;
    node.children.push_back(std::move(inner));
    return node;
  }
  return Invalid();
}

// Accepts either quote character, and the other one needs no escape inside. A backslash takes the
// next character as it stands, so 'it\'s' gives it's and \n gives the letter n. A text that is not
// closed, or that ends in a backslash, is refused.
CalcResult<calcNode> calcParser::parseString() {
  const char quote = src_[pos_++];
  std::string text;
  while (pos_ < src_.size()) {
    const char c = src_[pos_];
    if (c == '\\') {
      if (pos_ + 1 >= src_.size()) break;
      text.push_back(src_[pos_ + 1]);
      pos_ += 2;
      continue;
    }
    if (c == quote) {
      ++pos_;
      calcNode node;
      node.kind = calcLiteral;
      // From here on text holds Java source, not the raw characters, and compileLiteral writes it
      // unchanged.
      node.text = quoteJavaString(text);
      node.isString = true;
      return node;
    }
    text.push_back(c);
    ++pos_;
  }
  return Invalid();
}

// Takes the whole run of digits and dots as one token and lets ParseFloat judge it, so 1.2.3 is
// not split into two numbers. Exponents are not read, and a sign belongs to parseUnary.
CalcResult<calcNode> calcParser::parseNumber() {
  const size_t start = pos_;
  while (pos_ < src_.size() && (IsDigit(src_[pos_]) || src_[pos_] == '.')) ++pos_;
  std::string text = src_.substr(start, pos_ - start);
  if (!strings::ParseFloat(text)) return Invalid();
  calcNode node;
  node.kind = calcLiteral;
  node.text = std::move(text);
  node.isNum = true;
  return node;
}

std::string calcParser::readIdent() {
  const size_t start = pos_;
  while (pos_ < src_.size() && IsIdentChar(src_[pos_])) ++pos_;
  return src_.substr(start, pos_ - start);
}

// Without a report there is nothing to check against, so the name passes.
bool calcParser::knownField(const std::string& name) const {
  if (report_ == nullptr) return true;
  if (CalculatedFieldByName(*report_, name) != nullptr) return true;
  for (const auto& f : report_->fields) {
    if (f.name == name) return true;
  }
  return false;
}

// The position is just after the call's "(".
CalcResult<calcNode> calcParser::parseCall(const std::string& name) {
  const std::string lower = LowerASCII(name);
  // The two modes accept disjoint sets of functions: SUM(price) is valid in aggregate mode and
  // refused for a calculated field, and round(price) the reverse.
  if (aggregate_) {
    auto calculation = AggregateCalculation(lower);
    if (!calculation) {
      return Invalid(fmt::format(
          "Unknown aggregate function {}(); use SUM, AVG, COUNT, MIN, or MAX", name));
    }
    return parseAggregateCall(name, std::move(*calculation));
  }
  if (AggregateCalculation(lower)) {
    return Invalid(
        "Aggregate functions (SUM/AVG/COUNT/\u2026) belong in Summary Expressions, not "
        "Calculated Fields");
  }
  const auto arity = FunctionArity(lower);
  if (!arity) return Invalid(fmt::format("Unknown function {}()", name));

  calcNode node;
  node.kind = calcCall;
  // Stores the lowered name, which later code compares against; the messages quote the name as
  // typed.
  node.text = lower;
  skipSpace();
  // An empty list is let through to the count check below, so upper() reports its missing argument
  // instead of a plain syntax error.
  if (!atEnd() && src_[pos_] == ')') {
    ++pos_;
  } else {
    for (;;) {
      ORVANE_ASSIGN(calcNode arg, parseComparison());
      node.children.push_back(std::move(arg));
      skipSpace();
      if (atEnd()) return MissingParen();
      // After a comma another argument is required: round(x,) fails in parsePrimary, which finds )
      // where a value must start.
      if (src_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (src_[pos_] == ')') {
        ++pos_;
        break;
      }
      return MissingParen();
    }
  }
  const size_t n = node.children.size();
  // compileCalcCall reads args[1] for ifnull without a size test and relies on these limits.
  switch (*arity) {
    case Arity::One:
      if (n != 1) return Invalid(fmt::format("{}() expects 1 argument(s)", name));
      break;
    case Arity::Two:
      if (n != 2) return Invalid(fmt::format("{}() expects 2 argument(s)", name));
      break;
    case Arity::AtLeastOne:
      if (n < 1) return Invalid(fmt::format("{}() requires at least one argument", name));
      break;
    case Arity::OneOrTwo:
      if (n < 1 || n > 2) return Invalid(fmt::format("{}() expects 1 or 2 argument(s)", name));
      break;
  }
  return node;
}

// The argument is a single name or *, never an expression: SUM(price * qty) reads price and then
// fails, because ) must follow.
CalcResult<calcNode> calcParser::parseAggregateCall(const std::string& name,
                                                    std::string calculation) {
  skipSpace();
  std::string field;
  if (!atEnd() && src_[pos_] == '*') {
    if (calculation != "Count") {
      return Invalid(fmt::format("{}(*) is not supported; use COUNT(*)", name));
    }
    ++pos_;
    field = "*";
  } else if (!atEnd() && IsIdentStart(src_[pos_])) {
    field = readIdent();
    if (!knownField(field)) return UnknownField(field);
  } else if (atEnd() || src_[pos_] == ')') {
    return Invalid(fmt::format("{}() expects a field name", name));
  } else {
    return Invalid(fmt::format("{}() expects a field name or *", name));
  }
  skipSpace();
  if (atEnd() || src_[pos_] != ')') return MissingParen();
  ++pos_;
  calcNode node;
  node.kind = calcAggregate;
  node.text = std::move(calculation);
  node.aggField = std::move(field);
  return node;
}

CalcResult<calcNode> calcParser::resolveIdent(const std::string& name) {
  const std::string lower = LowerASCII(name);
  // The literal words are tested before the fields, so a field called True or NULL cannot be
  // reached by its name.
  if (lower == "true" || lower == "false" || lower == "null") {
    calcNode node;
    node.kind = calcLiteral;
    node.text = lower;
    return node;
  }
  if (aggregate_) {
    return Invalid(fmt::format(
        "Row field \u201c{}\u201d is not allowed; wrap it in SUM/AVG/COUNT/MIN/MAX", name));
  }
  // A calculated field may not name itself. The comparison is exact, and an empty own name matches
  // nothing, as an identifier has at least one character.
  if (name == ownName_) return Invalid();
  if (report_ != nullptr) {
    calcNode node;
    node.text = name;
    // Calculated fields are searched before report fields, so a name present in both becomes a $V
    // reference and not $F.
    if (CalculatedFieldByName(*report_, name) != nullptr) {
      node.kind = calcVarRef;
      return node;
    }
    for (const auto& f : report_->fields) {
      if (f.name == name) {
        node.kind = calcFieldRef;
        return node;
      }
    }
  }
  return UnknownField(name);
}

// ---- emission ----

namespace {

// What an operand holds at fill time, as far as the formula tells.
enum class ValueKind { Number, Text, Boolean, Date, Null, Unknown };

// Matches the qualified and the short spelling of a class. An unlisted class gives Unknown, which
// kindProblem does not report on its own, so such operands are left for Java to judge.
ValueKind KindOfClass(std::string_view javaClass) {
  const std::string c = strings::TrimSpace(javaClass);
  static constexpr std::array<std::string_view, 18> numbers = {
      "java.lang.Integer", "java.lang.Long",       "java.lang.Double",     "java.lang.Float",
      "java.lang.Short",   "java.lang.Byte",       "java.lang.Number",     "java.math.BigDecimal",
      "java.math.BigInteger", "Integer",           "Long",                 "Double",
      "Float",             "Short",                "Byte",                 "Number",
      "BigDecimal",        "BigInteger"};
  for (auto n : numbers) {
    if (c == n) return ValueKind::Number;
  }
  if (c == "String" || c == "java.lang.String") return ValueKind::Text;
  if (c == "Boolean" || c == "java.lang.Boolean") return ValueKind::Boolean;
  if (c == "java.util.Date" || c == "java.sql.Date" || c == "java.sql.Timestamp" ||
      c == "java.sql.Time" || strings::HasPrefix(c, "java.time.")) {
    return ValueKind::Date;
  }
  return ValueKind::Unknown;
}

// Unwraps nested parentheses, so ((a)) is judged as a. The result refers into the tree passed in
// and is valid only as long as that tree is.
const calcNode& SkipGroups(const calcNode& n) {
  const calcNode* p = &n;
  while (p->kind == calcGroup && p->children.size() == 1) p = &p->children[0];
  return *p;
}

// Quoted texts and numbers are excluded, so "null" in quotes is a text and not the null literal.
bool IsLiteralWord(const calcNode& n, std::string_view word) {
  const calcNode& s = SkipGroups(n);
  return s.kind == calcLiteral && !s.isString && !s.isNum && s.text == word;
}
bool IsBoolLiteral(const calcNode& n) {
  return IsLiteralWord(n, "true") || IsLiteralWord(n, "false");
}
bool IsNullLiteral(const calcNode& n) { return IsLiteralWord(n, "null"); }

bool IsStringLiteral(const calcNode& n) {
  const calcNode& s = SkipGroups(n);
  return s.kind == calcLiteral && s.isString && !s.text.empty() && s.text[0] == '"';
}

bool IsCall(const calcNode& n, std::string_view name) {
  return n.kind == calcCall && n.text == name;
}

bool IsArithmeticOp(std::string_view op) {
  return op == "+" || op == "-" || op == "*" || op == "/";
}

// Writes Java from a calcNode tree and answers questions about what that Java will yield. The
// writers pick guards, casts and boxing from these answers, so a change to the Java for a node has
// to be matched in isPrimitive and operandNullable. The report pointer is borrowed and must
// outlive the Emitter.
class Emitter {
 public:
  explicit Emitter(const Report* report) : report_(report) {}

  std::string compile(const calcNode& n) const;

  // A number literal's value (never a variable reference put in its place).
  static std::optional<double> calcNumericLiteral(const calcNode& node) {
    const calcNode& n = SkipGroups(node);
    if (n.kind != calcLiteral || !n.isNum) return std::nullopt;
    const std::string t = strings::TrimSpace(n.text);
    if (t.empty() || t[0] == '$') return std::nullopt;
    return strings::ParseFloat(t);
  }

  // Primitive Java values cannot be tested against null or have methods called on them.
  bool isPrimitive(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    // The optional is tested for presence, not for its value, so the literal 0 counts as primitive
    // too.
    if (calcNumericLiteral(n) || IsBoolLiteral(n)) return true;
    if (n.kind != calcCall || n.children.empty()) return false;
    // compileCalcCall writes a bare Math.abs or Math.round when the operand needs no null test.
    // With a nullable operand, or with two arguments to round, the result is an object.
    if (IsCall(n, "abs") || (IsCall(n, "round") && n.children.size() == 1)) {
      return !operandNullable(n.children[0]);
    }
    // If the first argument is primitive, compileCalcCall returns that argument alone, so its
    // nature decides for the whole call.
    if (IsCall(n, "ifnull") || IsCall(n, "coalesce")) return isPrimitive(n.children[0]);
    return false;
  }

  // Follows ifnull and coalesce to their first argument: ifnull(true, flag) is a primitive
  // boolean, ifnull(flag, true) is not.
  bool isPrimitiveBoolean(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    if (IsBoolLiteral(n)) return true;
    if ((IsCall(n, "ifnull") || IsCall(n, "coalesce")) && !n.children.empty()) {
      return isPrimitiveBoolean(n.children[0]);
    }
    return false;
  }

  bool returnsPrimitiveNumber(const calcNode& node) const {
    return isPrimitive(node) && !isPrimitiveBoolean(node);
  }

  // Decides whether a null guard is written. Arithmetic takes over the nullability of its
  // operands: 3 * 2 gets no guard, price * 2 does. Fields, variables, comparisons and text joins
  // count as nullable, which at worst adds a needless test.
  bool operandNullable(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    switch (n.kind) {
      case calcLiteral:
        return !(calcNumericLiteral(n) || IsStringLiteral(n) || IsBoolLiteral(n));
      case calcBinary:
        if (n.children.size() == 2 && IsArithmeticOp(n.text)) {
          if (n.text == "+" && (isStringExpr(n.children[0]) || isStringExpr(n.children[1]))) {
            return true;
          }
          return operandNullable(n.children[0]) || operandNullable(n.children[1]);
        }
        return true;
      case calcUnary:
        return n.children.empty() || operandNullable(n.children[0]);
      case calcCall:
        return !isPrimitive(n);
      default:
        return true;
    }
  }

  // Values that cannot take part as numbers, found before Java does: text, truth values and
  // dates in arithmetic, and a number compared with one of them.
  std::optional<std::string> kindProblem(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    // Children are checked first, so the innermost problem is the one reported.
    for (const auto& c : n.children) {
      if (auto p = kindProblem(c)) return p;
    }
    if (report_ == nullptr) return std::nullopt;
    const bool numeric = isNumericArithmeticNode(n) ||
                         (n.kind == calcCall && (n.text == "abs" || n.text == "round") &&
                          !n.children.empty());
    if (numeric) {
      // In a call just the first argument is tested; the second argument of round is not checked
      // here.
      const size_t count = n.kind == calcCall ? 1 : n.children.size();
      for (size_t i = 0; i < count; ++i) {
        if (notNumber(n.children[i])) {
          return fmt::format("{} needs numbers", n.kind == calcCall ? n.text + "()" : n.text);
        }
      }
    }
    // Equality is left out because it is allowed between different kinds: for name = 5 on a text
    // field compileComparison uses Objects.equals, while name < 5 is refused.
    if (n.kind == calcBinary && n.children.size() == 2 && IsComparisonOp(n.text) &&
        n.text != "=" && n.text != "!=") {
      const bool l = kindOf(n.children[0]) == ValueKind::Number;
      const bool r = kindOf(n.children[1]) == ValueKind::Number;
      if ((l && notNumber(n.children[1])) || (r && notNumber(n.children[0]))) {
        return fmt::format("{} cannot compare a number with another kind of value", n.text);
      }
    }
    return std::nullopt;
  }

  // Null and Unknown pass as possible numbers. ifnull(amount, "n/a") on a numeric field has no
  // common kind, so kindOf gives Unknown; looking at the arguments one by one finds the text, and
  // ifnull(amount, "n/a") * 2 is refused.
  bool notNumber(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    const ValueKind k = kindOf(n);
    if (k == ValueKind::Text || k == ValueKind::Boolean || k == ValueKind::Date) return true;
    if (n.kind == calcCall && (n.text == "ifnull" || n.text == "coalesce")) {
      for (const auto& c : n.children) {
        if (notNumber(c)) return true;
      }
    }
    return false;
  }

  // A + counts as numeric unless one side is known to be text, so fields of unknown class are
  // added as numbers.
  bool isNumericArithmeticNode(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    if (n.kind == calcBinary && n.children.size() == 2) {
      if (n.text == "*" || n.text == "-" || n.text == "/") return true;
      if (n.text == "+") return !isStringExpr(n.children[0]) && !isStringExpr(n.children[1]);
      return false;
    }
    return n.kind == calcUnary && n.children.size() == 1 && (n.text == "+" || n.text == "-");
  }

  // Decides whether + joins text. Text spreads upwards through nested + nodes: in "No. " + a + b
  // the inner join makes the outer one a join as well. ifnull and coalesce are not looked into.
  bool isStringExpr(const calcNode& n) const {
    switch (n.kind) {
      case calcLiteral:
        return n.isString;
      case calcFieldRef:
      case calcVarRef: {
        if (report_ == nullptr) return false;
        const std::string cls = strings::TrimSpace(FieldOrCalcClass(*report_, n.text));
        return cls == "String" || cls == "java.lang.String";
      }
      case calcBinary:
        return n.text == "+" && n.children.size() == 2 &&
               (isStringExpr(n.children[0]) || isStringExpr(n.children[1]));
      case calcCall:
        return n.text == "trim" || n.text == "lower" || n.text == "upper" ||
               n.text == "to_string";
      case calcGroup:
        return n.children.size() == 1 && isStringExpr(n.children[0]);
      default:
        return false;
    }
  }

  ValueKind kindOf(const calcNode& node) const {
    const calcNode& n = SkipGroups(node);
    switch (n.kind) {
      case calcLiteral:
        if (n.isNum) return ValueKind::Number;
        if (n.isString) return ValueKind::Text;
        if (IsBoolLiteral(n)) return ValueKind::Boolean;
        if (IsNullLiteral(n)) return ValueKind::Null;
        return ValueKind::Unknown;
      case calcFieldRef:
      case calcVarRef:
        return report_ == nullptr ? ValueKind::Unknown
                                  : KindOfClass(FieldOrCalcClass(*report_, n.text));
      case calcBinary:
        if (IsComparisonOp(n.text)) return ValueKind::Boolean;
        if (isStringExpr(n)) return ValueKind::Text;
        return isNumericArithmeticNode(n) ? ValueKind::Number : ValueKind::Unknown;
      case calcUnary:
        return ValueKind::Number;
      case calcCall: {
        const std::string& f = n.text;
        if (f == "upper" || f == "lower" || f == "trim" || f == "to_string") return ValueKind::Text;
        if (f == "abs" || f == "round" || f == "length" || f == "to_integer" || f == "to_long" ||
            f == "to_double" || f == "to_decimal") {
          return ValueKind::Number;
        }
        if (f == "to_boolean") return ValueKind::Boolean;
        if (f == "to_date" || f == "to_timestamp") return ValueKind::Date;
        // ifnull, coalesce: what the arguments agree on.
        std::optional<ValueKind> common;
        // Null arguments are skipped, so coalesce(null, 5) is Number. Two different kinds give
        // Unknown, and arguments that are null throughout give Null.
        for (const auto& c : n.children) {
          const ValueKind k = kindOf(c);
          if (k == ValueKind::Null) continue;
          if (common && *common != k) return ValueKind::Unknown;
          common = k;
        }
        return common.value_or(ValueKind::Null);
      }
      default:
        return ValueKind::Unknown;
    }
  }

  // Writes an operand for Java arithmetic. Literals are written as doubles, so 7 / 2 gives 3.5 and
  // not Java's integer 3. An object is unboxed through Number, which throws on null, so the caller
  // has to put a null test in front.
  std::string operandNumber(const calcNode& node, const std::string& text) const {
    if (auto v = calcNumericLiteral(node)) return numfmt::JavaDouble(*v);
    if (returnsPrimitiveNumber(node)) return "(" + text + ")";
    return "((java.lang.Number)(" + text + ")).doubleValue()";
  }

  // Text usable where an object is required (a method call, a null test).
  std::string objectText(const calcNode& node, const std::string& text) const {
    // Neither (5).toString() nor (null).toString() compiles in Java; the cast boxes the first and
    // gives the second a type.
    if (isPrimitive(node) || IsNullLiteral(node)) return "((java.lang.Object)(" + text + "))";
    return text;
  }

 private:
  std::string compileLiteral(const calcNode& n) const;
  std::string compileNullSafeUnary(const calcNode& n) const;
  std::string compileNullSafeBinary(const calcNode& n) const;
  std::string compileComparison(const calcNode& n) const;
  std::string compileCalcCall(const calcNode& n) const;

  const Report* report_;
};

// Java reads a leading zero as octal and an integer literal beyond int as an error: such numbers
// are written as doubles.
std::string Emitter::compileLiteral(const calcNode& n) const {
  if (!n.isNum || n.text.empty() || n.text.find_first_not_of("0123456789") != std::string::npos) {
    return n.text;
  }
  const auto v = strings::ParseFloat(n.text);
  if (!v) return n.text;
  // 007 is written as the double 7, and 2147483648, one past the largest int, as a double too;
  // 2147483647 stays as typed.
  if ((n.text.size() > 1 && n.text[0] == '0') || *v > 2147483647.0) return numfmt::JavaDouble(*v);
  return n.text;
}

std::string Emitter::compile(const calcNode& n) const {
  switch (n.kind) {
    case calcLiteral:
      return compileLiteral(n);
    case calcFieldRef:
      return "$F{" + n.text + "}";
    case calcVarRef:
      return "$V{" + n.text + "}";
    case calcAggregate:
      // SUM(price) is read from a variable named Sum_price and COUNT(*) from Count_*, so the
      // report's variables must carry the same names.
      return "$V{" + n.text + "_" + n.aggField + "}";
    case calcGroup:
      return "(" + (n.children.empty() ? std::string() : compile(n.children[0])) + ")";
    case calcUnary:
      if (isNumericArithmeticNode(n)) return compileNullSafeUnary(n);
      return n.text + (n.children.empty() ? std::string() : compile(n.children[0]));
    case calcBinary: {
      if (n.children.size() != 2) return std::string();
      if (IsComparisonOp(n.text)) return compileComparison(n);
      if (n.text == "+" && (isStringExpr(n.children[0]) || isStringExpr(n.children[1]))) {
        // Joins are written without null guards, and Java's + shows a null operand as the word
        // null. Numeric operands need no brackets here, as their writers give either a new
        // Double(...) or a bracketed conditional.
        return compile(n.children[0]) + " + " + compile(n.children[1]);
      }
      if (isNumericArithmeticNode(n)) return compileNullSafeBinary(n);
      return compile(n.children[0]) + " " + n.text + " " + compile(n.children[1]);
    }
    case calcCall:
      return compileCalcCall(n);
  }
  return std::string();
}

// A null operand gives null. Its text stands in both the test and the value, so a nullable operand
// is evaluated twice.
std::string Emitter::compileNullSafeUnary(const calcNode& n) const {
  const calcNode& operand = n.children[0];
  const std::string c = compile(operand);
  std::string value = fmt::format("new java.lang.Double({}({}))", n.text, operandNumber(operand, c));
  if (operandNullable(operand)) value = "((" + c + ") == null ? null : " + value + ")";
  return value;
}

// Java evaluates || from left to right and stops at the first true condition, so callers must list
// null tests before a condition that unboxes the value.
std::string Guarded(const std::vector<std::string>& conditions, const std::string& value) {
  if (conditions.empty()) return value;
  return "((" + strings::Join(conditions, " || ") + ") ? null : " + value + ")";
}

std::string Emitter::compileNullSafeBinary(const calcNode& n) const {
  const calcNode& l = n.children[0];
  const calcNode& r = n.children[1];
  const std::string lt = compile(l);
  const std::string rt = compile(r);
  std::vector<std::string> conditions;
  if (operandNullable(l)) conditions.push_back("(" + lt + ") == null");
  if (operandNullable(r)) conditions.push_back("(" + rt + ") == null");
  // Division by zero gives null as well. A literal zero is known already and adds a plain true;
  // any other divisor is compared with 0.0 at run time. That comparison unboxes the divisor, so it
  // has to follow the null tests.
  if (n.text == "/") {
    if (auto v = calcNumericLiteral(r)) {
      if (*v == 0) conditions.push_back("true");
    } else {
      conditions.push_back(operandNumber(r, rt) + " == 0.0");
    }
  }
  const std::string value = fmt::format("new java.lang.Double(({}) {} ({}))", operandNumber(l, lt),
                                        n.text, operandNumber(r, rt));
  return Guarded(conditions, value);
}

// Numbers compare by their double values, other values by equals or their natural order; a
// missing operand gives null, except that equality of non-numbers treats null as a value.
std::string Emitter::compileComparison(const calcNode& n) const {
  const calcNode& l = n.children[0];
  const calcNode& r = n.children[1];
  const std::string lt = compile(l);
  const std::string rt = compile(r);
  const ValueKind lk = kindOf(l);
  const ValueKind rk = kindOf(r);
  // One known number is enough if the other side is Unknown, which is then read as a Number. Two
  // Unknown sides are not numeric and compare as objects.
  const bool numeric = (lk == ValueKind::Number && (rk == ValueKind::Number || rk == ValueKind::Unknown)) ||
                       (rk == ValueKind::Number && lk == ValueKind::Unknown);
  const bool equality = n.text == "=" || n.text == "!=";
  // A number tested against null lands here too, because Null is not a numeric kind: amount = null
  // becomes Objects.equals($F{amount}, null), which is true for a missing amount.
  if (!numeric && equality) {
    return fmt::format("java.lang.Boolean.valueOf({}java.util.Objects.equals({}, {}))",
                       n.text == "!=" ? "!" : "", lt, rt);
  }
  std::vector<std::string> conditions;
  if (operandNullable(l)) conditions.push_back("(" + lt + ") == null");
  if (operandNullable(r)) conditions.push_back("(" + rt + ") == null");
  std::string value;
  if (numeric) {
    value = fmt::format("java.lang.Boolean.valueOf(({}) {} ({}))", operandNumber(l, lt),
                        n.text == "=" ? "==" : n.text, operandNumber(r, rt));
  } else {
    // compareTo gives a negative, zero or positive int, so the formula's own operator set before 0
    // keeps its meaning: name < "M" tests compareTo("M") < 0.
    value = fmt::format("java.lang.Boolean.valueOf(((java.lang.Comparable)({})).compareTo({}) {} 0)",
                        lt, rt, n.text);
  }
  return Guarded(conditions, value);
}

std::string Emitter::compileCalcCall(const calcNode& n) const {
  std::vector<std::string> args;
  args.reserve(n.children.size());
  for (const auto& c : n.children) args.push_back(compile(c));
  const std::string& f = n.text;
  if (args.empty()) return f + "()";
  const calcNode& a0 = n.children[0];
  const std::string& x = args[0];
  const bool nullable = operandNullable(a0);
  auto guard = [&](const std::string& body) {
    return nullable ? "((" + x + ") == null ? null : " + body + ")" : body;
  };

  if (f == "abs") {
    const std::string value =
        "java.lang.Math.abs(((java.lang.Number)(" + x + ")).doubleValue())";
    // The unguarded form stays a primitive double, as isPrimitive reports; under the guard it is
    // boxed, so the conditional gives a Double or null.
    return nullable ? guard("java.lang.Double.valueOf(" + value + ")") : value;
  }
  if (f == "trim" || f == "lower" || f == "upper" || f == "length") {
    const std::string s = "(" + objectText(a0, x) + ").toString()";
    if (f == "trim") return guard(s + ".trim()");
    if (f == "lower") return guard(s + ".toLowerCase()");
    if (f == "upper") return guard(s + ".toUpperCase()");
    return guard("new java.lang.Integer(" + s + ".length())");
  }
  if (f == "round") {
    // With two arguments the cast macro is used whether or not the value is nullable, so the
    // result is not primitive even for literals. If the macro gives no result, the text is empty.
    if (args.size() == 2) {
      auto macro = compileCastMacro("round", {objectText(a0, x), args[1]});
      return macro ? *macro : std::string();
    }
    if (nullable) {
      auto macro = compileCastMacro("round", {x});
      return macro ? *macro : std::string();
    }
    return "java.lang.Math.round(((java.lang.Number)(" + x + ")).doubleValue())";
  }
  if (f == "ifnull") {
    // A primitive is never null, so the second argument is dropped: ifnull(5, x) is just 5.
    if (isPrimitive(a0)) return x;
    // The cast to Object keeps Java from treating the conditional as numeric: with an int 0 and a
    // Double as branches it would unbox and promote them, turning 0 into 0.0.
    return "((" + x + ") == null ? (java.lang.Object)(" + args[1] + ") : (" + x + "))";
  }
  if (f == "coalesce") {
    // Folded from the right; a value that is never null ends the chain.
    std::string folded = args.back();
    // The test comes before the decrement, so i runs from size - 2 down to 0 and a single argument
    // skips the loop. For coalesce(a, 5, b) folded starts as b, the primitive 5 replaces it, and a
    // is wrapped round that, so b drops out.
    for (size_t i = args.size() - 1; i-- > 0;) {
      if (isPrimitive(n.children[i])) {
        folded = args[i];
      } else {
        folded = "((" + args[i] + ") != null ? (java.lang.Object)(" + args[i] + ") : (" + folded + "))";
      }
    }
    return folded;
  }
  auto macro = compileCastMacro(f, args);
  return macro ? *macro : std::string();
}

// Calls whose value is already of the result type's class.
bool calcExprAlreadyMatchesType(const calcNode& node, const std::string& type) {
  const calcNode& n = SkipGroups(node);
  if (n.kind == calcBinary && IsComparisonOp(n.text)) return type == CalcResultBoolean;
  if (n.kind != calcCall) return false;
  const std::string& f = n.text;
  if (f == "upper" || f == "lower" || f == "trim" || f == "to_string") return type == CalcResultText;
  if (f == "length" || f == "to_integer") return type == CalcResultInteger;
  // Math.round on a double gives a long, so one argument matches the long type; with two the value
  // counts as decimal.
  if (f == "round") {
    return type == (n.children.size() == 2 ? CalcResultDecimal : CalcResultLong);
  }
  if (f == "to_long") return type == CalcResultLong;
  // to_decimal gives a BigDecimal, and decimals are declared as doubles.
  if (f == "to_double") return type == CalcResultDecimal;
  if (f == "to_boolean") return type == CalcResultBoolean;
  if (f == "to_date") return type == CalcResultDate;
  if (f == "to_timestamp") return type == CalcResultDateTime;
  return false;
}

// The value in the result type's class. A number is unboxed into it and a truth value is one
// already; anything else is converted, as a cast would fail at fill (a date declared as a
// timestamp, a text declared as a number).
std::string coerceCalcExpr(std::string_view text, const std::string& type, ValueKind kind) {
  const std::string x = strings::TrimSpace(text);
  if (x.empty()) return x;
  // Text is settled before the kind is looked at, since toString works on any object.
  if (type == CalcResultText) return "((" + x + ") == null ? null : (" + x + ").toString())";
  if (kind == ValueKind::Number) {
    // intValue cuts the fraction off: a price of 3.7 declared as an integer gives 3. Rounding has
    // to be asked for with round() in the formula.
    if (type == CalcResultInteger) {
      return "((" + x + ") == null ? null : new java.lang.Integer(((java.lang.Number)(" + x +
             ")).intValue()))";
    }
    if (type == CalcResultLong) {
      return "((" + x + ") == null ? null : new java.lang.Long(((java.lang.Number)(" + x +
             ")).longValue()))";
    }
    if (type == CalcResultDecimal) {
      return "((" + x + ") == null ? null : new java.lang.Double(((java.lang.Number)(" + x +
             ")).doubleValue()))";
    }
  }
  if (kind == ValueKind::Boolean && type == CalcResultBoolean) {
    return "((" + x + ") == null ? null : ((java.lang.Boolean)(" + x + ")))";
  }
  return NullSafeCast(x, type);
}

// A primitive value boxed into the result type's class.
std::string BoxPrimitive(const Emitter& e, const calcNode& node, const std::string& text,
                         const std::string& type) {
  const bool known = type == CalcResultText || type == CalcResultInteger ||
                     type == CalcResultLong || type == CalcResultDecimal ||
                     type == CalcResultBoolean || type == CalcResultDate ||
                     type == CalcResultDateTime;
  // Uses text and not the double form below, so a literal 5 declared as text gives "5" instead of
  // "5.0".
  if (type == CalcResultText || !known) return "java.lang.String.valueOf(" + text + ")";
  if (e.isPrimitiveBoolean(node)) {
    if (type == CalcResultBoolean) return "java.lang.Boolean.valueOf(" + text + ")";
    return NullSafeCast(text, type);
  }
  const auto literal = Emitter::calcNumericLiteral(node);
  const std::string number = literal ? numfmt::JavaDouble(*literal) : text;
  if (type == CalcResultInteger) return "java.lang.Integer.valueOf((int) " + number + ")";
  if (type == CalcResultLong) return "java.lang.Long.valueOf((long) " + number + ")";
  if (type == CalcResultDecimal) return "java.lang.Double.valueOf((double) " + number + ")";
  // Left for the date types, which a number cannot be boxed into directly.
  return NullSafeCast(text, type);
}

}  // namespace

// Gives callers access to the check, as Emitter itself is local to this source. An empty result
// means that no problem was found, not that the kinds of the operands are known.
std::optional<std::string> CalcKindProblem(const calcNode& node, const Report* report) {
  return Emitter(report).kindProblem(node);
}

// Tries the cases in order and leaves what remains to coerceCalcExpr. Primitives must be boxed
// before that step, because its null tests do not compile on them. price * qty with an empty type
// means decimal and is returned as written; declared as an integer it goes through intValue.
std::string finishCalcExpr(const calcNode& node, const Report* report,
                           std::string_view resultType) {
  const std::string type = NormalizeCalcResultType(resultType);
  const Emitter e(report);
  const std::string x = e.compile(node);
  const calcNode& top = SkipGroups(node);
  if (IsNullLiteral(top)) return x;
  if (e.isPrimitive(top)) return BoxPrimitive(e, top, x, type);
  // Written anew from the argument, so that the rounded long is narrowed to int inside a single
  // null test. An argument that needs no null test made the call primitive, and it was boxed
  // above.
  if (IsCall(top, "round") && top.children.size() == 1 && type == CalcResultInteger) {
    const std::string arg = e.compile(top.children[0]);
    return "((" + arg + ") == null ? null : (java.lang.Integer.valueOf((int) java.lang.Math.round(((java.lang.Number)(" +
           arg + ")).doubleValue()))))";
  }
  if (calcExprAlreadyMatchesType(top, type)) return x;
  // The null-safe arithmetic writers already give a java.lang.Double or null, which is how
  // decimals are declared.
  if (e.isNumericArithmeticNode(top) && type == CalcResultDecimal) return x;
  return coerceCalcExpr(x, type, e.kindOf(top));
}

}  // namespace orvane::model
