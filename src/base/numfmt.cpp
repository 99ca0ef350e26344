/*
 * Turns doubles and integers into text with std::to_chars, which gives the shortest digits that
 * read back as the same double when no precision is passed. The double layouts differ mainly in
 * where they change to exponent form and in what they write for NaN and infinities.
 */
#include "base/numfmt.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace orvane::numfmt {
namespace {

// Shortest digits in scientific form, e.g. "1.2345e+06"; returns the decimal exponent.
int ShortestScientific(double v, std::string& out) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  out.assign(buf, res.ptr);
  auto e = out.find('e');
  int exp = 0;
  // from_chars takes a minus but no plus, so the plus is stepped over: "1.2345e+06" is read from
  // "06" and gives 6.
  std::from_chars(out.data() + e + 1 + (out[e + 1] == '+' ? 1 : 0), out.data() + out.size(), exp);
  return exp;
}

void AppendFixed(std::string& out, double v) {
  // Wide enough without an exponent: the largest double has 309 digits, and 5e-324 takes 326
  // characters.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, res.ptr);
}

}  // namespace

void AppendJSONFloat(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out.push_back('0');
    return;
  }
  double a = std::fabs(v);
  // Zero is kept out by hand, as it is below 1e-6 and would come out as "0e+00".
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string s;
    ShortestScientific(v, s);
    // Go trims a leading zero of a negative two-digit exponent: e-07 -> e-7.
    size_t n = s.size();
    // "1e-07" has 'e', '-', '0' from its fourth last character on and becomes "1e-7"; "1e-10" has
    // a '1' there and stays.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
    out += s;
    return;
  }
  AppendFixed(out, v);
}

std::string JSONFloat(double v) {
  std::string out;
  AppendJSONFloat(out, v);
  return out;
}

std::string Shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  std::string sci;
  int exp = ShortestScientific(v, sci);
  // 123456 has exponent 5 and stays plain; 1234567 has 6 and gives "1.234567e+06".
  if (exp < -4 || exp >= 6) return sci;  // to_chars already writes at least two exponent digits
  std::string out;
  AppendFixed(out, v);
  return out;
}

std::string Plain(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::string out;
  AppendFixed(out, v);
  return out;
}

std::string JavaDouble(double v) {
  if (std::isnan(v)) return "Double.NaN";
  if (std::isinf(v)) return v > 0 ? "Double.POSITIVE_INFINITY" : "Double.NEGATIVE_INFINITY";
  std::string out;
  AppendFixed(out, v);
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

std::string OneDecimal(double v) {
  char buf[400];
  // The same text as printf's %.1f, without its format parsing (the writer calls this per pen
  // and font).
  if (std::isfinite(v)) {
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
    if (res.ec == std::errc()) return std::string(buf, res.ptr);
  }
  int n = std::snprintf(buf, sizeof buf, "%.1f", v);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

std::string Int(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string Grouped(int64_t v) {
  const std::string digits = Int(v);
  const size_t sign = digits[0] == '-' ? 1 : 0;
  std::string out = digits.substr(0, sign);
  for (size_t i = sign; i < digits.size(); ++i) {
    // For "-123456" the comma falls at i = 4, where three digits are left; i > sign prevents
    // "-,123,456".
    if (i > sign && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

}  // namespace orvane::numfmt
