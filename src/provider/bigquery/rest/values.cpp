/*
 * Turns decoded BigQuery cells into JSON report values, and those values into preview text.
 * convertValue picks a rule by the cell's kind and yields null, a boolean, a number or a string.
 * Lists go through ListText, which calls back into convertValue for each element and folds the
 * results into one string. formatCell takes the converted value and not the raw cell, so
 * conversion comes first. No state is kept between calls.
 */
#include "provider/bigquery/rest/values.h"

#include <cmath>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/numfmt.h"

namespace orvane::provider::bigquery {
namespace {

// Year 1, January 1, 00:00:00 UTC: what an unset timestamp reads as.
constexpr int64_t kZeroInstantMicros = -62135596800LL * 1000000;

// Days since 1970-01-01 to a proleptic Gregorian date.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Counts from March 1 of year 0, so that a leap day ends its shifted year, in eras of 400 years
  // or 146097 days. Input 0 gives era 4, day 135080 of the era, year 1969 and day 306 of that
  // year, which is January 1; the last step then makes it 1970.
  z += 719468;
  // The adjustment rounds down for negative day counts, where plain division would round toward
  // zero.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

std::string TimeText(const platform::bigquery::Civil& c) {
  std::string out = fmt::format("{:02d}:{:02d}:{:02d}", c.hour, c.minute, c.second);
  if (c.nanos != 0) out += fmt::format(".{:09d}", c.nanos);
  return out;
}

std::string DateText(const platform::bigquery::Civil& c) {
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  // Unsigned, because a signed byte above 0x7f would be negative, pass the test for control
  // characters and break UTF-8 text.
  for (unsigned char ch : s) {
    switch (ch) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (ch < 0x20) out += fmt::format("\\u{:04x}", ch);
        else out += static_cast<char>(ch);
    }
  }
  out += '"';
}

// Builds a JSON array as text, such as [1,"a"]. JSON has no NaN or infinity, so one such element
// switches the whole list to unquoted formatCell texts separated by spaces.
std::string ListText(const std::vector<Value>& list) {
  std::vector<json::Value> items;
  items.reserve(list.size());
  bool encodable = true;
  for (const auto& e : list) {
    // A nested list comes back as a string and is quoted like other text: [[1,2]] turns into
    // ["[1,2]"].
    items.push_back(convertValue(e));
    if (items.back().is_number_float() && !std::isfinite(items.back().get<double>())) encodable = false;
  }
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += encodable ? "," : " ";
    const auto& v = items[i];
    if (!encodable) {
      out += formatCell(v);
    } else if (v.is_null()) {
      out += "null";
    } else if (v.is_boolean()) {
      out += v.get<bool>() ? "true" : "false";
    } else if (v.is_number_integer()) {
      out += std::to_string(v.get<int64_t>());
    } else if (v.is_number_float()) {
      numfmt::AppendJSONFloat(out, v.get<double>());
    } else {
      AppendJSONString(out, v.get_ref<const std::string&>());
    }
  }
  out += "]";
  return out;
}

}  // namespace

