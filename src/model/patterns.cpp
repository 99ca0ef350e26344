/*
 * Checks whether a display pattern can be read as a Java number or date pattern and says why when
 * it cannot. CheckFormatPattern runs the number scan, the date scan or both, depending on the
 * PatternKind, and turns the reason into a failed Status. Both scans return an empty string for no
 * fault, and the decision rests on that. PatternKindForClass picks the kind from a Java class
 * name.
 */
#include "model/patterns.h"

#include "base/strings.h"

namespace orvane::model {
namespace {

// The reason DecimalFormat.applyPattern refuses the pattern, or empty.
std::string NumberPatternFault(std::string_view p) {
  // The index runs on across both parts of a pattern such as "0.00;(0.00)", while phase, quote
  // state and digit counts start afresh after the ";".
  size_t i = 0;
  for (int part = 0; part < 2 && i <= p.size(); ++part) {
    // 0 prefix, 1 number, 2 suffix.
    int phase = 0;
    bool quoted = false;
    int left = 0, zeros = 0, right = 0;
    bool decimal = false, exponent = false;
    int decimalAt = 0;
    int exponentZeros = 0;
    for (; i < p.size(); ++i) {
      const char c = p[i];
      if (phase == 1) {
        if (c == '#') {
          if (exponent) return "Unexpected '#' in the exponent";
          if (zeros > 0) {
            ++right;
          } else {
            ++left;
          }
          continue;
        }
        if (c == '0') {
          if (exponent) {
            ++exponentZeros;
            continue;
          }
          if (right > 0) return "Unexpected '0' after '#' in the fraction";
          ++zeros;
          continue;
        }
        if (c == ',') {
          if (decimal || exponent) return "Grouping separator after the decimal separator";
          continue;
        }
        if (c == '.') {
          if (decimal) return "Multiple decimal separators";
          if (exponent) return "Decimal separator in the exponent";
          decimal = true;
          // Counts the digit signs before the point: in "#0.0#" left and zeros are both 1 here,
          // which gives 2.
          decimalAt = left + zeros + right;
          continue;
        }
        if (c == 'E') {
          if (exponent) return "Multiple exponential symbols";
          exponent = true;
          continue;
        }
        if (exponent && exponentZeros == 0) return "Malformed exponential";
        // The character that ends the number is not consumed but falls through to the checks
        // below, so the ";" in "0;(0)" still closes the part.
        phase = 2;
      }
      if (c == '\'') {
        if (i + 1 < p.size() && p[i + 1] == '\'') {
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      if (quoted) continue;
      if (c == ';') {
        if (phase == 0 && part == 0) return "Unexpected ';' before the number";
        ++i;
        break;
      }
      const bool special = c == '#' || c == '0' || c == ',' || c == '.';
      if (phase == 0 && special) {
        phase = 1;
        // Steps back so that the same character is read again as part of the number. At index 0
        // the unsigned value wraps, and the loop's ++i brings it back to 0.
        --i;
        continue;
      }
      if (phase == 2 && special) {
        return std::string("Unquoted special character '") + c + "' after the number";
      }
    }
    if (quoted) return "Unterminated quote";
    if (exponent && exponentZeros == 0) return "Malformed exponential";
    // Optional digits stand outside the required ones: "#0.0#", never "0#" or "#.#0".
    if ((!decimal && right > 0) || (decimal && (decimalAt < left || decimalAt > left + zeros))) {
      return "Malformed pattern";
    }
    if (i >= p.size()) break;
  }
  return {};
}

// The reason SimpleDateFormat refuses the pattern, or empty.
std::string DatePatternFault(std::string_view p) {
  static constexpr std::string_view kLetters = "GyYMLwWDdFEuaHkKhmsSzZX";
  bool quoted = false;
  for (size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\'') {
      if (i + 1 < p.size() && p[i + 1] == '\'') {
        ++i;
      } else {
        quoted = !quoted;
      }
      continue;
    }
    if (quoted) continue;
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Letters are refused only outside quotes: "yyyy-MM-ddTHH:mm" fails at "T", while
    // "yyyy-MM-dd'T'HH:mm" passes. Other characters stand for themselves.
    if (letter && kLetters.find(c) == std::string_view::npos) {
      return std::string("Illegal pattern character '") + c + "'";
    }
  }
  if (quoted) return "Unterminated quote";
  return {};
}

}  // namespace

Status CheckFormatPattern(std::string_view pattern, PatternKind kind) {
  if (strings::TrimSpace(pattern).empty()) return Ok();
  // A scan that does not apply leaves its reason empty. As kEither, "dd.MM.yyyy" fails the number
  // scan at its second "." but passes as a date, so it is accepted.
  std::string number = kind == PatternKind::kDate ? "" : NumberPatternFault(pattern);
  std::string date = kind == PatternKind::kNumber ? "" : DatePatternFault(pattern);
  std::string fault;
  if (kind == PatternKind::kNumber) fault = number;
  if (kind == PatternKind::kDate) fault = date;
  // Either kind: refused only when neither format reads it.
  if (kind == PatternKind::kEither && !number.empty() && !date.empty()) fault = number;
  if (fault.empty()) return Ok();
  return Failf("pattern {} cannot be read: {}", strings::Quote(pattern), fault);
}

// The trimmed name must match exactly. Names in neither table, such as java.lang.String, give
// kEither, the most lenient kind.
PatternKind PatternKindForClass(std::string_view c) {
  static constexpr std::string_view kNumbers[] = {
      "java.lang.Integer", "java.lang.Long",  "java.lang.Double",     "java.lang.Float",
      "java.lang.Short",   "java.lang.Byte",  "java.math.BigDecimal", "java.math.BigInteger",
      "java.lang.Number"};
  static constexpr std::string_view kDates[] = {"java.util.Date", "java.sql.Date",
                                                "java.sql.Timestamp", "java.sql.Time"};
  std::string cls = strings::TrimSpace(c);
  for (auto n : kNumbers) {
    if (cls == n) return PatternKind::kNumber;
  }
  for (auto d : kDates) {
    if (cls == d) return PatternKind::kDate;
  }
  return PatternKind::kEither;
}

}  // namespace orvane::model
