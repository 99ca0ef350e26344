/*
 * Turns SQLite cell values into dates with times. Numbers and text are first brought to
 * milliseconds since 1970, which are then checked against SQLite's range and split into calendar
 * fields. Text is tried as a date with an optional time, then as a time alone, then as a number.
 * ReadDate gives nothing for a value it cannot read, while DateCell converts only cells whose
 * declared column type maps to a date and hands back the rest unchanged.
 */
#include "provider/sqlite/dates.h"

#include <chrono>
#include <cmath>

#include "base/strings.h"
#include "sqldialect/dialect.h"

namespace orvane::provider::sqlite {

using platform::sqldb::DateTime;
using platform::sqldb::Value;
namespace chr = std::chrono;

namespace {

// SQLite's range: Julian day 0 (4714 BC) to the end of 9999, in milliseconds since 1970.
constexpr int64_t kMinMillis = -210866760000000;
constexpr int64_t kMaxMillis = 253402300799999;
// Julian day numbers and Unix seconds as the 'auto' modifier tells them apart.
constexpr double kMaxJulianDay = 5373484.5;
constexpr double kMinUnixSeconds = -210866760000.0;
constexpr double kMaxUnixSeconds = 253402300799.0;
constexpr int64_t kDayMillis = 86400000;

// None for a day the month does not have (February 30): SQLite itself counts it as March 2 in
// julianday() and prints it unchanged in datetime(); it is no date.
std::optional<int64_t> DayMillis(int year, int month, int day) {
  chr::year_month_day ymd{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                          chr::day{static_cast<unsigned>(day)}};
  if (!ymd.ok()) return std::nullopt;
  return chr::sys_days{ymd}.time_since_epoch().count() * kDayMillis;
}

std::optional<DateTime> FromMillis(int64_t ms) {
  if (ms < kMinMillis || ms > kMaxMillis) return std::nullopt;
  // Rounds towards the earlier day, so that rest is never negative. For ms = -1, days is -1 and
  // rest is 86399999, which gives 1969-12-31 23:59:59.999.
  int64_t days = ms >= 0 ? ms / kDayMillis : -((-ms + kDayMillis - 1) / kDayMillis);
  int64_t rest = ms - days * kDayMillis;
  chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  DateTime t;
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.nanosecond = static_cast<int>(rest % 1000) * 1000000;
  return t;
}

std::optional<DateTime> FromNumber(double r) {
  if (!std::isfinite(r)) return std::nullopt;
  double ms;
  // The order decides between overlapping ranges: 86400 is read as a Julian day, not as one day of
  // Unix seconds. 2440587.5 gives 0 ms, the start of 1970; 1700000000 is read as seconds, and
  // 1700000000000 is past the seconds range and taken as milliseconds.
  if (r >= 0 && r < kMaxJulianDay) {
    ms = (r - 2440587.5) * kDayMillis;
  } else if (r >= kMinUnixSeconds && r <= kMaxUnixSeconds) {
    ms = r * 1000.0;
  } else {
    ms = r;
  }
  // Keeps huge values away from llround, whose result is unspecified when it does not fit. The
  // slack of 1 leaves the exact limit to FromMillis after rounding.
  if (ms < kMinMillis - 1.0 || ms > kMaxMillis + 1.0) return std::nullopt;
  return FromMillis(std::llround(ms));
}

// A reading position in the text. Take and Digits move it only when they succeed, so a failed
// attempt uses nothing up.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool At(char c) const { return pos < text.size() && text[pos] == c; }
  bool Space() const {
    return pos < text.size() && std::string_view(" \t\n\v\f\r").find(text[pos]) != std::string_view::npos;
  }
  bool Take(char c) {
    if (!At(c)) return false;
    ++pos;
    return true;
  }
  bool Done() const { return pos == text.size(); }
  void SkipSpaces() {
    while (Space()) ++pos;
  }
  // Exactly n digits within [lo, hi], or -1.
  int Digits(size_t n, int lo, int hi) {
    if (pos + n > text.size()) return -1;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text[pos + i];
      if (c < '0' || c > '9') return -1;
      v = v * 10 + (c - '0');
    }
    if (v < lo || v > hi) return -1;
    pos += n;
    return v;
  }
};

