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
  }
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

CountAllocations::CountAllocations() : start_(t_count) { ++t_depth; }
CountAllocations::~CountAllocations() { --t_depth; }
AllocationCount CountAllocations::so_far() const {
  return {t_count.calls - start_.calls, t_count.bytes - start_.bytes};
}

}  // namespace vv::testkit
