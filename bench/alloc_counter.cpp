// Counting replacements of the global allocation functions, one count per thread: the benches
// count what the thread they measure allocates, apart from helpers working beside it.
#include "bench/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so an allocation made before main, or early in a thread's start, finds it
// ready. Frees leave it alone: it counts calls, not live blocks.
thread_local uint64_t t_allocations = 0;

void* allocate(std::size_t n) {
  ++t_allocations;
  // malloc(0) may return null, which the throwing forms would take for a failure; asking for one
  // byte gives a zero-size new a real pointer.
  return std::malloc(n ? n : 1);
}

void* allocate_aligned(std::size_t n, std::align_val_t a) {
  ++t_allocations;
  // posix_memalign refuses an alignment smaller than a pointer, so on a 64-bit system a request
  // for 4 is raised to 8.
  const std::size_t align = static_cast<std::size_t>(a) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(a);
  void* p = nullptr;
  // Failure comes back as the return value and p may then be unspecified, so null is returned
  // outright.
  if (posix_memalign(&p, align, n ? n : 1) != 0) return nullptr;
  return p;
}

}  // namespace

namespace vv::bench {
uint64_t heap_allocations() { return t_allocations; }
}  // namespace vv::bench

void* operator new(std::size_t n) {
  // The helpers report failure as null: the throwing forms turn it into bad_alloc, the nothrow
  // forms hand it on.
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = allocate_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = allocate_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate_aligned(n, a);
}

// free releases memory from both malloc and posix_memalign, so the forms of delete share one body
// and ignore size and alignment.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
