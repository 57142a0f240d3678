#pragma once
// The local time of day, behind an interface with a fake.
#include <cstdint>

namespace vv::platform {

class LocalTime {
 public:
  virtual ~LocalTime() = default;
  // Offset of local time from UTC in seconds at `unix_seconds`.
  virtual int32_t utc_offset_seconds(uint64_t unix_seconds) const = 0;
  // Minute of the local day (0..1439) at `unix_seconds`.
  virtual uint16_t minute_of_day(uint64_t unix_seconds) const = 0;
};

const LocalTime& system_local_time();

class FakeLocalTime : public LocalTime {
 public:
  explicit FakeLocalTime(int32_t offset_seconds = 0) : offset_(offset_seconds) {}
  int32_t utc_offset_seconds(uint64_t) const override { return offset_; }
  uint16_t minute_of_day(uint64_t unix_seconds) const override;
  void set_offset(int32_t s) { offset_ = s; }

 private:
  int32_t offset_;
};

}  // namespace vv::platform
