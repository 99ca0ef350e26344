/*
 * Translates between structured bindings and report expression text, in both directions, and
 * answers what an element shows. Compiling writes a reference or a quoted literal; parsing tries
 * references, then a single literal, then gives up on computations and takes what is left as plain
 * text. The quoting and unquoting halves have to change together, because a literal written by
 * quoteJavaString must read back as the same text when it is valid UTF-8. The element functions at
 * the end all start from EffectiveBinding.
 */
#include "model/bindings.h"

#include <re2/re2.h>

#include "base/strings.h"
#include "model/constants.h"

namespace orvane::model {
namespace {

bool Blank(std::string_view s) { return strings::TrimSpace(s).empty(); }

// Byte-wise matching, so that names holding invalid UTF-8 are captured as written.
RE2::Options ByteOptions() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

// The three patterns are compiled once, on the first call, and then shared. Excluding the closing
// brace from the name keeps "$F{a}$F{b}" from matching as one long name.
const RE2& Pattern(char marker) {
  static const RE2 field(R"(^\$F\{([^}]+)\}$)", ByteOptions());
  static const RE2 parameter(R"(^\$P\{([^}]+)\}$)", ByteOptions());
  static const RE2 variable(R"(^\$V\{([^}]+)\}$)", ByteOptions());
  switch (marker) {
    case 'F':
      return field;
    case 'P':
      return parameter;
    default:
      return variable;
  }
}

// The whole text must match, so surrounding spaces have to be trimmed beforehand. Spaces inside
// the braces stay part of the name.
std::optional<std::string> MatchReference(char marker, std::string_view text) {
  std::string name;
  if (!RE2::FullMatch(text, Pattern(marker), &name)) return std::nullopt;
  return name;
}

// Always three digits, so that a digit following in the text cannot join the escape. For 0x9b,
// which is 155, the digits are 2, 3 and 3.
void AppendOctal(std::string& out, unsigned value) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + ((value >> 6) & 7)));
  out.push_back(static_cast<char>('0' + ((value >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (value & 7)));
}

std::string Quote(std::string_view text, bool breaksAsNewline) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Without the unsigned cast, bytes from 0x80 up could be negative where char is signed and
    // would pass the ASCII test below.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      switch (c) {
        case '\\':
          out += "\\\\";
          break;
        case '"':
          out += "\\\"";
          break;
        case '\t':
          out += "\\t";
          break;
        case '$':
          // The report engine replaces $F{...}, $P{...} and $V{...} even inside string literals.
          out += "\\u0024";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          if (breaksAsNewline) {
            // The index already points past the carriage return, so a line feed found here belongs
            // to the same break and is skipped. Thus CR CR LF gives two breaks.
            if (i < text.size() && text[i] == '\n') ++i;
            out += "\\n";
          } else {
            out += "\\r";
          }
          break;
        default:
          if (c < 0x20 || c == 0x7f) {
            AppendOctal(out, c);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      continue;
    }
    // Invalid bytes decode as U+FFFD and are written as that character.
    const char32_t r = strings::DecodeRune(text, i);
    // These are the C1 control characters; they fit a Java octal escape, which reaches \377.
    if (r >= 0x80 && r <= 0x9f) {
      AppendOctal(out, static_cast<unsigned>(r));
    } else {
      strings::AppendRune(out, r);
    }
  }
  out.push_back('"');
  return out;
}

bool IsOctal(char c, char max) { return c >= '0' && c <= max; }

}  // namespace

// A known type is judged by its own member alone, whatever the others hold. With a missing or
// unknown type, a value in any of the four members makes the binding count as not empty.
bool IsEmpty(const Expression& binding) {
  if (binding.type == ExprField) return Blank(binding.field);
  if (binding.type == ExprParameter) return Blank(binding.parameter);
  if (binding.type == ExprVariable) return Blank(binding.variable);
  if (binding.type == ExprLiteral) return false;
  return Blank(binding.field) && Blank(binding.parameter) && Blank(binding.variable) &&
         Blank(binding.literal);
}

// Names are trimmed here although parsing keeps them as written, so "$F{ a }" comes back as
// "$F{a}". An empty literal compiles to the same text as an empty binding, and parsing that text
// gives the empty binding.
std::string CompileJRXML(const Expression& binding) {
  if (binding.type == ExprField && !Blank(binding.field)) {
    return "$F{" + strings::TrimSpace(binding.field) + "}";
  }
  if (binding.type == ExprParameter && !Blank(binding.parameter)) {
    return "$P{" + strings::TrimSpace(binding.parameter) + "}";
  }
  if (binding.type == ExprVariable && !Blank(binding.variable)) {
    return "$V{" + strings::TrimSpace(binding.variable) + "}";
  }
  if (binding.type == ExprLiteral) return quoteJavaString(binding.literal);
  return "\"\"";
}

// "a" + "b" begins and ends with a quote but is an expression, not one literal.
static bool IsOneJavaStringLiteral(std::string_view t) {
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return false;
  // An escape skips the character after it, so only an unescaped inner quote ends the scan. That
  // skip can land on the closing quote, which is why the backslashes are counted afterwards.
  for (size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] == '\\') {
      ++i;
    } else if (t[i] == '"') {
      return false;
    }
  }
  // A closing quote escaped by the backslash before it leaves the literal open.
  size_t slashes = 0;
  // An odd run means the last backslash escapes the quote: one backslash leaves the literal open,
  // two are an escaped backslash and close it.
  for (size_t i = t.size() - 1; i > 1 && t[i - 1] == '\\'; --i) ++slashes;
  return slashes % 2 == 0;
}

