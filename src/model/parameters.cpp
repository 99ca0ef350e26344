/*
 * Brings report parameters into a normal form and writes their default values as Java source.
 * NormalizeParameter settles type, selection, defaults and lookup, then marks what kind of default
 * it has. That marking uses the same path as the Java output: EffectiveDefaults yields the trimmed
 * values, DefaultValueClass the class of one value, and a value becomes either a checked
 * expression or a literal of that class. ValidateParameter normalises a copy, collects the
 * complaints of that path and then checks which parameters the defaults read.
 */
#include "model/parameters.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "base/strings.h"
#include "base/uuid.h"
#include "model/bindings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

// Keeps the order in which names first appear, trimmed and without blanks or repeats: " a ", "",
// "b", "a" gives a, b.
std::vector<std::string> NormalizeDependsOn(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& name : names) {
    std::string trimmed = strings::TrimSpace(name);
    if (trimmed.empty() || !seen.insert(trimmed).second) continue;
    out.push_back(std::move(trimmed));
  }
  return out;
}

// Centuries count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A real calendar day written yyyy-mm-dd.
bool ValidDay(const std::string& day) {
  int y = 0, m = 0, d = 0;
  static const RE2 kDay(R"((\d{4})-(\d{2})-(\d{2}))");
  if (!RE2::FullMatch(day, kDay, &y, &m, &d)) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be in range before it is used as an index into kDays.
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  // For 2024-02 this is 28 + 1 = 29, for 2023-02 it stays 28, so 2023-02-29 is refused.
  int last = kDays[m - 1] + (m == 2 && LeapYear(y) ? 1 : 0);
  return d <= last;
}

using Stamp = DateStamp;

// Reads a day with an optional time and fills up missing seconds: "2024-05-01T09:30" gives the day
// 2024-05-01 and the time 09:30:00. A fraction needs seconds before it and has at most nine
// digits, the precision java.sql.Timestamp holds.
std::optional<Stamp> ParseStamp(std::string_view text) {
  static const RE2 kStamp(
      R"((\d{4}-\d{2}-\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(\.\d{1,9})?)?)?)");
  std::string day, hh, mm, ss, fraction;
  if (!RE2::FullMatch(text, kStamp, &day, &hh, &mm, &ss, &fraction)) return std::nullopt;
  if (!ValidDay(day)) return std::nullopt;
  Stamp out{day, {}};
  // RE2 leaves the string of an unmatched group empty, so an empty hour means that no time was
  // written.
  if (hh.empty()) return out;
  // The seconds are tested for emptiness first, because std::stoi throws on an empty string.
  if (std::stoi(hh) > 23 || std::stoi(mm) > 59 || (!ss.empty() && std::stoi(ss) > 59)) {
    return std::nullopt;
  }
  out.time = hh + ":" + mm + ":" + (ss.empty() ? "00" : ss) + fraction;
  return out;
}

std::string Quoted(std::string_view text) { return quoteJavaStringBreaksAsNewline(text); }

// The types that can hold the List returned by Arrays.asList. The match is by exact name, so a
// concrete class such as java.util.ArrayList is not among them.
bool IsCollectionClass(std::string_view cls) {
  return cls == "java.util.Collection" || cls == "java.util.List" ||
         cls == "java.lang.Iterable" || cls == "java.lang.Object";
}

}  // namespace

std::optional<DateStamp> ParseDateStamp(std::string_view text) { return ParseStamp(text); }

// Returns one of the constants, never the caller's view, so the result does not depend on how long
// type.value lives. Matching is exact; ParamDouble folds into ParamDecimal, and an empty or
// unknown type becomes text.
std::string_view Normalized(ParamType type) {
  const std::string_view t = type.value;
  for (std::string_view canonical :
       {ParamInteger, ParamLong, ParamDecimal, ParamBoolean, ParamDate, ParamDateTime}) {
    if (t == canonical) return canonical;
  }
  if (t == ParamDouble) return ParamDecimal;
  return ParamText;
}

std::string_view DisplayLabel(ParamType type) {
  const std::string_view t = Normalized(type);
  if (t == ParamDateTime) return "Date & Time";
  return t;
}

