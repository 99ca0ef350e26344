#include "base/timefmt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace orvane::timefmt {
namespace {

using namespace std::chrono;

// Sets the local time zone for one test and restores the previous one.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (old_) {
      ::setenv("TZ", old_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// 2006-01-02T15:04:05Z
const TimePoint kRef = system_clock::time_point(seconds(1136214245));

TEST(TimefmtTest, LocalOffsets) {
  const std::pair<const char*, const char*> cases[] = {
      {"UTC0", "2006-01-02T15:04:05Z"},
      {"IST-5:30", "2006-01-02T20:34:05+05:30"},
      {"BRT3", "2006-01-02T12:04:05-03:00"},
      {"NPT-5:45", "2006-01-02T20:49:05+05:45"},
  };
  for (const auto& [zone, want] : cases) {
    ZoneGuard guard(zone);
    EXPECT_EQ(FormatRFC3339(kRef), want) << zone;
    EXPECT_EQ(FormatRFC3339UTC(kRef), "2006-01-02T15:04:05Z") << zone;
  }
}

TEST(TimefmtTest, Fractions) {
  ZoneGuard guard("IST-5:30");
  EXPECT_EQ(FormatRFC3339UTC(kRef + milliseconds(999)), "2006-01-02T15:04:05Z");  // truncated
  EXPECT_EQ(FormatRFC3339NanoUTC(kRef), "2006-01-02T15:04:05Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(kRef + nanoseconds(123456789)), "2006-01-02T15:04:05.123456789Z");
  EXPECT_EQ(FormatRFC3339NanoUTC(kRef + milliseconds(120)), "2006-01-02T15:04:05.12Z");
  EXPECT_EQ(FormatRFC3339Nano(kRef + microseconds(5)), "2006-01-02T20:34:05.000005+05:30");
  EXPECT_EQ(FormatRFC3339NanoUTC(system_clock::time_point(milliseconds(-500))),
            "1969-12-31T23:59:59.5Z");
}

}  // namespace
}  // namespace orvane::timefmt