Expression ParseJRXMLExpression(std::string_view text) {
  Expression out;
  const std::string t = strings::TrimSpace(text);
  if (t.empty() || t == "\"\"") return out;
  if (auto name = FieldReferenceName(t)) {
    out.type = ExprField;
    out.field = std::move(*name);
    return out;
  }
  if (auto name = ParameterReferenceName(t)) {
    out.type = ExprParameter;
    out.parameter = std::move(*name);
    return out;
  }
  if (auto name = VariableReferenceName(t)) {
    out.type = ExprVariable;
    out.variable = std::move(*name);
    return out;
  }
  // This must come before the computation test, since quoted text may contain dots, colons or
  // operators.
  if (IsOneJavaStringLiteral(t)) {
    out.type = ExprLiteral;
    out.literal = unquoteJavaString(std::string_view(t).substr(1, t.size() - 2));
    return out;
  }
  if (looksLikeComplexJRXMLExpression(t)) return out;
  out.type = ExprLiteral;
  out.literal = t;
  return out;
}

// A scan for characters, not a parse: "3.5" and "Total: 5" count as computations. The minus sign
// is not in the set, so "AB-12" stays plain text.
bool looksLikeComplexJRXMLExpression(std::string_view text) {
  for (std::string_view marker : {"$F{", "$P{", "$V{", ".getValue(", "new "}) {
    if (text.find(marker) != std::string_view::npos) return true;
  }
  return text.find_first_of("+*/%<>=!&|?:().") != std::string_view::npos;
}

std::optional<std::string> FieldReferenceName(std::string_view text) {
  return MatchReference('F', text);
}
std::optional<std::string> ParameterReferenceName(std::string_view text) {
  return MatchReference('P', text);
}
std::optional<std::string> VariableReferenceName(std::string_view text) {
  return MatchReference('V', text);
}

std::string quoteJavaString(std::string_view text) { return Quote(text, false); }

std::string quoteJavaStringBreaksAsNewline(std::string_view text) { return Quote(text, true); }

std::string unquoteJavaString(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c != '\\' || i + 1 >= body.size()) {
      out.push_back(c);
      continue;
    }
    const char next = body[i + 1];
    // A recognised escape moves the index over its extra characters and continues the outer loop;
    // a break leads to the octal test below.
    switch (next) {
      case '\\':
        out.push_back('\\');
        ++i;
        continue;
      case '"':
        out.push_back('"');
        ++i;
        continue;
      case 'n':
        out.push_back('\n');
        ++i;
        continue;
      case 'r':
        out.push_back('\r');
        ++i;
        continue;
      case 't':
        out.push_back('\t');
        ++i;
        continue;
      case 'u':
        // The index plus two is at most the body's length here, so substr cannot throw; a shorter
        // rest simply fails the comparison.
        if (body.substr(i + 2, 4) == "0024") {
          out.push_back('$');
          i += 5;
          continue;
        }
        break;
      default:
        break;
    }
    // A first digit up to 3 keeps the value within 255. For \233 it is 128 + 24 + 3 = 155,
    // appended as the character U+009B and not as a raw byte.
    if (i + 3 < body.size() && IsOctal(next, '3') && IsOctal(body[i + 2], '7') &&
        IsOctal(body[i + 3], '7')) {
      const auto value = static_cast<char32_t>(((next - '0') << 6) | ((body[i + 2] - '0') << 3) |
                                               (body[i + 3] - '0'));
      strings::AppendRune(out, value);
      i += 3;
      continue;
    }
    // Only the backslash is copied; the next round copies the character after it, so \q stays \q.
    out.push_back(c);
  }
  return out;
}

// A stored type wins over the expression text. The derived binding is returned and not written
// back to the element.
Expression EffectiveBinding(const Element& element) {
  if (element.type == ElementField && element.binding.type.empty() && !Blank(element.expression)) {
    return ParseJRXMLExpression(element.expression);
  }
  return element.binding;
}

std::string DisplayText(const Element& element) {
  if (element.type != ElementField) return element.text;
  const Expression b = EffectiveBinding(element);
  if (b.type == ExprField && !b.field.empty()) return b.field;
  // An empty literal is returned as it is, whereas an empty name falls through to the element's
  // text.
  if (b.type == ExprLiteral) return b.literal;
  if (b.type == ExprVariable && !b.variable.empty()) return b.variable;
  if (b.type == ExprParameter && !b.parameter.empty()) return b.parameter;
  // Text beginning with a dollar sign is not shown; the placeholder takes its place.
  if (!element.text.empty() && element.text.front() != '$') return element.text;
  return "<Field>";
}

bool IsBound(const Element& element) {
  if (element.type != ElementField) return false;
  const Expression b = EffectiveBinding(element);
  return b.type == ExprField || b.type == ExprParameter || b.type == ExprVariable;
}

}  // namespace orvane::model
