#pragma once
// Counts heap allocations (calls and bytes) made while a scope is open on this thread.
#include <cstddef>
#include <cstdint>

namespace vv::testkit {

struct AllocationCount {
  uint64_t calls = 0;
  uint64_t bytes = 0;
  uint64_t largest = 0;  // the largest single allocation
};

class CountAllocations {
 public:
  CountAllocations();
  ~CountAllocations();
  CountAllocations(const CountAllocations&) = delete;
  CountAllocations& operator=(const CountAllocations&) = delete;
  AllocationCount so_far() const;

 private:
  AllocationCount start_;
  uint64_t outer_largest_ = 0;
};

}  // namespace vv::testkit
