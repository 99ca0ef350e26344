// Time stamps in RFC 3339 form, as Go's time.RFC3339 and time.RFC3339Nano layouts write them.
#pragma once

#include <chrono>
#include <string>

namespace orvane::timefmt {

using TimePoint = std::chrono::system_clock::time_point;

// "2006-01-02T15:04:05+07:00" in local time; a zero offset is written "Z". Seconds are truncated.
std::string FormatRFC3339(TimePoint t);
// "2006-01-02T15:04:05Z".
std::string FormatRFC3339UTC(TimePoint t);
// As above with the fraction of the second, trailing zeros (and a bare point) dropped.
std::string FormatRFC3339Nano(TimePoint t);
std::string FormatRFC3339NanoUTC(TimePoint t);

}  // namespace orvane::timefmt
