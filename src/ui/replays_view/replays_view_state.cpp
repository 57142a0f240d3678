/*
 * Folds the library into one summary in a single pass; an empty library gives zeros.
 */
#include "src/ui/replays_view/replays_view_state.h"

#include <limits>

namespace vv {
namespace {
uint64_t saturating_add(uint64_t a, uint64_t b) {
  // Compares before adding, since a wrapped sum would look like a small valid one.
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}
}  // namespace

LibrarySummary summarize_library(const std::vector<ReplayLibraryEntry>& library) {
  LibrarySummary s;
  s.count = library.size();
  for (const auto& e : library) {
    s.replay_bytes = saturating_add(s.replay_bytes, e.file_bytes);
    s.cache_bytes = saturating_add(s.cache_bytes, e.cache_bytes);
    if (e.cached) ++s.cached_count;
  }
  return s;
}

}  // namespace vv
