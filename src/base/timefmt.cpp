#include "base/timefmt.h"

#include <fmt/format.h>

#include <ctime>

namespace orvane::timefmt {

namespace {

std::string Format(TimePoint t, bool utc, bool nano) {
  using namespace std::chrono;
  const auto secs = floor<seconds>(t);
  const auto frac = duration_cast<nanoseconds>(t - secs).count();
  const std::time_t tt = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm tm{};
  if (utc) {
    gmtime_r(&tt, &tm);
  } else {
    localtime_r(&tt, &tm);
  }
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nano && frac != 0) {
    std::string digits = fmt::format("{:09d}", frac);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    out += '.';
    out += digits;
  }
  const long offset = utc ? 0 : tm.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    out += fmt::format("{}{:02d}:{:02d}", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
  }
  return out;
}

}  // namespace

std::string FormatRFC3339(TimePoint t) { return Format(t, false, false); }
std::string FormatRFC3339UTC(TimePoint t) { return Format(t, true, false); }
std::string FormatRFC3339Nano(TimePoint t) { return Format(t, false, true); }
std::string FormatRFC3339NanoUTC(TimePoint t) { return Format(t, true, true); }

}  // namespace orvane::timefmt
