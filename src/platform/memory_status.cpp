/*
 * Scans the status text line by line and keeps the two figures whose keys match.
 */
#include "src/platform/memory_status.h"

#include <fstream>
#include <string>
#include <string_view>

namespace vv::platform {

MemoryStatus read_memory_status() {
  MemoryStatus m;
  std::ifstream status("/proc/self/status");
  std::string line;
  auto value = [&](std::string_view key, long& out) {
    if (!line.starts_with(key)) return;
    try {
      // stol skips the blanks after the key and stops before the unit.
      out = std::stol(line.substr(key.size()));
    } catch (...) {
      out = -1;
    }
  };
  while (std::getline(status, line)) {
    value("VmRSS:", m.rss_kib);
    value("VmHWM:", m.peak_kib);
  }
  return m;
}

}  // namespace vv::platform