// The class of one value. A parameter with multiple selection is itself declared as a collection,
// which ResolveJavaClass decides.
std::string_view JavaClass(ParamType type) {
  const std::string_view t = Normalized(type);
  if (t == ParamInteger) return "java.lang.Integer";
  if (t == ParamLong) return "java.lang.Long";
  if (t == ParamDecimal) return "java.lang.Double";
  if (t == ParamBoolean) return "java.lang.Boolean";
  if (t == ParamDate) return "java.util.Date";
  if (t == ParamDateTime) return "java.sql.Timestamp";
  return "java.lang.String";
}

// Whatever is not exactly the multiple constant counts as single, the empty string included.
std::string_view EffectiveSelection(const Parameter& p) {
  return p.selection == ParamSelectionMultiple ? ParamSelectionMultiple : ParamSelectionSingle;
}

bool IsMultiple(const Parameter& p) { return EffectiveSelection(p) == ParamSelectionMultiple; }

std::string_view SelectionLabel(const Parameter& p) {
  return IsMultiple(p) ? "Multiple" : "Single";
}

// An override counts only if it names a class; a blank one falls through to the class derived from
// selection and type.
std::string ResolveJavaClass(const Parameter& p) {
  if (p.overrideJava) {
    std::string cls = strings::TrimSpace(p.javaClass);
    if (!cls.empty()) return cls;
  }
  if (IsMultiple(p)) return "java.util.Collection";
  return std::string(JavaClass(ParamType{p.type}));
}

// A lookup that is switched on but has blank SQL counts as none.
bool HasLookup(const Parameter& p) {
  return p.lookup && p.lookup->enabled && !strings::TrimSpace(p.lookup->sql).empty();
}

std::string EffectiveLookupDatasource(const Parameter& p) {
  if (!p.lookup) return std::string(LookupDatasourceCurrentReport);
  std::string ds = strings::TrimSpace(p.lookup->datasource);
  if (ds.empty()) return std::string(LookupDatasourceCurrentReport);
  return ds;
}

std::string DependsOnCSV(const std::optional<ParameterLookup>& lookup) {
  if (!lookup) return "";
  return strings::Join(lookup->dependsOn, ",");
}

// The name is trimmed but otherwise used as it stands: " region " with the setting sql gives
// orvane.parameter.region.lookup.sql.
std::string LookupPropertyKey(std::string_view parameterName, std::string_view setting) {
  return fmt::format("orvane.parameter.{}.lookup.{}", strings::TrimSpace(parameterName), setting);
}

// The order matters: type and selection are settled first, because moving the defaults depends on
// the selection, and the kinds are marked last, because they depend on all three.
Parameter NormalizeParameter(Parameter p) {
  p.type = std::string(Normalized(ParamType{p.type}));
  p.selection = std::string(EffectiveSelection(p));
  // Without the override flag, a collection class is taken as a wish for multiple selection. The
  // class is then cleared, as ResolveJavaClass derives it from the selection. This has to happen
  // before IsMultiple is asked below.
  if (!p.overrideJava &&
      (p.javaClass == "java.util.Collection" || p.javaClass == "java.util.List")) {
    p.selection = std::string(ParamSelectionMultiple);
    p.javaClass.clear();
  }
  const bool multiple = IsMultiple(p);
  // With multiple selection the list holds the defaults: a lone defaultValue "EU" becomes the list
  // {"EU"}, and the next step clears the single value so that the two cannot disagree.
  if (multiple && p.defaultValues.empty()) {
    std::string single = strings::TrimSpace(p.defaultValue);
    if (!single.empty()) p.defaultValues = {std::move(single)};
  }
  if (multiple && !p.defaultValues.empty()) p.defaultValue.clear();
  // A single parameter takes the first list entry, but only while its own default is blank. The
  // list itself is kept.
  if (!multiple && !p.defaultValues.empty() && strings::TrimSpace(p.defaultValue).empty()) {
    p.defaultValue = p.defaultValues.front();
  }
  if (p.lookup) {
    ParameterLookup& l = *p.lookup;
    l.datasource = strings::TrimSpace(l.datasource);
    l.sql = strings::TrimSpace(l.sql);
    l.displayField = strings::TrimSpace(l.displayField);
    l.valueField = strings::TrimSpace(l.valueField);
    l.dependsOn = NormalizeDependsOn(l.dependsOn);
    // Comes after the trimming, so a datasource of spaces also falls back to the current report.
    if (l.datasource.empty()) l.datasource = std::string(LookupDatasourceCurrentReport);
  }
  MarkDefaultKinds(p);
  return p;
}

