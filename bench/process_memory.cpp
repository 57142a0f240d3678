/*
 * Takes resident memory figures from the platform's status reader.
 */
#include "bench/process_memory.h"

#include <fstream>

#include "src/platform/memory_status.h"

namespace vv::bench {

long peak_rss_kib(bool reset) {
  // The temporary stream flushes at the semicolon, so the reset precedes the read.
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  return platform::read_memory_status().peak_kib;
}

long current_rss_kib() { return platform::read_memory_status().rss_kib; }

}  // namespace vv::bench
