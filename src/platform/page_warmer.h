#pragma once
// Faults in the pages of big buffers on a helper thread, ahead of the thread that fills them.
// A page touched for the first time costs a fault and a clear, several microseconds each on
// some systems; a 30-minute timeline fills tens of MiB of reserved lists. The contents stay as
// they are: pages already in place are left alone, new ones read as zeros, as they would.
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace vv::platform {

struct PageRange {
  void* data = nullptr;
  size_t bytes = 0;
};

class PageWarmer {
 public:
  // For blocks reserved with `reserve_large_pages(list, count, false)`: makes each block's first
  // large page whole, then faults the blocks in, in pieces taken in turn from each. On a machine
  // with two cores or more this runs on a helper thread; otherwise (or when no thread starts)
  // only the first pages are made whole, here, and the rest faults when it is first written.
  // A block may be freed while the helper runs: faulting in freed memory changes nothing.
  explicit PageWarmer(std::vector<PageRange> ranges);
  ~PageWarmer();  // stops between pieces and joins
  PageWarmer(const PageWarmer&) = delete;
  PageWarmer& operator=(const PageWarmer&) = delete;

 private:
  void run();

  std::vector<PageRange> ranges_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

}  // namespace vv::platform