// Makes sure that what a lookup depends on can be filled in: a parent that exists is unhidden, and
// a missing one is appended as a visible single text parameter prompted by its name. The loop
// walks the input, not the growing copy, so appending does not disturb it.
std::vector<Parameter> EnsureLookupParents(const std::vector<Parameter>& params) {
  std::vector<Parameter> out = params;
  // Indices, not pointers: appending moves the records.
  std::unordered_map<std::string, size_t> byName;
  // If two parameters share a name, the later one is the one found.
  for (size_t i = 0; i < out.size(); ++i) byName[out[i].name] = i;
  for (const auto& p : params) {
    if (!p.lookup) continue;
    for (const auto& entry : p.lookup->dependsOn) {
      std::string name = strings::TrimSpace(entry);
      // A parameter that names itself as parent is passed over, so it does not unhide itself.
      if (name.empty() || name == p.name) continue;
      if (auto it = byName.find(name); it != byName.end()) {
        out[it->second].hidden = false;
        continue;
      }
      Parameter parent;
      parent.id = uuid::NewString();
      parent.name = name;
      parent.prompt = name;
      parent.type = std::string(ParamText);
      parent.selection = std::string(ParamSelectionSingle);
      // The size before the append is the index of the new record. Noting it lets a second lookup
      // with the same parent find this one instead of adding another.
      byName[name] = out.size();
      out.push_back(std::move(parent));
    }
  }
  return out;
}

// The trimmed defaults that count, blanks dropped. With multiple selection a list that has entries
// is final, even if they are all blank; defaultValue is consulted only when the list is empty.
std::vector<std::string> EffectiveDefaults(const Parameter& p) {
  std::vector<std::string> out;
  if (IsMultiple(p) && !p.defaultValues.empty()) {
    for (const auto& v : p.defaultValues) {
      std::string t = strings::TrimSpace(v);
      if (!t.empty()) out.push_back(std::move(t));
    }
    return out;
  }
  std::string single = strings::TrimSpace(p.defaultValue);
  if (!single.empty()) out.push_back(std::move(single));
  return out;
}

}  // namespace orvane::model

