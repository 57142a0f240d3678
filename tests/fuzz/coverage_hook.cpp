// Coverage for g++ builds under libFuzzer. GCC's -fsanitize-coverage=trace-pc calls
// __sanitizer_cov_trace_pc at every basic block, which libFuzzer no longer implements (its own
// definition aborts and is made weak in the copy of the engine we link). This hook hashes the
// caller's address, pairs it with the previous block into an edge, and counts the edge in a map
// that libFuzzer reads as extra counters.
#include <cstddef>
#include <cstdint>

#define VV_NO_INSTRUMENT __attribute__((no_sanitize_coverage, no_sanitize("address", "undefined")))

namespace {

constexpr size_t kEdgeMapSize = size_t{1} << 16;

__attribute__((section("__libfuzzer_extra_counters"), used, aligned(64))) uint8_t edge_map[kEdgeMapSize];

thread_local uintptr_t previous_block = 0;

VV_NO_INSTRUMENT inline uintptr_t mix(uintptr_t pc) {
  pc ^= pc >> 17;
  pc *= 0x9E3779B97F4A7C15ull;
  return pc >> 40;
}

}  // namespace

extern "C" {

VV_NO_INSTRUMENT void __sanitizer_cov_trace_pc() {
  const uintptr_t block = mix(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
  uint8_t& counter = edge_map[(block ^ previous_block) & (kEdgeMapSize - 1)];
  // Saturate: a counter that wraps to zero would hide the edge.
  counter += counter != 255;
  previous_block = block >> 1;
}

// trace-cmp also emits float and double comparisons, which libFuzzer has no hooks for.
VV_NO_INSTRUMENT void __sanitizer_cov_trace_cmpf(float, float) {}
VV_NO_INSTRUMENT void __sanitizer_cov_trace_cmpd(double, double) {}

}  // extern "C"
