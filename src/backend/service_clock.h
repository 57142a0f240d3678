#pragma once
// Time as the backend service sees it: wall clock, monotonic clock and the loop's wait, so that
// tests can run the loop on a manual clock.
#include <chrono>
#include <cstdint>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/platform/clock.h"

namespace vv {

using Instant = std::chrono::steady_clock::time_point;

class ServiceClock {
 public:
  virtual ~ServiceClock() = default;
  virtual Instant now() const = 0;
  virtual uint64_t unix_seconds() const = 0;
  // Waits until `deadline`, or less when `wake` (if given) has a command or is closed.
  virtual void wait_until(Instant deadline, Receiver<BackendCommand>* wake) = 0;
};

class SystemServiceClock final : public ServiceClock {
 public:
  Instant now() const override { return platform::system_clock().monotonic(); }
  uint64_t unix_seconds() const override { return platform::system_clock().unix_seconds(); }
  void wait_until(Instant deadline, Receiver<BackendCommand>* wake) override;
};

// Time moves only when the service waits: each wait jumps straight to its deadline.
class ManualServiceClock final : public ServiceClock {
 public:
  Instant now() const override { return clock.monotonic(); }
  uint64_t unix_seconds() const override { return clock.unix_seconds(); }
  void wait_until(Instant deadline, Receiver<BackendCommand>* wake) override {
    if (deadline > clock.monotonic()) clock.advance(deadline - clock.monotonic());
  }
  platform::FakeClock clock;
};

// `from` + `d`, held at the clock's largest instant.
Instant saturating_after(Instant from, std::chrono::steady_clock::duration d);

// An interval timer whose first tick is due at `start`. Burst fires missed ticks back to back;
// Skip drops them and resumes on its own schedule.
class IntervalTimer {
 public:
  enum class Missed { Burst, Skip };
  IntervalTimer(std::chrono::steady_clock::duration period, Instant start, Missed missed)
      : period_(period), next_(start), missed_(missed) {}

  bool due(Instant now) const { return next_ <= now; }
  Instant next() const { return next_; }
  // Takes the due tick.
  void consume(Instant now) {
    next_ += period_;
    if (missed_ == Missed::Skip && next_ <= now) next_ += period_ * ((now - next_) / period_ + 1);
  }

 private:
  std::chrono::steady_clock::duration period_;
  Instant next_;
  Missed missed_;
};

}  // namespace vv
