/*
 * Converts between CQL wire bytes and program values. Decode reads a column's bytes by its Type,
 * calling itself for the elements of collections, tuples and user types. Encode goes the other way
 * from JSON for bound parameters: helpers such as AsInteger, NumberText and ParseTimestamp bring
 * the JSON into the form the type needs, and the result is written big-endian. Decode answers a
 * fixed-width value of the wrong size like a null, whereas Encode reports a misfit with column and
 * type. No state is kept between calls.
 */
#include "platform/cql/cql.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/strings.h"
#include "platform/cql/wire.h"

namespace orvane::cql {

using namespace wire;

namespace {

// --- numbers in their wire forms ---

int64_t SignedBE(std::string_view b) {
  if (b.empty()) return 0;
  // int8_t spreads the sign of the first byte over v: FF FE starts as -1, becomes -256 after the
  // shift and -2 after the or. Beyond eight bytes the leading ones would be lost, so callers check
  // or cut the width first.
  int64_t v = int8_t(b[0]);
  for (size_t i = 1; i < b.size(); ++i) v = (v << 8) | uint8_t(b[i]);
  return v;
}

// Two's complement big-endian integer of any length in decimal.
std::string VarintText(std::string_view b) {
  if (b.empty()) return "0";
  const bool neg = uint8_t(b[0]) & 0x80;
  // Unsigned, so the most negative value fits too: 80 becomes 7F, then 80 again, which reads as
  // 128.
  std::vector<uint8_t> mag(b.begin(), b.end());
  if (neg) {  // magnitude = ~v + 1
    for (auto& x : mag) x = uint8_t(~x);
    // Adds one, moving to the next byte up only while a byte wraps to 0.
    for (size_t i = mag.size(); i-- > 0;) {
      if (++mag[i] != 0) break;
    }
  }
  std::string digits;
  size_t start = 0;
  // Long division by ten, lowest digit first. For 00 C8 the remainders are 0, 0 and 2, which
  // reversed read "200". start skips bytes that have become zero.
  while (start < mag.size()) {
    unsigned rem = 0;
    for (size_t i = start; i < mag.size(); ++i) {
      unsigned cur = (rem << 8) | mag[i];
      mag[i] = uint8_t(cur / 10);
      rem = cur % 10;
    }
    digits.push_back(char('0' + rem));
    while (start < mag.size() && mag[start] == 0) ++start;
  }
  if (digits.empty()) digits = "0";
  if (neg) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// Decimal digits (optional sign) as a minimal two's complement big-endian integer.
std::optional<std::string> VarintBytes(std::string_view text) {
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::vector<uint8_t> mag{0};  // big-endian magnitude
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Multiplies by ten and adds the digit, carrying towards the front: "200" runs through 2, 20
    // and C8.
    unsigned carry = unsigned(c - '0');
    for (size_t i = mag.size(); i-- > 0;) {
      unsigned cur = mag[i] * 10u + carry;
      mag[i] = uint8_t(cur);
      carry = cur >> 8;
    }
    // What is left over becomes a new leading byte, as when 25 followed by a 6 turns into 01 00.
    while (carry) {
      mag.insert(mag.begin(), uint8_t(carry));
      carry >>= 8;
    }
  }
  if (neg) {
    for (auto& x : mag) x = uint8_t(~x);
    for (size_t i = mag.size(); i-- > 0;) {
      if (++mag[i] != 0) break;
    }
  }
  // Sign byte, then trim redundant leading bytes.
  mag.insert(mag.begin(), neg ? 0xFF : 0x00);
  size_t i = 0;
  // A leading 00 or FF can go only if the next byte shows the same sign. 200 stays 00 C8, since C8
  // alone would be -56, while -128 shrinks from FF 80 to 80.
  while (i + 1 < mag.size() &&
         ((mag[i] == 0x00 && !(mag[i + 1] & 0x80)) || (mag[i] == 0xFF && (mag[i + 1] & 0x80)))) {
    ++i;
  }
  return std::string(mag.begin() + long(i), mag.end());
}

// The leading one bits of the first byte tell how many bytes follow; its remaining bits are the
// top of the value. 81 00 has one extra byte and gives 256. Short input sets bad and leaves b in
// place, so a caller can read several and test bad once.
uint64_t ReadVInt(std::string_view& b, bool& bad) {
  if (b.empty()) {
    bad = true;
    return 0;
  }
  uint8_t first = uint8_t(b[0]);
  int extra = 0;
  while (extra < 8 && (first & (0x80 >> extra))) ++extra;
  if (b.size() < size_t(extra) + 1) {
    bad = true;
    return 0;
  }
  uint64_t v = extra == 8 ? 0 : (first & (0xFF >> (extra + 1)));
  for (int i = 1; i <= extra; ++i) v = (v << 8) | uint8_t(b[size_t(i)]);
  b.remove_prefix(size_t(extra) + 1);
  return v;
}
// Undoes the coding that keeps small negatives short: 0, 1, 2, 3 stand for 0, -1, 1, -2.
int64_t ZigZag(uint64_t v) { return int64_t(v >> 1) ^ -int64_t(v & 1); }

// Reads months, days and nanoseconds. One minus in front stands for the whole. Fourteen months,
// three days and 5400000000000 ns give "1y2mo3d1h30m"; short input gives an empty text.
std::string DurationText(std::string_view b) {
  bool bad = false;
  int64_t months = ZigZag(ReadVInt(b, bad));
  int64_t days = ZigZag(ReadVInt(b, bad));
  int64_t nanos = ZigZag(ReadVInt(b, bad));
  if (bad) return "";
  std::string out;
  const bool neg = months < 0 || days < 0 || nanos < 0;
  if (neg) out = "-";
  auto put = [&](uint64_t v, const char* unit) {
    if (v) out += std::to_string(v) + unit;
  };
  uint64_t m = uint64_t(std::llabs(months)), d = uint64_t(std::llabs(days)), n = uint64_t(std::llabs(nanos));
  put(m / 12, "y");
  put(m % 12, "mo");
  put(d, "d");
  put(n / 3600000000000ull, "h");
  n %= 3600000000000ull;
  put(n / 60000000000ull, "m");
  n %= 60000000000ull;
  put(n / 1000000000ull, "s");
  n %= 1000000000ull;
  put(n / 1000000ull, "ms");
  n %= 1000000ull;
  put(n / 1000ull, "us");
  put(n % 1000ull, "ns");
  if (out.empty() || out == "-") out = "0s";
  return out;
}

std::string DecimalText(std::string_view b) {
  if (b.size() < 4) return "";
  int32_t scale = int32_t(SignedBE(b.substr(0, 4)));
  std::string digits = VarintText(b.substr(4));
  bool neg = !digits.empty() && digits[0] == '-';
  if (neg) digits.erase(0, 1);
  if (scale <= 0) {
    // A negative scale appends zeros: 7 with scale -3 is 7000. Zero itself is left as it is.
    // Widening before the minus keeps the smallest int32_t from overflowing.
    if (digits != "0") digits.append(size_t(-int64_t(scale)), '0');
  } else {
    // Pads until a digit stands before the point: 5 with scale 2 becomes "005" and then "0.05".
    if (digits.size() <= size_t(scale)) digits.insert(0, size_t(scale) - digits.size() + 1, '0');
    digits.insert(digits.size() - size_t(scale), ".");
  }
  return neg ? "-" + digits : digits;
}

}  // namespace

// --- types ---

std::string Type::Name() const {
  switch (code) {
    case 0x0001: return "ascii";
    case 0x0002: return "bigint";
    case 0x0003: return "blob";
    case 0x0004: return "boolean";
    case 0x0005: return "counter";
    case 0x0006: return "decimal";
    case 0x0007: return "double";
    case 0x0008: return "float";
    case 0x0009: return "int";
    case 0x000A: return "text";
    case 0x000B: return "timestamp";
    case 0x000C: return "uuid";
    case 0x000D: return "varchar";
    case 0x000E: return "varint";
    case 0x000F: return "timeuuid";
    case 0x0010: return "inet";
    case 0x0011: return "date";
    case 0x0012: return "time";
    case 0x0013: return "smallint";
    case 0x0014: return "tinyint";
    case 0x0015: return "duration";
    case 0x0020: return "list";
    case 0x0021: return "map";
    case 0x0022: return "set";
    case 0x0030: return "udt";
    case 0x0031: return "tuple";
    default: return "type_" + std::to_string(code);
  }
}

// Goes down through params, so a map of text to a list of int gives "map<text, list<int>>". User
// types appear by name alone.
std::string Type::CQL() const {
  auto inner = [&] {
    std::vector<std::string> parts;
    for (const auto& p : params) parts.push_back(p.CQL());
    return strings::Join(parts, ", ");
  };
  switch (code) {
    case 0x0000: return "'" + custom + "'";
    case 0x0020:
    case 0x0021:
    case 0x0022:
    case 0x0031: return Name() + "<" + inner() + ">";
    case 0x0030: return name;
    default: return Name();
  }
}

Value Decode(const Type& type, const std::optional<std::string>& raw) {
  Value v;
  // No bytes at all is null. An empty string is not, and the text types keep it as empty text.
  if (!raw) return v;
  std::string_view b = *raw;
  using K = Value::Kind;
  auto integer = [&](size_t width) {
    // A wrong width returns v as created, the same as null, instead of a misread number. The other
    // fixed-width cases do likewise.
    if (b.size() != width) return v;
    v.kind = K::kInt;
    v.integer = SignedBE(b);
    return v;
  };
  switch (type.code) {
    case 0x0001:
    case 0x000A:
    case 0x000D:
      v.kind = K::kText;
      v.text = std::string(b);
      return v;
    case 0x0002:
    case 0x0005:
    case 0x0012: return integer(8);
    case 0x0009: return integer(4);
    case 0x0013: return integer(2);
    case 0x0014: return integer(1);
    case 0x0004:
      if (b.size() != 1) return v;
      v.kind = K::kBool;
      v.boolean = b[0] != 0;
      return v;
    case 0x0008: {
      if (b.size() != 4) return v;
      // The integer puts the big-endian bytes in host order; memcpy then reinterprets the bits
      // without breaking the aliasing rules.
      uint32_t bits = uint32_t(SignedBE(b));
      float f;
      std::memcpy(&f, &bits, 4);
      v.kind = K::kFloat;
      v.number = f;
      return v;
    }
    case 0x0007: {
      if (b.size() != 8) return v;
      uint64_t bits = uint64_t(SignedBE(b));
      double d;
      std::memcpy(&d, &bits, 8);
      v.kind = K::kDouble;
      v.number = d;
      return v;
    }
    case 0x0006:
      v.kind = K::kDecimal;
      v.text = DecimalText(b);
      return v;
    case 0x000E:
      v.kind = K::kVarint;
      v.text = VarintText(b);
      return v;
    case 0x000B:
      if (b.size() != 8) return v;
      v.kind = K::kTimestamp;
      v.integer = SignedBE(b);
      return v;
    case 0x0011:
      if (b.size() != 4) return v;
      v.kind = K::kDate;
      // Days are unsigned with 2^31 as 1970-01-01: 0x80000000 gives 0 and 0x7FFFFFFF gives -1. The
      // uint32_t cast undoes the sign extension of SignedBE.
      v.integer = int64_t(uint32_t(SignedBE(b))) - (int64_t(1) << 31);
      return v;
    case 0x000C:
    case 0x000F:
      if (b.size() != 16) return v;
      v.kind = K::kUUID;
      v.text = std::string(b);
      return v;
    case 0x0003:
      v.kind = K::kBlob;
      v.text = std::string(b);
      return v;
    case 0x0010: {
      char buf[INET6_ADDRSTRLEN] = {};
      if (b.size() == 4) inet_ntop(AF_INET, b.data(), buf, sizeof buf);
      else if (b.size() == 16) inet_ntop(AF_INET6, b.data(), buf, sizeof buf);
      else return v;
      v.kind = K::kInet;
      v.text = buf;
      return v;
    }
    case 0x0015:
      v.kind = K::kDuration;
      v.text = DurationText(b);
      return v;
    case 0x0020:
    case 0x0022: {
      Reader r{b};
      int32_t n = int32_t(r.U32());
      v.kind = K::kList;
      // The count comes from the data, so r.bad must be able to end the loop early. A negative
      // count gives an empty list.
      for (int32_t i = 0; i < n && !r.bad; ++i) v.items.push_back(Decode(type.params.at(0), r.Bytes()));
      return v;
    }
    case 0x0021: {
      Reader r{b};
      int32_t n = int32_t(r.U32());
      v.kind = K::kMap;
      for (int32_t i = 0; i < n && !r.bad; ++i) {
        // Key and value are read in separate statements because the evaluation order of function
        // arguments is unspecified and both reads advance r.
        Value key = Decode(type.params.at(0), r.Bytes());
        Value val = Decode(type.params.at(1), r.Bytes());
        v.entries.emplace_back(std::move(key), std::move(val));
      }
      return v;
    }
    case 0x0031:
    case 0x0030: {
      Reader r{b};
      v.kind = type.code == 0x0031 ? K::kList : K::kUDT;
      // There is no count on the wire: the loop ends with the bytes, so a value written before a
      // field was added has fewer entries. fieldNames must run parallel to params.
      for (size_t i = 0; i < type.params.size() && !r.d.empty(); ++i) {
        Value item = Decode(type.params[i], r.Bytes());
        if (type.code == 0x0031) v.items.push_back(std::move(item));
        else v.fields.emplace_back(type.fieldNames[i], std::move(item));
      }
      return v;
    }
    default:
      // Custom and unknown types are handed on as raw bytes.
      v.kind = K::kBlob;
      v.text = std::string(b);
      return v;
  }
}

namespace {

std::string Preview(const json::Value& value) {
  std::string s = value.is_string() ? value.get<std::string>() : value.dump();
  if (s.size() > 40) s = s.substr(0, 40) + "...";
  return s;
}

// Accepts integers, whole floats and strings that are an integer throughout: 3.0 gives 3, while
// 3.5 and "3x" give nothing.
std::optional<int64_t> AsInteger(const json::Value& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
      return std::nullopt;
    }
    return v.get<int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // 9.2e18 lies just below 2^63, so the cast stays in range. Infinity fails this test, and NaN
    // the first one, being unequal to itself.
    if (std::trunc(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
    return int64_t(d);
  }
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    int64_t out = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<double> AsDouble(const json::Value& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    std::string s = strings::TrimSpace(v.get<std::string>());
    double out = 0;
    // from_chars also reads "inf" and "nan", so a string can give values that JSON numbers cannot
    // express.
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

// Supplies digits as text, so a varint or decimal beyond int64_t can come in as a string. An empty
// result is refused later by VarintBytes.
std::string NumberText(const json::Value& v) {
  if (v.is_string()) return strings::TrimSpace(v.get<std::string>());
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) {
    char buf[64];
    // Fixed notation avoids an exponent, which VarintBytes does not read. A number too long for
    // buf, such as 1e300, gives empty text.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.get<double>(), std::chars_format::fixed);
    return ec == std::errc() ? std::string(buf, p) : "";
  }
  return "";
}

// Splits the text into an unscaled integer and a scale. "1.5e3" gets -3 from the exponent and 1
// from the digit after the point: 15 with scale -2, which is 1500.
std::optional<std::string> DecimalBytes(std::string text) {
  int32_t scale = 0;
  if (auto e = text.find_first_of("eE"); e != std::string::npos) {
    int32_t exp = 0;
    // from_chars takes no leading plus, so it is stepped over. If the "e" comes last, text[e + 1]
    // is the terminating zero and the empty range is refused.
    auto [p, ec] = std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exp);
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    scale = -exp;
    text.resize(e);
  }
  if (auto dot = text.find('.'); dot != std::string::npos) {
    scale += int32_t(text.size() - dot - 1);
    text.erase(dot, 1);
  }
  auto unscaled = VarintBytes(text);
  if (!unscaled) return std::nullopt;
  std::string out;
  PutU32(out, uint32_t(scale));
  return out + *unscaled;
}

// Days since the epoch of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last. For 1970-01-01 y becomes 1969: era
  // 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Subtracting 399 rounds the division down for negative years, so yoe stays within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // The -3 wraps in unsigned arithmetic and still lands on the month counted from March: May gives
  // 2.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}

// "2024-05-01", "2024-05-01T12:30:00.25Z", "2024-05-01 12:30:00+02:00": milliseconds since the epoch.
std::optional<int64_t> ParseTimestamp(std::string_view s, bool dateOnly) {
  int y = 0, mo = 0, d = 0;
  if (std::sscanf(std::string(s.substr(0, 10)).c_str(), "%4d-%2d-%2d", &y, &mo, &d) != 3 || s.size() < 10 ||
      mo < 1 || mo > 12 || d < 1 || d > 31) {
    return std::nullopt;
  }
  int64_t ms = DaysFromCivil(y, unsigned(mo), unsigned(d)) * 86400000;
  s.remove_prefix(10);
  if (dateOnly) return s.empty() ? std::optional(ms) : std::nullopt;
  if (s.empty()) return ms;
  if (s[0] != 'T' && s[0] != 't' && s[0] != ' ') return std::nullopt;
  s.remove_prefix(1);
  int h = 0, mi = 0, sec = 0;
  // Seconds are optional, so two fields are enough. "12:30Z" yields two, and pos becomes 5,
  // leaving the "Z".
  if (s.size() < 5 || std::sscanf(std::string(s.substr(0, 8)).c_str(), "%2d:%2d:%2d", &h, &mi, &sec) < 2) {
    return std::nullopt;
  }
  size_t pos = s.size() >= 8 && s[5] == ':' ? 8 : 5;
  ms += (int64_t(h) * 3600 + mi * 60 + sec) * 1000;
  s.remove_prefix(pos);
  if (!s.empty() && s[0] == '.') {
    size_t i = 1;
    // The digits weigh 100, 10 and 1 milliseconds, then nothing: .25 gives 250, and a fourth digit
    // is read but dropped.
    int64_t frac = 0, scale = 100;
    while (i < s.size() && std::isdigit(uint8_t(s[i]))) {
      if (scale > 0) frac += (s[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    ms += frac;
    s.remove_prefix(i);
  }
  // A time without an offset is taken as UTC.
  if (s.empty() || s == "Z" || s == "z") return ms;
  if ((s[0] == '+' || s[0] == '-') && s.size() >= 6) {
    int oh = 0, om = 0;
    if (std::sscanf(std::string(s.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2) return std::nullopt;
    int64_t off = (int64_t(oh) * 60 + om) * 60000;
    // Local time minus its offset is UTC: 12:30 at +02:00 loses 7200000 ms and becomes 10:30.
    return s[0] == '+' ? ms - off : ms + off;
  }
  return std::nullopt;
}

// Dashes are dropped wherever they stand, and 32 hex digits must remain. They are checked first,
// so stoi cannot throw.
std::optional<std::string> UUIDBytes(std::string_view s) {
  std::string hex;
  for (char c : s) {
    if (c == '-') continue;
    if (!std::isxdigit(uint8_t(c))) return std::nullopt;
    hex.push_back(c);
  }
  if (hex.size() != 32) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < 32; i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

// An empty optional means null, which differs from an empty string, a value of zero bytes.
Result<std::optional<std::string>> Encode(const Type& type, const json::Value& value, std::string_view column) {
  if (value.is_null()) return std::optional<std::string>{};
  auto misfit = [&]() -> std::unexpected<Error> {
    return Failf("cannot bind {} to column {} of type {}", Preview(value), column, type.CQL());
  };
  std::string out;
  auto fixed = [&](int64_t lo, int64_t hi, int width) -> Result<std::optional<std::string>> {
    auto i = AsInteger(value);
    // Refuses a value outside the type's range, where the byte loop would cut it. Bytes go out
    // highest first: 300 in two bytes is 01 2C.
    if (!i || *i < lo || *i > hi) return misfit();
    for (int s = (width - 1) * 8; s >= 0; s -= 8) out.push_back(char(uint64_t(*i) >> s));
    return std::optional(out);
  };
  switch (type.code) {
    case 0x0001:
    case 0x000A:
    case 0x000D:
      if (value.is_string()) return std::optional(value.get<std::string>());
      // Stored as JSON text, so the number 5 becomes "5" in a text column.
      if (value.is_number() || value.is_boolean()) return std::optional(value.dump());
      return misfit();
    case 0x0002:
    case 0x0005:
    case 0x0012: return fixed(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 8);
    case 0x0009: return fixed(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 4);
    case 0x0013: return fixed(-32768, 32767, 2);
    case 0x0014: return fixed(-128, 127, 1);
    case 0x0004: {
      if (value.is_boolean()) return std::optional(std::string(1, value.get<bool>() ? '\1' : '\0'));
      if (value.is_string()) {
        std::string s = strings::ToLower(strings::TrimSpace(value.get<std::string>()));
        if (s == "true" || s == "false") return std::optional(std::string(1, s == "true" ? '\1' : '\0'));
      }
      return misfit();
    }
    case 0x0008: {
      auto d = AsDouble(value);
      // Refuses finite values beyond the float range, whose conversion would be undefined;
      // infinity and NaN pass.
      if (!d || (std::isfinite(*d) && std::fabs(*d) > std::numeric_limits<float>::max())) return misfit();
      float f = float(*d);
      uint32_t bits;
      std::memcpy(&bits, &f, 4);
      PutU32(out, bits);
      return std::optional(out);
    }
    case 0x0007: {
      auto d = AsDouble(value);
      if (!d) return misfit();
      uint64_t bits;
      std::memcpy(&bits, &*d, 8);
      PutU64(out, bits);
      return std::optional(out);
    }
    case 0x000E: {
      // A fraction such as 1.5 is a misfit, because VarintBytes accepts no point.
      auto b = VarintBytes(NumberText(value));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x0006: {
      auto b = DecimalBytes(NumberText(value));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x000B:
    case 0x0011: {
      std::optional<int64_t> ms;
      if (value.is_string()) {
        // The second argument forbids a time of day for a date. Plain numbers are milliseconds for
        // a timestamp and a misfit for a date.
        ms = ParseTimestamp(strings::TrimSpace(value.get<std::string>()), type.code == 0x0011);
      } else if (type.code == 0x000B) {
        ms = AsInteger(value);
      }
      if (!ms) return misfit();
      if (type.code == 0x000B) {
        PutU64(out, uint64_t(*ms));
      } else {
        // Division truncates towards zero, so a negative remainder takes off one more day. The
        // 2^31 added next is what Decode subtracts: 1970-01-02 is sent as 0x80000001.
        int64_t days = *ms / 86400000 - (*ms % 86400000 < 0);
        PutU32(out, uint32_t(days + (int64_t(1) << 31)));
      }
      return std::optional(out);
    }
    case 0x000C:
    case 0x000F: {
      if (!value.is_string()) return misfit();
      auto b = UUIDBytes(strings::TrimSpace(value.get<std::string>()));
      if (!b) return misfit();
      return std::optional(*b);
    }
    case 0x0003:
      // The bytes are sent as they stand: "0x01" is four bytes, not one.
      if (value.is_string()) return std::optional(value.get<std::string>());
      return misfit();
    case 0x0010: {
      if (!value.is_string()) return misfit();
      std::string s = strings::TrimSpace(value.get<std::string>());
      unsigned char buf[16];
      // IPv4 gives 4 bytes and IPv6 gives 16; Decode tells them apart by that length.
      if (inet_pton(AF_INET, s.c_str(), buf) == 1) return std::optional(std::string((char*)buf, 4));
      if (inet_pton(AF_INET6, s.c_str(), buf) == 1) return std::optional(std::string((char*)buf, 16));
      return misfit();
    }
    case 0x0020:
    case 0x0022: {
      // A lone value counts as a collection of one. Order and duplicates go out as given, for sets
      // too.
      json::Value items = value.is_array() ? value : json::Value::array({value});
      PutU32(out, uint32_t(items.size()));
      for (const auto& item : items) {
        ORVANE_ASSIGN(auto b, Encode(type.params.at(0), item, column));
        if (!b) return misfit();  // collections hold no nulls
        PutBytes(out, b);
      }
      return std::optional(out);
    }
    case 0x0021: {
      if (!value.is_object()) return misfit();
      PutU32(out, uint32_t(value.size()));
      for (const auto& [k, item] : value.items()) {
        // JSON keys are text, so "1" for an int key passes through AsInteger and becomes 00 00 00
        // 01.
        ORVANE_ASSIGN(auto kb, Encode(type.params.at(0), json::Value(k), column));
        ORVANE_ASSIGN(auto vb, Encode(type.params.at(1), item, column));
        if (!kb || !vb) return misfit();
        PutBytes(out, kb);
        PutBytes(out, vb);
      }
      return std::optional(out);
    }
    // Tuples, user types, durations and custom types can be decoded but not bound.
    default: return misfit();
  }
}

}  // namespace orvane::cql
