#pragma once
// The replays screen's state: the library of replay files and their caches.
#include <cstdint>
#include <vector>

namespace vv {

struct ReplayLibraryPlayer {
  uint32_t hero_id = 0;
};

// One replay file of the library with the bytes of its caches.
struct ReplayLibraryEntry {
  uint64_t file_bytes = 0;
  uint64_t cache_bytes = 0;
  uint8_t cached = 0;
  std::vector<ReplayLibraryPlayer> players;
};

struct ReplaysViewState {
  std::vector<ReplayLibraryEntry> replay_library;
  bool replay_library_scanned = false;
  uint64_t extra_cache_count = 0;
  uint64_t extra_cache_bytes = 0;
};

// Count and sums over the replay library for the storage page; the sums saturate.
struct LibrarySummary {
  uint64_t count = 0;
  uint64_t replay_bytes = 0;
  uint64_t cached_count = 0;
  uint64_t cache_bytes = 0;
  bool operator==(const LibrarySummary&) const = default;
};
LibrarySummary summarize_library(const std::vector<ReplayLibraryEntry>& library);

}  // namespace vv