// HH:MM[:SS[.fraction]] and an optional zone (Z or +-HH:MM), then blanks only: the milliseconds
// into the day, zone taken off.
std::optional<int64_t> TimeOfDay(Cursor& c) {
  // Hour 24 is accepted and simply counts on: 24:00 is 86400000 ms, which becomes midnight of the
  // next day once added to a date.
  int hour = c.Digits(2, 0, 24);
  if (hour < 0 || !c.Take(':')) return std::nullopt;
  int minute = c.Digits(2, 0, 59);
  if (minute < 0) return std::nullopt;
  int64_t ms = (hour * 60 + minute) * 60000LL;
  if (c.Take(':')) {
    int second = c.Digits(2, 0, 59);
    if (second < 0) return std::nullopt;
    double fraction = 0;
    // The point is taken only if a digit follows. Otherwise it stays in place and the final Done
    // check rejects the text.
    if (c.At('.') && c.pos + 1 < c.text.size() && c.text[c.pos + 1] >= '0' &&
        c.text[c.pos + 1] <= '9') {
      ++c.pos;
      double scale = 1;
      while (c.pos < c.text.size() && c.text[c.pos] >= '0' && c.text[c.pos] <= '9') {
        fraction = fraction * 10 + (c.text[c.pos++] - '0');
        scale *= 10;
      }
      // The cap keeps rounding from reaching the next second: 59.9996 gives 59999 ms, not 60000.
      fraction = std::min(fraction / scale, 0.999);
    }
    ms += std::llround((second + fraction) * 1000.0);
  }
  c.SkipSpaces();
  if (c.At('Z') || c.At('z')) {
    ++c.pos;
  } else if (c.At('+') || c.At('-')) {
    int sign = c.At('-') ? -1 : 1;
    ++c.pos;
    int zh = c.Digits(2, 0, 14);
    if (zh < 0 || !c.Take(':')) return std::nullopt;
    int zm = c.Digits(2, 0, 59);
    if (zm < 0) return std::nullopt;
    // An offset east of Greenwich is subtracted: 12:00+02:00 becomes 10:00. The result may be
    // negative, as 01:00+02:00 gives -3600000, and then falls on the day before.
    ms -= sign * (zh * 60 + zm) * 60000LL;
  }
  c.SkipSpaces();
  if (!c.Done()) return std::nullopt;
  return ms;
}

struct TextDate {
  DateTime at;
  bool timeOnly = false;
};

std::optional<TextDate> FromText(std::string_view text) {
  Cursor c{text};
  int year = c.Digits(4, 0, 9999);
  // Four digits and a hyphen commit to the date form; an error after that ends the reading without
  // trying the others. "2024" alone goes on and ends as a Julian day number.
  if (year >= 0 && c.Take('-')) {
    int month = c.Digits(2, 1, 12);
    if (month < 0 || !c.Take('-')) return std::nullopt;
    int day = c.Digits(2, 1, 31);
    if (day < 0) return std::nullopt;
    auto day0 = DayMillis(year, month, day);
    if (!day0) return std::nullopt;
    int64_t ms = *day0;
    while (c.Space() || c.At('T')) ++c.pos;
    if (!c.Done()) {
      auto time = TimeOfDay(c);
      if (!time) return std::nullopt;
      ms += *time;
    }
    auto at = FromMillis(ms);
    if (!at) return std::nullopt;
    return TextDate{*at, false};
  }
  // Starts again from the beginning, because the year attempt may already have moved past four
  // digits.
  c = Cursor{text};
  if (auto time = TimeOfDay(c)) {
    // SQLite places a bare time on 2000-01-01, and the same day is used here.
    auto at = FromMillis(*DayMillis(2000, 1, 1) + *time);
    if (!at) return std::nullopt;
    return TextDate{*at, true};
  }
  // A number written as text, as SQLite reads one; hexadecimal and words are no dates.
  std::string t = strings::TrimSpace(text);
  if (t.empty() || t.find_first_not_of("0123456789.+-eE") != std::string::npos) {
    return std::nullopt;
  }
  auto number = strings::ParseFloat(t);
  if (!number) return std::nullopt;
  auto at = FromNumber(*number);
  if (!at) return std::nullopt;
  return TextDate{*at, false};
}

}  // namespace

std::optional<DateTime> ReadDate(const Value& value) {
  if (auto* i = std::get_if<int64_t>(&value)) return FromNumber(static_cast<double>(*i));
  if (auto* d = std::get_if<double>(&value)) return FromNumber(*d);
  if (auto* s = std::get_if<std::string>(&value)) {
    if (auto t = FromText(*s)) return t->at;
  }
  if (auto* t = std::get_if<DateTime>(&value)) return *t;
  return std::nullopt;
}

Value DateCell(const platform::sqldb::ColumnType& column, Value value) {
  const std::string& declared = column.databaseTypeName;
  if (declared.empty() ||
      sqldialect::ForProvider("sqlite").MapJavaClass(declared, declared) != "java.util.Date") {
    return value;
  }
  if (auto* s = std::get_if<std::string>(&value)) {
    auto t = FromText(*s);
    // A bare time stays as text, so the cell does not show a day that the data never held.
    if (!t || t->timeOnly) return value;
    return t->at;
  }
  // Text was dealt with above, so this reads numbers; NULL and other values without a date reading
  // fall through unchanged.
  if (auto t = ReadDate(value)) return *t;
  return value;
}

}  // namespace orvane::provider::sqlite