namespace orvane::model {

// Accepts "5.", ".5" and "1e3", but not a lone "." or surrounding spaces. A number too large for a
// double, such as 1e999, is refused. Infinity and NaN are accepted only as words, and only when
// the caller asks for them.
std::optional<double> ParsePlainDecimal(std::string_view text, bool words) {
  static const RE2 kPlain(R"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)");
  if (RE2::FullMatch(text, kPlain)) {
    auto v = strings::ParseFloat(text);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
  }
  if (!words) return std::nullopt;
  std::string_view rest = text;
  double sign = 1;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    sign = rest[0] == '-' ? -1 : 1;
    rest.remove_prefix(1);
  }
  const std::string lower = strings::ToLower(rest);
  if (lower == "inf" || lower == "infinity") return sign * std::numeric_limits<double>::infinity();
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// Writes a plain value as a Java literal of the class, or fails with a message naming both. Text
// classes keep the value untrimmed, while the others are trimmed before they are read.
Result<std::string> JavaLiteralOfClass(std::string_view javaClass, std::string_view value) {
  const std::string cls = strings::TrimSpace(javaClass);
  auto refused = [&]() {
    return Failf("default {} is not a {} value", strings::Quote(value), cls);
  };
  if (cls == "java.lang.String" || cls == "java.lang.Object" || cls == "java.lang.CharSequence") {
    return Quoted(value);
  }
  const std::string v = strings::TrimSpace(value);
  static const RE2 kWhole(R"([+-]?\d+)");
  if (cls == "java.lang.Integer" || cls == "java.lang.Long" || cls == "java.lang.Short") {
    if (!RE2::FullMatch(v, kWhole)) return refused();
    // Leading zeros would make a Java literal octal.
    auto n = strings::ParseInt(v);
    if (!n) return refused();
    // Without the L suffix, Java would reject a literal beyond the int range.
    if (cls == "java.lang.Long") return fmt::format("java.lang.Long.valueOf({}L)", *n);
    // The value is parsed as 64 bits and then held to the range of its class: 40000 is refused for
    // Short, whose maximum is 32767, but fits Integer.
    const int64_t lo = cls == "java.lang.Short" ? std::numeric_limits<int16_t>::min()
                                                 : std::numeric_limits<int32_t>::min();
    const int64_t hi = cls == "java.lang.Short" ? std::numeric_limits<int16_t>::max()
                                                 : std::numeric_limits<int32_t>::max();
    if (*n < lo || *n > hi) return refused();
    // The cast is needed because Java does not narrow an int literal to short when it is passed as
    // an argument.
    if (cls == "java.lang.Short") return fmt::format("java.lang.Short.valueOf((short) {})", *n);
    return fmt::format("java.lang.Integer.valueOf({})", *n);
  }
  if (cls == "java.lang.Double" || cls == "java.lang.Number" || cls == "java.math.BigDecimal") {
    if (!ParsePlainDecimal(v, false)) return refused();
    // Built from text rather than from a double, so 0.1 keeps its exact decimal digits.
    if (cls == "java.math.BigDecimal") return "new java.math.BigDecimal(" + Quoted(v) + ")";
    return "java.lang.Double.valueOf(" + Quoted(v) + ")";
  }
  if (cls == "java.lang.Boolean") {
    if (strings::EqualFold(v, "true")) return std::string("java.lang.Boolean.TRUE");
    if (strings::EqualFold(v, "false")) return std::string("java.lang.Boolean.FALSE");
    return refused();
  }
  if (cls == "java.util.Date" || cls == "java.sql.Date" || cls == "java.sql.Timestamp") {
    auto stamp = ParseStamp(v);
    if (!stamp) return refused();
    if (cls == "java.sql.Timestamp") {
      // Timestamp.valueOf requires a time part, so a day alone becomes midnight.
      std::string time = stamp->time.empty() ? "00:00:00" : stamp->time;
      return "java.sql.Timestamp.valueOf(\"" + stamp->day + " " + time + "\")";
    }
    // For java.util.Date both results fit, since java.sql.Date and java.sql.Timestamp extend it: a
    // day alone gives the first, a day with a time the second. The class java.sql.Date itself has
    // no room for a time, so it refuses one.
    if (stamp->time.empty()) return "java.sql.Date.valueOf(\"" + stamp->day + "\")";
    if (cls == "java.sql.Date") return refused();
    return "java.sql.Timestamp.valueOf(\"" + stamp->day + " " + stamp->time + "\")";
  }
  return Failf("default {} cannot be written for class {}", strings::Quote(value), cls);
}

// A loose test, meant for classes whose plain values contain none of these characters: a number, a
// boolean or a date has no quote, dollar sign or bracket. For texts the stricter IsPlainlyJava is
// used.
bool IsExpressionDefault(std::string_view value) {
  const std::string v = strings::TrimSpace(value);
  return strings::HasPrefix(v, "\"") || strings::ContainsAny(v, "$(");
}

// Looks for a telling piece anywhere in the text: "code.trim()" and "new Date()" match, "Total
// (net)" does not, as no dot or "new" leads up to the bracket. It judges the look alone;
// CheckDefaultExpression examines the structure.
bool IsPlainlyJava(std::string_view value) {
  const std::string v = strings::TrimSpace(value);
  // A quoted text, a parameter, a constructor, or a method called on a name or a result.
  static const RE2 kJava(R"(^"|\$P\{[^}]*\})"
                         R"(|(?:^|[^\w$.])new\s+[A-Za-z_$][\w$.]*\s*\()"
                         R"(|(?:[A-Za-z_$][\w$]*|\))\.[A-Za-z_$][\w$]*\()");
  return RE2::PartialMatch(v, kJava);
}

