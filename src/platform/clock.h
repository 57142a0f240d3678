#pragma once
// Wall-clock and monotonic time behind an interface, with a fake for tests.
#include <chrono>
#include <cstdint>

namespace vv::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Whole Unix seconds from the system clock; 0 before 1970.
  virtual uint64_t unix_seconds() const = 0;
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

const Clock& system_clock();

class FakeClock : public Clock {
 public:
  uint64_t unix_seconds() const override { return unix_; }
  std::chrono::steady_clock::time_point monotonic() const override { return mono_; }
  void set_unix_seconds(uint64_t s) { unix_ = s; }
  void advance(std::chrono::steady_clock::duration d) {
    mono_ += d;
    unix_ += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }

 private:
  uint64_t unix_ = 1'700'000'000;
  std::chrono::steady_clock::time_point mono_{};
};

}  // namespace vv::platform
