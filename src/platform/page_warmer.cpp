/*
 * Walks a list of memory blocks and has the kernel fault them in, normally on a worker that shares
 * only the stop flag with its owner. The ranges are settled before the worker starts and then only
 * read, so they need no lock.
 */
#include "src/platform/page_warmer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <utility>

#include "src/platform/large_pages.h"
#include "src/platform/processors.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14
#endif

namespace vv::platform {

namespace {

constexpr size_t kWarmPiece = size_t{2} << 20;
constexpr uintptr_t kWarmPage = 4096;

// Faults in [begin, end) writable without writing it; false when the system cannot.
bool populate(uintptr_t begin, uintptr_t end) {
  // madvise takes only a page-aligned start, so a start inside a page moves down to that page's
  // first byte.
  begin &= ~(kWarmPage - 1);
  if (begin >= end) return true;
  // Only EINVAL ends the warming; another error, such as ENOMEM for an unmapped range, concerns
  // this piece alone.
  return ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
}

}  // namespace

PageWarmer::PageWarmer(std::vector<PageRange> ranges) : ranges_(std::move(ranges)) {
  std::erase_if(ranges_, [](const PageRange& r) { return r.data == nullptr || r.bytes == 0; });
  if (ranges_.empty()) return;
  if (allowed_processors() >= 2) {
    try {
      worker_ = std::thread([this] { run(); });
      return;
    } catch (const std::system_error&) {
    }
  }
  for (const PageRange& r : ranges_) whole_first_large_page(r.data, r.bytes);
}

PageWarmer::~PageWarmer() {
  stop_.store(true, std::memory_order_relaxed);
  if (worker_.joinable()) worker_.join();
}

void PageWarmer::run() {
  for (const PageRange& r : ranges_) {
    if (stop_.load(std::memory_order_relaxed)) return;
    whole_first_large_page(r.data, r.bytes);
  }
  // One piece of each block in turn, from their starts: every list is ahead of its writer soon.
  for (size_t offset = 0;; offset += kWarmPiece) {
    bool any = false;
    for (const PageRange& r : ranges_) {
      // A 5 MiB block gives pieces of 2, 2 and 1 MiB, then drops out while longer ones go on.
      if (offset >= r.bytes) continue;
      if (stop_.load(std::memory_order_relaxed)) return;
      any = true;
      const auto begin = reinterpret_cast<uintptr_t>(r.data) + offset;
      if (!populate(begin, begin + std::min(kWarmPiece, r.bytes - offset))) return;
    }
    if (!any) return;
  }
}

}  // namespace vv::platform
