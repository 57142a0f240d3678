#include "src/backend/service_clock.h"

#include <thread>

namespace vv {

void SystemServiceClock::wait_until(Instant deadline, Receiver<BackendCommand>* wake) {
  if (wake)
    (void)wake->wait_until(deadline);
  else
    std::this_thread::sleep_until(deadline);
}

}  // namespace vv
