/*
 * Brings barcode and QR code elements into a normal form and decides which values their symbols
 * can hold. Spellings are first reduced to canonical names, and the tables and checks below look
 * rules up by those names. The value rules exist in two forms: C++ functions that return a
 * message, empty when the value fits, and Java conditions on a text s for values known only when
 * the report runs. Both forms share the rule table and the QR capacity functions, but the UPC-E
 * expansion and the character sets are written out once for each, so a change to one needs the
 * same change in the other.
 */
#include "model/barcode.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/strings.h"
#include "model/bindings.h"
#include "model/constants.h"
#include "model/pdf417.h"

namespace orvane::model {
namespace {

struct Symbology {
  std::string_view name;
  std::string_view component;
};

// The names must be spelled as NormalizeBarcodeSymbology returns them, since JasperBarcode4jKind
// compares them exactly.
constexpr Symbology kSymbologies[] = {
    {"Code128", "barcode4j:Code128"},
    {"Code39", "barcode4j:Code39"},
    {"EAN13", "barcode4j:EAN13"},
    {"EAN8", "barcode4j:EAN8"},
    {"UPC-A", "barcode4j:UPCA"},
    {"UPC-E", "barcode4j:UPCE"},
    {"Codabar", "barcode4j:Codabar"},
    {"Interleaved2Of5", "barcode4j:Interleaved2Of5"},
    {"POSTNET", "barcode4j:POSTNET"},
    {"PDF417", "barcode4j:PDF417"},
    {"DataMatrix", "barcode4j:DataMatrix"},
};

// Binding from text: a plain field, literal, variable or parameter expression becomes the binding.
void BindFromText(Element& e) {
  // A binding already present wins, so calling this again changes nothing.
  if (!e.binding.type.empty()) return;
  const std::string text = strings::TrimSpace(e.expression);
  if (text.empty()) return;
  Expression parsed = ParseJRXMLExpression(text);
  if (IsEmpty(parsed)) return;
  // Other kinds of expression stay as text in the element, and EffectiveCodeExpression then
  // returns that text trimmed.
  if (parsed.type == ExprField || parsed.type == ExprLiteral || parsed.type == ExprVariable ||
      parsed.type == ExprParameter) {
    e.binding = std::move(parsed);
  }
}

// Fills in empty settings only; a value that is set is kept without being checked.
void LayoutDefaults(Element& e) {
  if (e.rotation.empty()) e.rotation = "None";
  if (e.evaluationTime.empty()) e.evaluationTime = "Now";
  if (e.stretchType.empty()) e.stretchType = "NoStretch";
}

bool AllDigits(std::string_view v) {
  // True for empty text as well, so a caller that needs at least one digit has to test the length
  // itself.
  return std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Ignores case and spaces, so "UPC A" becomes "upca" and then "UPC-A". Empty and unknown names
// give Code128, which means callers can compare the result with canonical names directly.
std::string NormalizeBarcodeSymbology(std::string_view s) {
  const std::string k = strings::ToLower(strings::ReplaceAll(strings::TrimSpace(s), " ", ""));
  if (k.empty() || k == "code128" || k == "code-128") return "Code128";
  if (k == "code39" || k == "code-39") return "Code39";
  if (k == "ean13" || k == "ean-13") return "EAN13";
  if (k == "ean8" || k == "ean-8") return "EAN8";
  if (k == "upca" || k == "upc-a" || k == "upc_a") return "UPC-A";
  if (k == "upce" || k == "upc-e" || k == "upc_e") return "UPC-E";
  if (k == "codabar") return "Codabar";
  if (k == "itf" || k == "i2of5" || k == "interleaved2of5" || k == "interleaved2/5") {
    return "Interleaved2Of5";
  }
  if (k == "postnet") return "POSTNET";
  if (k == "pdf417") return "PDF417";
  if (k == "datamatrix" || k == "data-matrix") return "DataMatrix";
  return "Code128";
}

// Accepts angles and words: "Upside Down" loses its space and case and gives "180". Anything
// unknown, including empty text, means no rotation.
std::string NormalizeBarcodeOrientation(std::string_view s) {
  const std::string k = strings::TrimSpace(strings::ToLower(strings::ReplaceAll(s, " ", "")));
  if (k == "90" || k == "left") return "90";
  if (k == "180" || k == "down" || k == "upsidedown") return "180";
  if (k == "270" || k == "right") return "270";
  return "0";
}

std::string NormalizeQRErrorCorrection(std::string_view s) {
  const std::string k = strings::ToUpper(strings::TrimSpace(s));
  // L, Q and H pass through; M, empty text and unknown levels all end up as M.
  if (k == "L" || k == "Q" || k == "H") return k;
  return "M";
}

std::string JasperBarcode4jKind(std::string_view symbology) {
  const std::string name = NormalizeBarcodeSymbology(symbology);
  for (const auto& s : kSymbologies) {
    if (s.name == name) return std::string(s.component);
  }
  // Each name the normalizer returns has a row in the table, so this is reached only if the two
  // get out of step.
  return "barcode4j:Code128";
}

std::string EffectiveCodeExpression(const Element& e) {
  if (e.type != ElementBarcode && e.type != ElementQRCode) return {};
  // The binding takes precedence over the text: while it is set, changing the element's expression
  // has no effect on the encoded value.
  if (!e.binding.type.empty() && !IsEmpty(e.binding)) return CompileJRXML(e.binding);
  return strings::TrimSpace(e.expression);
}

// Unset counts as shown, the same default that EnsureBarcodeDefaults writes into the element.
bool BarcodeShowsText(const Element& e) { return e.barcodeShowText.value_or(true); }

void EnsureBarcodeDefaults(Element& e) {
  if (e.type != ElementBarcode) return;
  e.barcodeSymbology = NormalizeBarcodeSymbology(e.barcodeSymbology);
  e.barcodeOrientation = NormalizeBarcodeOrientation(e.barcodeOrientation);
  LayoutDefaults(e);
  if (e.barcodeModuleWidth <= 0) e.barcodeModuleWidth = 1;
  // Tests whether a value is present, not what it is, so an explicit false survives.
  if (!e.barcodeShowText) e.barcodeShowText = true;
  BindFromText(e);
}

void EnsureQRCodeDefaults(Element& e) {
  if (e.type != ElementQRCode) return;
  e.qrErrorCorrection = NormalizeQRErrorCorrection(e.qrErrorCorrection);
  // Zero is a valid margin and is kept; only a negative one is replaced.
  if (e.qrMargin < 0) e.qrMargin = 2;
  if (strings::TrimSpace(e.qrEncoding).empty()) e.qrEncoding = "UTF-8";
  LayoutDefaults(e);
  BindFromText(e);
}

// Resolves the escapes for backslash, quote, newline, carriage return and tab. Any other escape
// keeps both its backslash and its letter, and a lone backslash at the end stays too.
std::string unescapeJRXMLString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      char n = text[i + 1];
      char r = 0;
      if (n == '\\') r = '\\';
      if (n == '"') r = '"';
      if (n == 'n') r = '\n';
      if (n == 'r') r = '\r';
      if (n == 't') r = '\t';
      if (r != 0) {
        out.push_back(r);
        // Skips the second character of the pair, so that in two backslashes followed by n the
        // second one does not start a newline escape; the result is one backslash and an n.
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

// The flag tells an empty literal, which is a value, from text that is not a single string
// literal.
std::pair<std::string, bool> unwrapJRXMLStringLiteral(std::string_view text) {
  const std::string t = strings::TrimSpace(text);
  // The size test rejects a lone quote, which would otherwise serve as both the opening and the
  // closing one.
  if (t.size() < 2 || t.front() != '"' || t.back() != '"') return {"", false};
  std::string_view inner = std::string_view(t).substr(1, t.size() - 2);
  // A concatenation such as "a" + $F{b} + "c" also begins and ends with a quote. An inner quote or
  // plus sign therefore disqualifies the text, even when it is escaped or part of the value.
  if (inner.find('"') != std::string_view::npos || inner.find('+') != std::string_view::npos) {
    return {"", false};
  }
  return {unescapeJRXMLString(inner), true};
}

namespace {

// Digits with a check digit last: the weights run 3, 1, 3, ... from the digit before it.
int CheckDigitOf(std::string_view digits) {
  int sum = 0;
  bool three = true;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    sum += (*it - '0') * (three ? 3 : 1);
    three = !three;
  }
  // The outer modulo turns 10 into 0. For 1234567 the sum is 21+6+15+4+9+2+3 = 60, so the check
  // digit is 0 and not 10.
  return (10 - sum % 10) % 10;
}

// The Java condition that the text `var` of `length` digits ends in its check digit.
std::string JavaCheckDigitHolds(size_t length, std::string_view var = "s") {
  // The check digit itself is summed with weight 1, which makes a valid total a multiple of 10:
  // 12345670 gives 60 + 0. The condition reads length characters without testing them, so a length
  // and digit test has to come first.
  const std::string n = std::to_string(length), v(var);
  return "java.util.stream.IntStream.range(0, " + n + ").map(i -> (" + v + ".charAt(i) - '0') * ((" +
         n + " - 1 - i) % 2 == 1 ? 3 : 1)).sum() % 10 == 0";
}

// The UPC-A number a UPC-E value of eight digits stands for, with its check digit last.
std::string ExpandedUPCE(std::string_view v) {
  // The last of the six middle digits decides where the zeros go, and each branch builds ten
  // digits. For 01234565 the middle is 123456; its last digit 6 takes the final branch, giving
  // 12345 0000 6, and the whole becomes 012345000065.
  const std::string m(v.substr(1, 6));
  const char last = m[5];
  std::string body;
  if (last <= '2') body = m.substr(0, 2) + last + "0000" + m.substr(2, 3);
  else if (last == '3') body = m.substr(0, 3) + "00000" + m.substr(3, 2);
  else if (last == '4') body = m.substr(0, 4) + "00000" + m.substr(4, 1);
  else body = m.substr(0, 5) + "0000" + last;
  return std::string(1, v[0]) + body + v[7];
}

// The same in Java, of the text s.
constexpr std::string_view kJavaExpandedUPCE =
    "java.util.Optional.of(s.substring(1, 7)).map(m -> s.charAt(0) + (m.charAt(5) <= '2' ? "
    "m.substring(0, 2) + m.charAt(5) + \"0000\" + m.substring(2, 5) : m.charAt(5) == '3' ? "
    "m.substring(0, 3) + \"00000\" + m.substring(3, 5) : m.charAt(5) == '4' ? m.substring(0, 4) + "
    "\"00000\" + m.substring(4, 5) : m.substring(0, 5) + \"0000\" + m.charAt(5)) + s.charAt(7)).get()";

// What one symbology takes, as the runtime's barcode library checks it.
struct CodeRule {
  std::string_view symbology;
  std::string_view label;
  // Lengths in digits (0 for any) of values without and with their check digit.
  size_t withoutCheck = 0;
  // A non-zero value selects the fixed-length branch in BarcodeValueFault and BarcodeJavaTest,
  // which demands digits itself and reads neither the character test nor the two character sets
  // below.
  size_t withCheck = 0;
  std::string_view lengthText;
  bool (*takes)(unsigned char c);
  std::string_view charset;  // what the message says it takes
  // Must accept the same characters as the function above, or the two forms of the check disagree.
  // Empty selects a plain test for codes below 128.
  std::string_view javaChars;  // the same as a Java regular expression for one character
};

bool Digit(unsigned char c) { return c >= '0' && c <= '9'; }
// The unsigned parameter matters: as a signed char, the bytes of non-ASCII text would be negative
// and pass.
bool Ascii(unsigned char c) { return c < 128; }
bool Code39Char(unsigned char c) {
  return Digit(c) || (c >= 'A' && c <= 'Z') || std::string_view("-. $/+%").find(c) != std::string_view::npos;
}
bool CodabarChar(unsigned char c) {
  // Start and stop characters stand anywhere, in either case.
  return Digit(c) || std::string_view("-$:/.+*abcdentABCDENT").find(c) != std::string_view::npos;
}
bool PostnetChar(unsigned char c) { return Digit(c) || c == '-'; }

// PDF417 and DataMatrix have no row: the first is checked separately before the lookup, the second
// has no rule here. In the Java sets the hyphen stands last so that it is a character and not a
// range.
constexpr CodeRule kCodeRules[] = {
    {"EAN13", "EAN-13", 12, 13, "12 or 13", Digit, "digits", "[0-9]"},
    {"EAN8", "EAN-8", 7, 8, "7 or 8", Digit, "digits", "[0-9]"},
    {"UPC-A", "UPC-A", 11, 12, "11 or 12", Digit, "digits", "[0-9]"},
    {"UPC-E", "UPC-E", 6, 8, "6\u20138", Digit, "digits", "[0-9]"},
    {"Interleaved2Of5", "Interleaved 2 of 5", 0, 0, "", Digit, "digits", "[0-9]"},
    {"POSTNET", "POSTNET", 0, 0, "", PostnetChar, "digits and -", "[0-9-]"},
    {"Code39", "Code 39", 0, 0, "", Code39Char,
     "digits, capital letters, spaces and - . $ / + %", "[0-9A-Z. $/+%-]"},
    {"Codabar", "Codabar", 0, 0, "", CodabarChar,
     "digits, - $ : / . + and the start and stop characters A B C D E N T *",
     "[0-9$:/.+*A-Ea-eNnTt-]"},
    {"Code128", "Code 128", 0, 0, "", Ascii, "ASCII characters", ""},
};

const CodeRule* RuleOf(std::string_view symbology) {
  const std::string name = NormalizeBarcodeSymbology(symbology);
  for (const auto& r : kCodeRules) {
    if (r.symbology == name) return &r;
  }
  return nullptr;
}

// The largest QR symbol (version 40) holds this many data codewords at each error-correction
// level.
size_t QRDataBits(std::string_view level) {
  const std::string l = NormalizeQRErrorCorrection(level);
  // The final number is level M, which is also what an unknown level is normalized to.
  const size_t codewords = l == "L" ? 2956 : l == "Q" ? 1666 : l == "H" ? 1276 : 2334;
  return codewords * 8;
}

bool QRAlphanumeric(unsigned char c) {
  return Digit(c) || (c >= 'A' && c <= 'Z') ||
         std::string_view(" $%*+-./:").find(c) != std::string_view::npos;
}

// The most characters (digits, alphanumerics) or bytes each mode fits in that many bits: mode
// and count headers first, and in byte mode the character-set designator the encoder adds.
size_t QRMaxDigits(size_t bits) {
  // Three digits take 10 bits, two take 7 and one takes 4. At level M, 18672 bits leave 18654
  // after the headers: 1865 groups make 5595 digits, and the 4 bits left over hold one more, 5596.
  const size_t room = bits - 4 - 14;
  size_t n = room / 10 * 3;
  const size_t left = room % 10;
  return n + (left >= 7 ? 2 : left >= 4 ? 1 : 0);
}
size_t QRMaxAlphanumerics(size_t bits) {
  // Two characters share 11 bits and a single one takes 6. At level M, 18655 bits give 1695 pairs
  // with 10 bits left, so 3391 characters.
  const size_t room = bits - 4 - 13;
  return room / 11 * 2 + (room % 11 >= 6 ? 1 : 0);
}
// At level M this is 18640 / 8 = 2330 bytes.
size_t QRMaxBytes(size_t bits) { return (bits - 12 - 4 - 16) / 8; }

}  // namespace

std::string BarcodeValueFault(std::string_view symbology, std::string_view value) {
  if (NormalizeBarcodeSymbology(symbology) == "PDF417") return PDF417ValueFault(value);
  const CodeRule* r = RuleOf(symbology);
  if (r == nullptr) return {};
  if (r->withCheck != 0) {
    // For the EAN codes and UPC-A the two lengths are adjacent, so the range admits exactly those
    // two. For UPC-E it also lets 7 through, and 6, which gets its own message below.
    if (value.size() < r->withoutCheck || value.size() > r->withCheck) {
      return std::string(r->label) + " values should be " + std::string(r->lengthText) + " digits";
    }
    // Must come before any check digit is computed, because that arithmetic subtracts '0' from
    // each character.
    if (!AllDigits(value)) return std::string(r->label) + " values should contain only digits";
    if (r->symbology == "UPC-E") {
      // The number system (0 or 1), six digits and the check digit of the UPC-A number they
      // stand for.
      if (value.size() == 6) return "UPC-E values need the number system 0 or 1 before their six digits";
      if (value[0] != '0' && value[0] != '1') return "UPC-E values start with the number system 0 or 1";
      // Seven digits carry no check digit, so there is nothing left to compare.
      if (value.size() == 7) return {};
      const std::string a = ExpandedUPCE(value);
      // The check digit belongs to the expanded number, so it is computed from the first 11 of its
      // 12 digits; the twelfth is the one the value brought along. For 01234565 the sum is 45 and
      // the digit due is 5.
      const int due = CheckDigitOf(std::string_view(a).substr(0, 11));
      if (value.back() - '0' != due) {
        return fmt::format("the check digit of UPC-E value {} should be {}", strings::Quote(value), due);
      }
      return {};
    }
    // A value of the shorter length passes without this test. With EAN-8, 12345670 passes, while
    // 12345678 is told that its check digit should be 0.
    if (value.size() == r->withCheck) {
      const int due = CheckDigitOf(value.substr(0, value.size() - 1));
      if (value.back() - '0' != due) {
        return fmt::format("the check digit of {} value {} should be {}", r->label,
                           strings::Quote(value), due);
      }
    }
    return {};
  }
  // The loop below would accept an empty value, since it finds no character to refuse.
  if (value.empty()) return std::string(r->label) + " values cannot be empty";
  for (size_t i = 0; i < value.size(); ++i) {
    if (r->takes(static_cast<unsigned char>(value[i]))) continue;
    // The whole character: a lead byte and the continuation bytes after it.
    size_t end = i + 1;
    while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
    // Reports the first refused character only, with all its UTF-8 bytes, so that the message does
    // not quote half a character.
    return fmt::format("{} cannot encode {}: it takes {} only", r->label,
                       strings::Quote(value.substr(i, end - i)), r->charset);
  }
  return {};
}

std::string QRCodeValueFault(std::string_view errorCorrection, std::string_view value) {
  const size_t bits = QRDataBits(errorCorrection);
  const bool digits = AllDigits(value);
  const bool alnum = std::all_of(value.begin(), value.end(),
                                 [](char c) { return QRAlphanumeric(static_cast<unsigned char>(c)); });
  // The whole value is measured in the densest mode that takes all of it. Digits are asked first
  // because they are alphanumeric too, and a single lower-case letter moves the entire value to
  // bytes, where at level M the limit falls to 2330.
  size_t most = digits ? QRMaxDigits(bits) : alnum ? QRMaxAlphanumerics(bits) : QRMaxBytes(bits);
  if (value.size() <= most) return {};
  const std::string_view unit = digits ? "digits" : alnum ? "characters" : "bytes";
  return fmt::format("a QR code at error-correction level {} holds at most {} {}, not {}",
                     NormalizeQRErrorCorrection(errorCorrection), most, unit, value.size());
}

std::string BarcodeJavaTest(std::string_view symbology) {
  if (NormalizeBarcodeSymbology(symbology) == "PDF417") {
    // The library itself measures the symbol it would draw, and refuses what does not fit.
    return "java.util.Optional.of(s).map(m -> { try { return new "
           "org.krysalis.barcode4j.impl.pdf417.PDF417Bean().calcDimensions(m); } catch "
           "(RuntimeException e) { return null; } }).isPresent()";
  }
  const CodeRule* r = RuleOf(symbology);
  // Without a rule, as for DataMatrix, the value merely has to be non-empty.
  if (r == nullptr) return "!s.isEmpty()";
  if (r->withCheck != 0) {
    const std::string without = "s.matches(\"[0-9]{" + std::to_string(r->withoutCheck) + "}\")";
    if (r->symbology == "UPC-E") {
      // The pattern stands before the expansion so that && keeps substring and charAt away from
      // shorter text. Wrapping the expansion in an Optional gives it the name a inside a single
      // expression, where the check-digit condition can refer to it repeatedly.
      return "(s.matches(\"[01][0-9]{6}\") || (s.matches(\"[01][0-9]{7}\") && java.util.Optional.of(" +
             std::string(kJavaExpandedUPCE) + ").filter(a -> " + JavaCheckDigitHolds(12, "a") +
             ").isPresent()))";
    }
    // Either the short length alone, or the full length with a matching check digit: for EAN-8,
    // seven digits, or eight whose weighted sum is a multiple of 10.
    return "(" + without + " || (s.matches(\"[0-9]{" + std::to_string(r->withCheck) +
           "}\") && " + JavaCheckDigitHolds(r->withCheck) + "))";
  }
  if (r->javaChars.empty()) return "(!s.isEmpty() && s.chars().allMatch(c -> c < 128))";
  // The plus sign demands at least one character, so empty text fails here as it does in
  // BarcodeValueFault.
  return "s.matches(\"" + std::string(r->javaChars) + "+\")";
}

std::string QRCodeJavaTest(std::string_view errorCorrection) {
  const size_t bits = QRDataBits(errorCorrection);
  // Asks in the same order as QRCodeValueFault: digits, alphanumerics, then UTF-8 bytes. The test
  // for empty text is separate because both patterns match it. At level M the limits filled in are
  // 5596, 3391 and 2330.
  return fmt::format(
      "(!s.isEmpty() && (s.matches(\"[0-9]*\") ? s.length() <= {} : s.matches(\"[0-9A-Z $%*+./:-]*\") "
      "? s.length() <= {} : s.getBytes(java.nio.charset.StandardCharsets.UTF_8).length <= {}))",
      QRMaxDigits(bits), QRMaxAlphanumerics(bits), QRMaxBytes(bits));
}

std::string ValidateBarcodeSymbologyValue(std::string_view symbology,
                                          std::string_view expression) {
  auto [value, literal] = unwrapJRXMLStringLiteral(expression);
  // The value of a field or a compound expression is not known yet, so it yields no fault here; a
  // literal such as "12345678" is unwrapped and checked at once.
  if (!literal) return {};
  return BarcodeValueFault(symbology, value);
}

}  // namespace orvane::model
