/*
 * Rounds up twice: 10 items on 8 threads give a chunk of 2, and chunks of 2 then need only 5
 * workers.
 */
#include "src/core/work_split.h"

#include <algorithm>

namespace vv {

WorkSplit split_work(size_t items, unsigned processors, size_t max_threads) {
  if (items == 0) return {};
  WorkSplit split;
  split.threads = std::max<size_t>(std::min({size_t{processors == 0 ? 4u : processors}, max_threads, items}), 1);
  split.chunk = (items + split.threads - 1) / split.threads;
  split.workers = (items + split.chunk - 1) / split.chunk;
  return split;
}

}  // namespace vv
