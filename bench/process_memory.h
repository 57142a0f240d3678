#pragma once
// The process's resident memory from /proc/self/status, for benchmarks that report it.
namespace vv::bench {

// Peak resident set size in KiB (VmHWM), after resetting the peak to the current size when
// `reset`; -1 when it cannot be read.
long peak_rss_kib(bool reset);
// Current resident set size in KiB (VmRSS); -1 when it cannot be read.
long current_rss_kib();

}  // namespace vv::bench
