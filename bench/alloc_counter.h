#pragma once
// Heap allocations made through operator new by the calling thread since it started. Linked
// into the bench binaries, which replace the global allocation functions with counting ones.
#include <cstdint>

namespace vv::bench {

uint64_t heap_allocations();

// Allocations made while it is alive.
class AllocationScope {
 public:
  AllocationScope() : start_(heap_allocations()) {}
  uint64_t count() const { return heap_allocations() - start_; }

 private:
  uint64_t start_;
};

}  // namespace vv::bench
