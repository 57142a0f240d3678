#pragma once
// Background replay jobs that read a demo's cache first and parse the demo only when needed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "src/api/acquisition_helpers.h"
#include "src/core/result.h"
#include "src/records/match_detail_cache.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/parser/replay_parser.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

// The match detail the history shows, derived from a timeline (players in timeline order).
CachedMatchDetail match_detail_from_timeline(const ReplayTimeline& timeline, uint64_t match_id,
                                             const ItemCatalog& items);

// Makes sure the demo has a fresh cache (else parses and saves it), then derives and stores
// the match detail. Errors: the parser's text, or
// "Replay {}, did not contain complete player match info." with the demo path.
Result<CachedMatchDetail> build_replay_cache_task(const std::filesystem::path& dem_path,
                                                  const std::filesystem::path& data_dir, const ItemCatalog& items,
                                                  std::optional<uint64_t> local_steam_id, uint64_t fallback_match_id);

// The cache at `cache_path` when it is a regular file (not a link) that loads for this demo.
std::optional<ReplayTimeline> load_fresh_replay_cache(const std::filesystem::path& cache_path,
                                                      const std::filesystem::path& dem_path,
                                                      const ReplaySourceIdentity& identity);

// Marks the players whose steam_id equals a present, non-zero local id; clears the rest.
void mark_local_player(ReplayTimeline& timeline, std::optional<uint64_t> local_steam_id);

// Opens a demo for the window: its fresh cache, else a parse whose timeline is then cached.
// Progress: (0.25 "Loading cached replay timeline...", 1.0 "Replay loaded from cache.") on a
// cache hit; else 0.05 "Opening Deadlock .dem replay...", the parser's own reports, then
// 0.95 "Saving fast binary replay cache..." and 1.0 "Replay ready.". Errors: Empty with an empty
// file's text (empty_replay_file_text) before anything is read, else the parser's.
ReplayResult open_replay_task(const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                              std::optional<uint64_t> local_steam_id, const ReplayProgressSink& progress);

// The blocking job that runs build_replay_cache_task for the match detail tasks.
Result<CachedMatchDetail> cache_build_job(std::optional<uint64_t> local_steam_id, std::filesystem::path dem_path,
                                          std::filesystem::path data_dir, std::shared_ptr<const ItemCatalog> items,
                                          uint64_t match_id);

}  // namespace vv
