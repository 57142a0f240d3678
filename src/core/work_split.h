#pragma once
// How a bake spreads `items` over scoped worker threads: threads = min(processors, or 4 when
// the system reports none; max_threads; items), at least 1; each worker takes `chunk` =
// ceil(items / threads) consecutive items, and workers are started while items remain, so
// `workers` may be fewer than `threads`. All zero for no items.
#include <cstddef>

namespace vv {

struct WorkSplit {
  size_t threads = 0;
  size_t chunk = 0;
  size_t workers = 0;
  bool operator==(const WorkSplit&) const = default;
};

// `processors`: the processors the caller may run on (0: unknown).
WorkSplit split_work(size_t items, unsigned processors, size_t max_threads);

}  // namespace vv
