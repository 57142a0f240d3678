#pragma once
// Listing and clearing the replay cache folder (data_dir/replays/cache), and the check a
// listing makes of one cache file.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "src/core/result.h"
#include "src/replays/replay_cache/replay_cache.h"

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

// The header of a cache file whose every byte checks: after the header, the rest of the file is
// read through for its CRC-32 trailer (kReplayCacheChecksumMismatch when it differs), once per
// file version in the process (a file read again with the same identity is not read through
// again). For a listing, which must not show a row of a damaged file.
Result<ReplayCacheHeader> read_checked_replay_cache_header(const std::filesystem::path& cache_path,
                                                           uint64_t source_size, uint64_t source_mtime_s);

}  // namespace vv
