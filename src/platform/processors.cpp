#include "src/platform/processors.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace vv::platform {

unsigned allowed_processors() {
  // A mask larger than cpu_set_t for machines of more than CPU_SETSIZE processors.
  for (int cpus = CPU_SETSIZE; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const bool read = ::sched_getaffinity(0, bytes, set) == 0;
    const int err = errno;
    const int count = read ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (read) {
      if (count > 0) return static_cast<unsigned>(count);
      break;
    }
    if (err != EINVAL) break;  // EINVAL: the kernel's mask is larger than this one
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace vv::platform