// Collects the digits without the point and keeps a scale beside them, then rounds and pads the
// text itself, so no precision is lost to floating point. "-0.0000000005" has scale 10: one digit
// is dropped, it rounds up, and the result is "-0.000000001".
std::string NumericText(std::string_view s, bool big) {
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  std::string digits;
  int64_t scale = 0;  // digits after the point
  bool point = false, any = false;
  for (; i < s.size(); ++i) {
    char ch = s[i];
    if (ch >= '0' && ch <= '9') {
      digits += ch;
      any = true;
      if (point) ++scale;
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any) return "";
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return "";
    int64_t exp = 0;
    bool eneg = false;
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) eneg = s[i++] == '-';
    if (i == s.size()) return "";
    for (; i < s.size(); ++i) {
      // Gives up on long exponents, which keeps exp from overflowing and bounds the zeros appended
      // later.
      if (s[i] < '0' || s[i] > '9' || exp > 100000) return "";
      exp = exp * 10 + (s[i] - '0');
    }
    scale -= eneg ? -exp : exp;
  }
  // digits × 10^-scale; bring the scale to nine (NUMERIC) or at least nine (BIGNUMERIC).
  int64_t want = big ? std::max<int64_t>(scale, 9) : 9;
  if (scale < want) {
    digits.append(static_cast<size_t>(want - scale), '0');
  } else if (scale > want) {
    size_t drop = static_cast<size_t>(scale - want);
    bool up = false;
    // "5E-10" drops its only digit and still rounds up to 0.000000001. When more digits are
    // dropped than exist, the first dropped one is an implied zero, so nothing rounds up.
    if (drop <= digits.size()) {
      up = digits[digits.size() - drop] >= '5';
      digits.resize(digits.size() - drop);
    } else {
      digits.clear();
    }
    if (up) {
      // Carries through trailing nines; if only nines were left, or no digit at all, a new leading
      // 1 is inserted.
      int k = static_cast<int>(digits.size()) - 1;
      for (; k >= 0 && digits[k] == '9'; --k) digits[k] = '0';
      if (k < 0) digits.insert(digits.begin(), '1');
      else ++digits[k];
    }
  }
  size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0' && digits.size() - lead > static_cast<size_t>(want) + 1)
    ++lead;
  digits.erase(0, lead);
  if (digits.size() < static_cast<size_t>(want) + 1)
    digits.insert(0, static_cast<size_t>(want) + 1 - digits.size(), '0');
  const size_t intLen = digits.size() - static_cast<size_t>(want);
  std::string out = neg ? "-" : "";
  out += digits.substr(0, intLen);
  if (want > 0) out += "." + digits.substr(intLen);
  return out;
}

std::string TimestampText(int64_t micros) {
  if (micros == kZeroInstantMicros) return "";
  int64_t secs = micros / 1000000, frac = micros % 1000000;
  // Division rounds toward zero, so instants before 1970 borrow a second here and a day below: -1
  // gives 1969-12-31T23:59:59.999999Z.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  int64_t days = secs / 86400, rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  int64_t y;
  unsigned m, d;
  CivilFromDays(days, y, m, d);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", y, m, d, rem / 3600,
                                rem / 60 % 60, rem % 60);
  if (frac != 0) {
    std::string f = fmt::format("{:06d}", frac);
    while (!f.empty() && f.back() == '0') f.pop_back();
    out += "." + f;
  }
  return out + "Z";
}

json::Value convertValue(const Value& v) {
  using K = Value::Kind;
  switch (v.kind) {
    case K::kNull: return nullptr;
    case K::kBool: return v.boolean;
    case K::kInt: return v.integer;
    case K::kFloat: return v.number;
    case K::kText: return v.text;
    // Raw bytes need not be valid UTF-8, which a JSON string requires.
    case K::kBytes: return base64::Encode(v.text);
    case K::kNumeric:
    case K::kBigNumeric: {
      std::string t = NumericText(v.text, v.kind == K::kBigNumeric);
      // Text that is not a decimal is passed on unchanged.
      return t.empty() ? json::Value(v.text) : json::Value(t);
    }
    case K::kTimestamp: {
      std::string t = TimestampText(v.integer);
      // The zero instant has an empty text and becomes null.
      return t.empty() ? json::Value() : json::Value(t);
    }
    case K::kDate: return DateText(v.civil);
    case K::kTime: return TimeText(v.civil);
    case K::kDateTime: return DateText(v.civil) + "T" + TimeText(v.civil);
    case K::kList: return ListText(v.list);
    case K::kOther: return v.other.is_string() ? v.other.get<std::string>() : v.other.dump();
  }
  return nullptr;
}

std::string formatCell(const json::Value& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  if (v.is_number_float()) return numfmt::Shortest(v.get<double>());
  return v.dump();
}

std::string formatBytes(int64_t count) {
  if (count < 1024) return fmt::format("{} B", count);
  static const char* kUnits[] = {"KB", "MB", "GB", "TB"};
  double q = static_cast<double>(count);
  int i = 0;
  while (i < 4) {
    q /= 1024;
    ++i;
    if (q < 1024) return fmt::format("{:.2f} {}", q, kUnits[i - 1]);
  }
  // q is in terabytes here and at least 1024, so 2^50 bytes give 1.00 PB; larger counts stay in
  // this unit.
  return fmt::format("{:.2f} PB", q / 1024);
}

}  // namespace orvane::provider::bigquery
