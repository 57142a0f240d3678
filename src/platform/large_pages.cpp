#include "src/platform/large_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace vv::platform {

void advise_large_pages(void* data, size_t bytes) {
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data);
  if (data == nullptr || bytes < kLargePage || begin > UINTPTR_MAX - bytes) return;
  const uintptr_t from = (begin + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (begin + bytes) & ~(kLargePage - 1);
  if (from >= to) return;
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace vv::platform
