#pragma once
// Background replay jobs that read a demo's cache first and parse the demo only when needed.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/api/acquisition_helpers.h"
#include "src/core/result.h"
#include "src/records/match_detail_cache.h"
#include "src/replays/analytics/replay_timeline.h"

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

}  // namespace vv