namespace {

// The kind of the token read last. Value stands for quoted texts, numbers and parameter
// references, Name for words and dotted names.
enum class Tok { None, Value, Name, Open, Close, Operator, Comma };

bool NameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
// The dot belongs to a name, so java.util.Date is read as one token.
bool NamePart(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.';
}

}  // namespace

// Scans the text once from left to right, remembering the previous token and a stack of open
// brackets. It checks shape, not meaning: types and methods are not looked up. Parameter names are
// appended as they are met, repeats included and even if a later part fails, so the list is of use
// only after success.
Status CheckDefaultExpression(std::string_view text, std::vector<std::string>* parameters) {
  std::vector<char> open;
  Tok prev = Tok::None;
  std::string prevName;
  auto operand = [&](Tok kind, std::string_view name) -> Status {
    const bool joined = prev == Tok::Value || prev == Tok::Name || prev == Tok::Close;
    // "new java.util.Date()", "x instanceof String" and a cast "(String) x" join two names.
    const bool keyword = prevName == "new" || prevName == "instanceof" || name == "instanceof";
    // After a closing bracket a value is let through, because "(String) x" is a cast. Otherwise
    // two operands need an operator or one of the keywords between them: "new Date" passes, "5 6"
    // does not.
    if (joined && !(prev == Tok::Name && keyword) && prev != Tok::Close) {
      return Fail("two values stand side by side");
    }
    prev = kind;
    prevName = std::string(name);
    return Ok();
  };
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      size_t j = i + 1;
      while (j < text.size() && text[j] != c) j += text[j] == '\\' ? 2 : 1;
      // An escape advances by two characters, so a backslash at the very end carries j past the
      // size; hence the comparison with >= and not ==.
      if (j >= text.size()) return Fail("a quoted text is not closed");
      ORVANE_TRY(operand(Tok::Value, {}));
      i = j + 1;
      continue;
    }
    // The three reference kinds are told apart here because a default may read parameters only.
    // Another text starting with a dollar sign goes on to be read as a name.
    if (c == '$' && i + 2 < text.size() && text[i + 2] == '{' &&
        (text[i + 1] == 'F' || text[i + 1] == 'P' || text[i + 1] == 'V')) {
      const size_t close = text.find('}', i + 3);
      if (close == std::string_view::npos) return Fail("a reference is not closed");
      const std::string name = strings::TrimSpace(text.substr(i + 3, close - i - 3));
      if (text[i + 1] == 'F') return Failf("a default cannot read the field {}", strings::Quote(name));
      if (text[i + 1] == 'V') {
        return Failf("a default cannot read the variable {}", strings::Quote(name));
      }
      if (parameters != nullptr) parameters->push_back(name);
      ORVANE_TRY(operand(Tok::Value, {}));
      i = close + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t j = i;
      // Takes suffixes, hex digits and exponents along, so 10L, 0xFF and 1.5e-3 are one token
      // each. A sign belongs to the number only right after an e; in "1-2" it ends the token. The
      // first character always passes NamePart, so text[j - 1] stays inside the text.
      while (j < text.size() && (NamePart(text[j]) || ((text[j] == '+' || text[j] == '-') &&
                                                        (text[j - 1] == 'e' || text[j - 1] == 'E')))) {
        ++j;
      }
      ORVANE_TRY(operand(Tok::Value, {}));
      i = j;
      continue;
    }
    if (NameStart(c)) {
      size_t j = i;
      while (j < text.size() && NamePart(text[j])) ++j;
      const std::string_view name = text.substr(i, j - i);
      if (name == "instanceof") {
        // Treated as an operator: it needs a value on its left here, and the checks for a dangling
        // operator demand one on its right.
        if (prev != Tok::Value && prev != Tok::Name && prev != Tok::Close) {
          return Fail("instanceof needs a value before it");
        }
        prev = Tok::Operator;
        prevName = "instanceof";
      } else {
        // A default runs before any row or local name exists: a plain lower-case word that is
        // neither a keyword nor called is no value ("US$ (net)" is a text, not a call).
        static constexpr std::string_view kWords[] = {
            "true", "false", "null", "new", "this", "int", "long", "double", "float", "boolean",
            "char", "short", "byte"};
        // Spaces may stand between a name and its bracket, so the look ahead skips them.
        size_t next = j;
        while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) ++next;
        const bool called = next < text.size() && text[next] == '(';
        const bool word = std::find(std::begin(kWords), std::end(kWords), name) != std::end(kWords);
        // Refuses a word like "region", while a capitalised or dotted name passes, as it may be a
        // class or a constant.
        if (!called && !word && name.find('.') == std::string_view::npos &&
            std::islower(static_cast<unsigned char>(name[0])) && prevName != "new") {
          return Failf("the name {} is not known", strings::Quote(name));
        }
        ORVANE_TRY(operand(Tok::Name, name));
      }
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      // A call follows a name; a quoted text or a number is no function.
      if (c == '(' && prev == Tok::Value) return Fail("a value is followed by \"(\"");
      open.push_back(c);
      prev = Tok::Open;
      prevName.clear();
      ++i;
      continue;
    }
    if (c == ')' || c == ']' || c == '}') {
      const char want = c == ')' ? '(' : c == ']' ? '[' : '{';
      if (open.empty() || open.back() != want) return Fail("the brackets do not match");
      // An empty pair is fine, as calls without arguments need it, but "(1,)" and "(1 +)" are
      // refused.
      if (prev == Tok::Operator || prev == Tok::Comma) return Fail("an operator has no value after it");
      open.pop_back();
      prev = Tok::Close;
      prevName.clear();
      ++i;
      continue;
    }
    if (c == ',') {
      // Inside brackets a comma needs an operand or a closed bracket before it: "f(a, b)" passes,
      // "f(, b)" does not.
      if (open.empty() || prev == Tok::Operator || prev == Tok::Open || prev == Tok::Comma) {
        return Fail("a comma stands outside a list");
      }
      prev = Tok::Comma;
      prevName.clear();
      ++i;
      continue;
    }
    // Operators are taken one character at a time and may follow each other, which lets "==", "&&"
    // and "a * -1" through without a table of operators.
    if (std::string_view("+-*/%!~<>=&|^?:.").find(c) != std::string_view::npos) {
      prev = Tok::Operator;
      prevName.clear();
      ++i;
      continue;
    }
    return Failf("the character {} cannot stand in an expression", strings::Quote(std::string(1, c)));
  }
  // What can only be known at the end: brackets still open, nothing read at all, or an operator
  // left waiting for its value.
  if (!open.empty()) return Fail("a bracket is not closed");
  if (prev == Tok::None) return Fail("the expression is empty");
  if (prev == Tok::Operator || prev == Tok::Comma) return Fail("an operator has no value after it");
  return Ok();
}

