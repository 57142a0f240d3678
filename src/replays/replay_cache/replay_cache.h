#pragma once
// The replay cache file: a ReplayTimeline saved beside the demo's data and read back while the
// demo is unchanged (same size and modification time).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/core/result.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/replay_cache/cache_sections.h"

namespace vv {

inline constexpr char REPLAY_CACHE_MAGIC[] = "VTRP0019";
inline constexpr uint32_t REPLAY_CACHE_FILE_VERSION = 10;
// A cache whose last four bytes are not the CRC-32 of the bytes before them.
inline constexpr char kReplayCacheChecksumMismatch[] = "Replay cache checksum mismatch";

// The demo file a cache belongs to: size in bytes and modification time in Unix seconds;
// (0, 0) when the demo's metadata cannot be read.
struct ReplaySourceIdentity {
  uint64_t size = 0;
  uint64_t mtime_s = 0;
  bool operator==(const ReplaySourceIdentity&) const = default;
};
ReplaySourceIdentity replay_source_identity(const std::filesystem::path& dem_path);

// The demo's cache stem: its file name up to the last '.', every character other than ASCII
// letters, digits, '-' and '_' replaced by one '_'; "replay" when there is nothing to take.
std::string replay_file_stem(const std::filesystem::path& path);
// data_dir/replays/cache/{stem}_v10.vtr
std::filesystem::path replay_cache_path(const std::filesystem::path& data_dir, const std::filesystem::path& dem_path);

// Appends the whole file to `sink`: the body, then the CRC-32 of the body.
void encode_replay_cache(BufferedSink& sink, const ReplayTimeline& timeline, uint64_t source_size,
                         uint64_t source_mtime_s);
std::vector<std::byte> encode_replay_cache_bytes(const ReplayTimeline& timeline, uint64_t source_size,
                                                 uint64_t source_mtime_s);

// Errors: "Failed creating cache dir: {}", "Failed creating cache tmp: {}", the system's text
// for a failed write, "Failed renaming replay cache: {}".
Status save_replay_cache(const std::filesystem::path& cache_path, const ReplayTimeline& timeline,
                         uint64_t source_size, uint64_t source_mtime_s);

struct ReplayCacheHeader {
  std::optional<uint64_t> match_id;
  std::string map_name;
  std::optional<TimelineBox> minimap_box;
  std::vector<ReplayPlayer> players;
  float match_duration_s = 0.0f;
  float game_start_time_s = 0.0f;
  float snapshot_interval_s = 0.0f;
};

// Reads the header and the players, leaving the cursor after them. A source_size of 0 skips
// the freshness check.
Result<ReplayCacheHeader> read_replay_cache_header(CacheReadCursor& cur, uint64_t source_size,
                                                   uint64_t source_mtime_s);

// The whole timeline from a cursor; replay_stem and replay_path are left empty. After the
// body's own errors, kReplayCacheChecksumMismatch when the trailer is missing, wrong or not last.
Result<ReplayTimeline> read_replay_cache(CacheReadCursor& cur, uint64_t source_size, uint64_t source_mtime_s);

// Loads the cache file; the timeline's replay_stem and replay_path come from `dem_path`.
Result<ReplayTimeline> load_replay_cache(const std::filesystem::path& cache_path, const std::filesystem::path& dem_path,
                                         uint64_t source_size, uint64_t source_mtime_s);

}  // namespace vv
