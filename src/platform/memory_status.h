#pragma once
// The process's own memory figures from /proc/self/status.
namespace vv::platform {

struct MemoryStatus {
  long rss_kib = -1;   // VmRSS: resident now
  long peak_kib = -1;  // VmHWM: the most resident so far
};
// -1 for a figure that cannot be read.
MemoryStatus read_memory_status();

}  // namespace vv::platform
