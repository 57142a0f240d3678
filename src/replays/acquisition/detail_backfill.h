#pragma once
// Match details for the history tasks without asking the community API for them: the detail
// cache, demos already on disk, and metadata bodies that the game left in Steam's HTTP cache
// (recent matches the caller did not list included). A decoded match of the user also folds
// the local rows that recorded it under another id into its own row.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/history/history_tasks.h"
#include "src/replays/acquisition/cached_metadata.h"
#include "src/replays/acquisition/post_download.h"

namespace vv {

// Lowest id harvested from Steam's cache for an empty list.
inline constexpr uint64_t kHarvestFloorMatchId = 140'000'000;
// How far below the smallest listed id the harvest reaches.
inline constexpr uint64_t kHarvestReach = 2'000'000;

struct DetailBackfillInput {
  std::vector<uint64_t> match_ids;
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> console_log_path;
  std::optional<std::filesystem::path> steam_root;
  std::filesystem::path local_matches_path;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<ApiContext> api;
  uint32_t account_id = 0;  // 0: none; the local rows are then left alone
};

// Replaceable by tests. Defaults: cache_build_job and ingest_scan_job on the API context's
// pool with its replay domain, and the system clock in Unix seconds.
struct DetailBackfillSteps {
  ReplayBuildJob build;
  std::function<asio::awaitable<Result<MetadataBodies>>(IngestScanInput)> ingest_scan;
  std::function<uint64_t()> now;
};

// 140,000,000 for no ids, else the smallest minus 2,000,000 (at least 0).
uint64_t lowest_harvest_match_id(std::span<const uint64_t> match_ids);
// The ids of the "detail_v2_{id}" files in cache/matches; empty when it cannot be listed.
std::unordered_set<uint64_t> cached_detail_ids(const std::filesystem::path& data_dir);

// A detail player as a local row's player; `me_account` marks the user.
LocalSnapshotPlayer local_player_from_detail(const CachedMatchPlayer& player, const HeroNameMap& hero_names,
                                             uint32_t me_account);

// Brings the rows in line with the user's decoded match: rows sharing five players and the
// hero (or hero 0) under another id are removed, unless that id has a detail file of its own
// (`with_detail`); the match's own row is then written from the detail, starting at the
// carried start time or `now` minus the duration. False, rows untouched, when the user is not
// in the match, or when the row exists and nothing was removed.
bool fold_local_match(std::vector<LocalMatchSnapshot>& rows, const CachedMatchDetail& detail, uint32_t account_id,
                      const HeroNameMap& hero_names, const std::unordered_set<uint64_t>& with_detail, uint64_t now);

// The listed ids that now have a detail, plus the other matches found in Steam's cache.
// Reports MatchDetailReady for each detail made and LocalMatches after a fold, without a
// repaint; never fails.
asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(DetailBackfillInput input,
                                                                std::shared_ptr<HistoryEventSink> sink,
                                                                DetailBackfillSteps steps = {});

}  // namespace vv