namespace {

bool IsTextClass(std::string_view cls) {
  return cls == "java.lang.String" || cls == "java.lang.Object" || cls == "java.lang.CharSequence";
}

// Whether the value reads as Java for a default of the class: a text is Java only when it plainly
// is ("Sales (EUR)" is a label), other classes whenever it is written as an expression.
bool WrittenAsJava(std::string_view cls, std::string_view value) {
  return IsTextClass(cls) ? IsPlainlyJava(value) : IsExpressionDefault(value);
}

// One default value: an expression when it reads as one for the class and passes the check;
// otherwise a literal of the class. A text that does not pass stays a text.
Result<std::string> DefaultItemJava(std::string_view cls, const std::string& value) {
  if (WrittenAsJava(cls, value)) {
    // For Integer, "$P{base} + 1" passes and is returned unchanged, "(3" fails with the reason,
    // and a plain "3" skips this branch and becomes java.lang.Integer.valueOf(3).
    Status shape = CheckDefaultExpression(value, nullptr);
    if (shape) return value;
    if (IsTextClass(cls)) return Quoted(value);
    return Failf("default {} is neither a {} value nor an expression: {}", strings::Quote(value),
                 cls, shape.error().message());
  }
  return JavaLiteralOfClass(cls, value);
}

// Mirrors the first branch of DefaultItemJava: true exactly when that function returns the value
// unchanged as an expression. The two have to be changed together.
bool IsJavaDefault(std::string_view cls, const std::string& value) {
  return WrittenAsJava(cls, value) && CheckDefaultExpression(value, nullptr);
}

}  // namespace

