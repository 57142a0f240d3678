/*
 * Waits on the real clock, cut short by a command when a receiver is given, and adds durations to
 * instants.
 */
#include "src/backend/service_clock.h"

#include <thread>

namespace vv {

void SystemServiceClock::wait_until(Instant deadline, Receiver<BackendCommand>* wake) {
  if (wake)
    (void)wake->wait_until(deadline);
  else
    std::this_thread::sleep_until(deadline);
}

Instant saturating_after(Instant from, std::chrono::steady_clock::duration d) {
  // Compares against max() - d because from + d could itself overflow.
  if (d.count() > 0 && from > Instant::max() - d) return Instant::max();
  return from + d;
}

}  // namespace vv
