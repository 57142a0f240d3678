#include "src/platform/large_pages.h"

#include <sys/mman.h>

#ifndef MADV_COLLAPSE
#include <linux/mman.h>
#endif

#include <cstdint>
#include <limits>
#include <string>

#include "src/core/atomic_file.h"

namespace vv::platform {

namespace {

constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
constexpr uintptr_t kSmallPage = 4096;
// What glibc's heap adds to a block it maps on its own: its chunk header before the block and
// the size word rounding after it. A block of a whole number of large pages less this is
// mapped as exactly that many large pages.
constexpr size_t kHeapOverhead = 32;
constexpr size_t kHeapHeader = 16;

// Whether the system hands out large pages at all: a collapse would make one even where the
// administrator turned them off.
bool large_pages_on() {
  static const bool on = [] {
    const auto text = read_file_bytes("/sys/kernel/mm/transparent_hugepage/enabled", 4096);
    return text && text->find("[never]") == std::string::npos;
  }();
  return on;
}

}  // namespace

void advise_large_pages(void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || bytes < kLargePage - kHeapOverhead || bytes > UINTPTR_MAX - 2 * kLargePage ||
      begin > UINTPTR_MAX - 2 * kLargePage - bytes)
    return;
  // A block the heap mapped on its own spans whole 4 KiB pages from its header to past its
  // size word: when those meet large-page boundaries, the pages at both ends are its own.
  const uintptr_t below = begin & ~(kLargePage - 1);
  const uintptr_t from = begin - below <= kHeapHeader ? below : below + kLargePage;
  const uintptr_t end = begin + bytes;
  const uintptr_t mapped_end = (end + (kHeapOverhead - kHeapHeader) + kSmallPage - 1) & ~(kSmallPage - 1);
  const uintptr_t to = (mapped_end & (kLargePage - 1)) == 0 ? mapped_end : end & ~(kLargePage - 1);
  if (from >= to) return;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#ifdef MADV_COLLAPSE
  // The heap wrote the header into the first page before the hint, which keeps a page fault
  // from taking that page whole: it is made whole now, before the block is filled (unless the
  // system has large pages off).
  if (from == below && large_pages_on()) ::madvise(reinterpret_cast<void*>(from), kLargePage, MADV_COLLAPSE);
#endif
}

size_t large_page_count(size_t count, size_t size) {
  if (size == 0 || count > std::numeric_limits<size_t>::max() / size) return count;
  const size_t bytes = count * size;
  if (bytes < kLargePage - kHeapOverhead || bytes > std::numeric_limits<size_t>::max() - 2 * kLargePage) return count;
  const size_t pages = (bytes + kHeapOverhead + kLargePage - 1) / kLargePage;
  return (pages * kLargePage - kHeapOverhead) / size;
}

}  // namespace vv::platform