// False when no Java can be written for the default at all. In a list, one expression among the
// values is enough.
bool DefaultIsExpression(const Parameter& p) {
  if (DefaultValueJava(p).empty()) return false;
  const std::string cls = DefaultValueClass(p);
  const std::vector<std::string> defaults = EffectiveDefaults(p);
  return std::any_of(defaults.begin(), defaults.end(),
                     [&](const std::string& v) { return IsJavaDefault(cls, v); });
}

// True for a single date or timestamp default that just asks for the current moment, such as "new
// java.util.Date()". The whole text has to match, so "new Date(0)" does not count.
bool DefaultIsNow(const Parameter& p) {
  const std::string_view type = Normalized(ParamType{p.type});
  if (IsMultiple(p) || (type != ParamDate && type != ParamDateTime)) return false;
  static const RE2 kNow(
      R"(new\s+(?:java\.util\.)?Date\s*\(\s*\))"
      R"(|new\s+java\.sql\.(?:Date|Timestamp)\s*\(\s*System\.currentTimeMillis\s*\(\s*\)\s*\))");
  return RE2::FullMatch(strings::TrimSpace(p.defaultValue), kNow) && DefaultIsExpression(p);
}

void MarkDefaultKinds(Parameter& p) {
  p.defaultIsExpression = DefaultIsExpression(p);
  // Joined with the first flag, so defaultIsNow is never set without defaultIsExpression.
  p.defaultIsNow = p.defaultIsExpression && DefaultIsNow(p);
}

void MarkDefaultKinds(std::vector<Parameter>& params) {
  for (auto& p : params) MarkDefaultKinds(p);
}

