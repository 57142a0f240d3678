/*
 * Replaces the program's global operator new and delete with malloc and free, and adds to
 * per-thread totals while a CountAllocations is open on that thread. A scope finds its own share
 * by subtracting the totals it copied on opening, so scopes can nest.
 */
#include "tests/support/alloc_counter/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local int t_depth = 0;
thread_local vv::testkit::AllocationCount t_count;
}  // namespace

void* operator new(std::size_t n) {
  if (t_depth > 0) {
    ++t_count.calls;
    t_count.bytes += n;
    if (n > t_count.largest) t_count.largest = n;
  }
  // malloc(0) may return null, which would look like a failure, so an empty request asks for one
  // byte.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return operator new(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return operator new(n, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vv::testkit {

CountAllocations::CountAllocations() : start_(t_count), outer_largest_(t_count.largest) {
  ++t_depth;
  // A maximum cannot be subtracted like the sums, so it restarts at zero for this scope; the
  // destructor puts back the outer value if that was larger.
  t_count.largest = 0;
}
CountAllocations::~CountAllocations() {
  --t_depth;
  if (outer_largest_ > t_count.largest) t_count.largest = outer_largest_;
}
AllocationCount CountAllocations::so_far() const {
  return {t_count.calls - start_.calls, t_count.bytes - start_.bytes, t_count.largest};
}

}  // namespace vv::testkit
