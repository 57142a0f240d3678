#include "src/platform/large_pages.h"

#include <sys/mman.h>

#ifndef MADV_COLLAPSE
#include <linux/mman.h>
#endif

#include <cstdint>
#include <limits>
#include <optional>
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

// The whole large pages of a block at `data`, as advise_large_pages takes them; none when the
// range is too small or too near the end of the address space.
struct LargeRange {
  uintptr_t below = 0, from = 0, to = 0;
};
std::optional<LargeRange> large_range(const void* data, size_t bytes) {
  const auto begin = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || bytes < kLargePage - kHeapOverhead || bytes > UINTPTR_MAX - 2 * kLargePage ||
      begin > UINTPTR_MAX - 2 * kLargePage - bytes)
    return std::nullopt;
  // A block the heap mapped on its own spans whole 4 KiB pages from its header to past its
  // size word: when those meet large-page boundaries, the pages at both ends are its own.
  LargeRange r;
  r.below = begin & ~(kLargePage - 1);
  r.from = begin - r.below <= kHeapHeader ? r.below : r.below + kLargePage;
  const uintptr_t end = begin + bytes;
  const uintptr_t mapped_end = (end + (kHeapOverhead - kHeapHeader) + kSmallPage - 1) & ~(kSmallPage - 1);
  r.to = (mapped_end & (kLargePage - 1)) == 0 ? mapped_end : end & ~(kLargePage - 1);
  if (r.from >= r.to) return std::nullopt;
  return r;
}

}  // namespace

bool large_pages_on() {
  static const bool on = [] {
    const auto text = read_file_bytes("/sys/kernel/mm/transparent_hugepage/enabled", 4096);
    return text && text->find("[never]") == std::string::npos;
  }();
  return on;
}

void hint_large_pages(void* data, size_t bytes) {
  if (const auto r = large_range(data, bytes))
    ::madvise(reinterpret_cast<void*>(r->from), r->to - r->from, MADV_HUGEPAGE);
}

void whole_first_large_page(void* data, size_t bytes) {
#ifdef MADV_COLLAPSE
  // The heap wrote the header into the first page before the hint, which keeps a page fault
  // from taking that page whole: it is made whole now (unless the system has large pages off).
  const auto r = large_range(data, bytes);
  if (r && r->from == r->below && large_pages_on()) ::madvise(reinterpret_cast<void*>(r->from), kLargePage, MADV_COLLAPSE);
#else
  (void)data, (void)bytes;
#endif
}

void advise_large_pages(void* data, size_t bytes) {
  hint_large_pages(data, bytes);
  whole_first_large_page(data, bytes);  // before the block is filled
}

size_t large_page_count(size_t count, size_t size) {
  if (size == 0 || count > std::numeric_limits<size_t>::max() / size) return count;
  const size_t bytes = count * size;
  if (bytes < kLargePage - kHeapOverhead || bytes > std::numeric_limits<size_t>::max() - 2 * kLargePage) return count;
  const size_t pages = (bytes + kHeapOverhead + kLargePage - 1) / kLargePage;
  return (pages * kLargePage - kHeapOverhead) / size;
}

}  // namespace vv::platform
