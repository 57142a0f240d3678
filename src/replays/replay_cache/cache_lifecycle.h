#pragma once
// Listing and clearing the replay cache folder (data_dir/replays/cache).
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vv {

struct StaleCacheList {
  uint64_t count = 0;
  uint64_t total_bytes = 0;
  std::vector<std::filesystem::path> paths;
};

struct ClearedReplayCache {
  uint64_t removed_count = 0;
  uint64_t removed_bytes = 0;
};

// Regular files named "{stem}_v{1..8}.vtr": caches of earlier file versions.
StaleCacheList list_outdated_replay_caches(const std::filesystem::path& data_dir);
// Deletes every regular file of the folder whose extension is "vtr" in any case, and the
// temporaries of cache writes whose process is gone (counted with them).
ClearedReplayCache clear_replay_cache(const std::filesystem::path& data_dir);

}  // namespace vv
