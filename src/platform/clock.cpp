/*
 * Backs Clock with the standard system and steady clocks through one stateless object shared by
 * all callers.
 */
#include "src/platform/clock.h"

namespace vv::platform {

namespace {

class SystemClock final : public Clock {
 public:
  uint64_t unix_seconds() const override {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A negative count cast to unsigned would become a huge time.
    return s < 0 ? 0 : static_cast<uint64_t>(s);
  }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace vv::platform
