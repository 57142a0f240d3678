/*
 * Turns a UTC time into the minute of the local day: the system clock's rules or a fixed fake
 * offset supply the shift, and both go through the same arithmetic.
 */
#include "src/platform/local_time.h"

#include <time.h>

#include <limits>

namespace vv::platform {

namespace {

uint16_t minute_of_day_at(uint64_t unix_seconds, int32_t offset_seconds) {
  constexpr int64_t kDay = 86400;
  const int64_t secs = static_cast<int64_t>(unix_seconds % static_cast<uint64_t>(kDay)) + offset_seconds;
  // The remainder of a negative number is negative in C++, so a day is added back: 3600 with
  // offset -7200 gives -3600, then 82800, minute 1380.
  const int64_t in_day = ((secs % kDay) + kDay) % kDay;
  return static_cast<uint16_t>(in_day / 60);
}

class SystemLocalTime final : public LocalTime {
 public:
  int32_t utc_offset_seconds(uint64_t unix_seconds) const override {
    if (unix_seconds > static_cast<uint64_t>(std::numeric_limits<time_t>::max())) return 0;
    const time_t t = static_cast<time_t>(unix_seconds);
    struct tm tm {};
    if (::localtime_r(&t, &tm) == nullptr) return 0;
    return static_cast<int32_t>(tm.tm_gmtoff);
  }
  uint16_t minute_of_day(uint64_t unix_seconds) const override {
    return minute_of_day_at(unix_seconds, utc_offset_seconds(unix_seconds));
  }
};

}  // namespace

const LocalTime& system_local_time() {
  static const SystemLocalTime local;
  return local;
}

uint16_t FakeLocalTime::minute_of_day(uint64_t unix_seconds) const { return minute_of_day_at(unix_seconds, offset_); }

}  // namespace vv::platform