// The present moment in the process's local time zone, as a day for ParamDate and with a time
// otherwise. The longer form has 19 characters, which fits the buffer.
std::string CurrentTimeValue(const Parameter& p) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const bool day = Normalized(ParamType{p.type}) == ParamDate;
  std::strftime(text, sizeof text, day ? "%Y-%m-%d" : "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

namespace {
// The names an expression reads through marker ("$P{" or "$V{"), each once, in the order first
// read.
std::vector<std::string> NamesRead(std::string_view expression, std::string_view marker) {
  // A plain search for the marker, so one inside a quoted text counts too, and names are not
  // trimmed. "$P{a} + $P{b} + $P{a}" gives a, b. A marker that is never closed ends the search.
  std::vector<std::string> out;
  const size_t n = marker.size();
  for (size_t i = expression.find(marker); i != std::string_view::npos;
       i = expression.find(marker, i + n)) {
    const size_t close = expression.find('}', i + n);
    if (close == std::string_view::npos) break;
    std::string name(expression.substr(i + n, close - i - n));
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(std::move(name));
  }
  return out;
}
}  // namespace

std::vector<std::string> ParametersRead(std::string_view expression) {
  return NamesRead(expression, "$P{");
}

std::vector<std::string> VariablesRead(std::string_view expression) {
  return NamesRead(expression, "$V{");
}

// With multiple selection this is the class of one element, taken from the type, since an override
// then describes the collection and not its values.
std::string DefaultValueClass(const Parameter& p) {
  if (IsMultiple(p)) return std::string(JavaClass(ParamType{p.type}));
  return ResolveJavaClass(p);
}

// An empty result can mean that there is no default or that it could not be written; only the
// skipped list tells the two apart.
std::string DefaultValueJava(const Parameter& p, std::vector<std::string>* skipped) {
  const std::vector<std::string> defaults = EffectiveDefaults(p);
  if (defaults.empty()) return {};
  const std::string cls = DefaultValueClass(p);
  auto skip = [&](std::string message) {
    if (skipped != nullptr) skipped->push_back(std::move(message));
  };
  if (!IsMultiple(p)) {
    auto literal = DefaultItemJava(cls, defaults.front());
    if (literal) return *literal;
    skip(literal.error().message());
    return {};
  }
  // Multiple defaults are written with Arrays.asList, which an overridden class such as
  // java.lang.String could not take. Without an override the class is java.util.Collection, which
  // passes.
  if (!IsCollectionClass(ResolveJavaClass(p))) {
    skip(fmt::format("a list of defaults cannot be written for class {}", ResolveJavaClass(p)));
    return {};
  }
  std::vector<std::string> items;
  // A value that cannot be written is reported and left out, and the rest still go in: for
  // Integer, "1", "x", "3" gives a list of 1 and 3 and one message.
  for (const auto& value : defaults) {
    auto literal = DefaultItemJava(cls, value);
    if (literal) {
      items.push_back(std::move(*literal));
    } else {
      skip(literal.error().message());
    }
  }
  if (items.empty()) return {};
  return "java.util.Arrays.asList(" + strings::Join(items, ", ") + ")";
}

// Names that JasperReports supplies to a report by itself. The comparison is exact, so a different
// letter case is not reserved.
bool IsBuiltinParameterName(std::string_view name) {
  static constexpr std::string_view kBuiltin[] = {
      "REPORT_PARAMETERS_MAP", "JASPER_REPORTS_CONTEXT", "JASPER_REPORT",
      "REPORT_CONNECTION",     "REPORT_MAX_COUNT",       "REPORT_DATA_SOURCE",
      "REPORT_SCRIPTLET",      "REPORT_LOCALE",          "REPORT_RESOURCE_BUNDLE",
      "REPORT_TIME_ZONE",      "REPORT_FORMAT_FACTORY",  "REPORT_CLASS_LOADER",
      "REPORT_TEMPLATES",      "SORT_FIELDS",            "FILTER",
      "IS_IGNORE_PAGINATION",  "REPORT_CONTEXT",         "REPORT_VIRTUALIZER",
      "REPORT_URL_HANDLER_FACTORY", "REPORT_FILE_RESOLVER"};
  for (auto b : kBuiltin) {
    if (name == b) return true;
  }
  return false;
}

// Reports the first problem found, not all of them. Without a declared list the check of what the
// defaults read is skipped, since there is nothing to compare with.
Status ValidateParameter(const Parameter& p, const std::vector<Parameter>* declared) {
  if (strings::TrimSpace(p.name).empty()) return Fail("parameter name required");
  if (IsBuiltinParameterName(p.name)) {
    return Failf("parameter {}: the name is reserved by the report engine", strings::Quote(p.name));
  }
  std::vector<std::string> problems;
  // Works on a normalised copy, so p stays as it was given.
  const Parameter normal = NormalizeParameter(p);
  // Called for the messages it collects; the Java text itself is not needed here.
  DefaultValueJava(normal, &problems);
  if (!problems.empty()) return Failf("parameter {}: {}", strings::Quote(p.name), problems.front());
  if (declared == nullptr) return Ok();
  const std::string cls = DefaultValueClass(normal);
  for (const auto& value : EffectiveDefaults(normal)) {
    std::vector<std::string> used;
    // A label that merely contains "$P{" after a failed check is written as quoted text and reads
    // nothing, so values that do not pass as Java are skipped.
    if (!WrittenAsJava(cls, value) || !CheckDefaultExpression(value, &used)) continue;
    for (const auto& name : used) {
      const bool known = IsBuiltinParameterName(name) ||
                         std::any_of(declared->begin(), declared->end(),
                                     [&](const Parameter& q) { return q.name == name; });
      // Asked before the unknown name, so that a parameter reading itself gets this message
      // whether or not it is in the declared list.
      if (name == p.name) {
        return Failf("parameter {}: its default cannot read the parameter itself",
                     strings::Quote(p.name));
      }
      if (!known) {
        return Failf("parameter {}: its default reads the parameter {}, which the report does not declare",
                     strings::Quote(p.name), strings::Quote(name));
      }
    }
  }
  return Ok();
}

}  // namespace orvane::model
