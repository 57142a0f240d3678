#include "bench/process_memory.h"

#include <fstream>
#include <string>
#include <string_view>

namespace vv::bench {
namespace {

long status_kib(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with(key)) return std::stol(line.substr(key.size()));
  return -1;
}

}  // namespace

long peak_rss_kib(bool reset) {
  if (reset) std::ofstream("/proc/self/clear_refs") << "5";
  return status_kib("VmHWM:");
}

long current_rss_kib() { return status_kib("VmRSS:"); }

}  // namespace vv::bench
