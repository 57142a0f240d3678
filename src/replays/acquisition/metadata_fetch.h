#pragma once
// A finished match's view from the cheapest source that knows it: the detail cache, a demo on
// disk, a metadata body in Steam's HTTP cache, the community API, then Valve's metadata file
// named by salts from Steam's HTTP cache or the salts file. Every source but the cache leaves
// the detail file behind. The backend's two metadata tasks answer with what is returned here.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/core/result.h"
#include "src/history/history_records.h"
#include "src/history/history_tasks.h"
#include "src/ingest/ingest.h"
#include "src/records/match_detail_cache.h"
#include "src/replays/acquisition/post_download.h"
#include "src/runtime/guarded.h"

namespace vv {

using WatchedMatchStore = Guarded<std::vector<WatchedMatchRecord>>;

// View labels of the sources (the detail cache and the community API keep "API").
inline constexpr const char* kReplaySourceLabel = "REPLAY";
inline constexpr const char* kSteamCacheSourceLabel = "STEAM CACHE";
inline constexpr const char* kValveMetaSourceLabel = "VALVE META";
inline constexpr const char* kLiveWatchedSourceLabel = "LIVE API";
inline constexpr const char* kWatchedSourceLabel = "WATCHED";

struct MetadataFetchInput {
  uint64_t match_id = 0;
  uint32_t account_id = 0;  // 0: none
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> console_log_path;
  std::optional<std::filesystem::path> steam_root;
  std::shared_ptr<const HeroNameMap> hero_names;
  std::shared_ptr<const ItemCatalog> items;
  std::shared_ptr<LocalMatchList> local_matches;
  std::shared_ptr<ApiContext> api;
};

// The blocking jobs, replaceable by tests. Defaults: cache_build_job, cached_metadata_job and
// salt_scan_job on the API context's pool with its replay domain.
struct MetadataFetchSteps {
  ReplayBuildJob build;
  std::function<asio::awaitable<Result<MetadataBodies>>(std::filesystem::path steam_root, uint64_t match_id)>
      cached_metadata;
  std::function<asio::awaitable<Result<std::vector<HarvestedSalts>>>(std::filesystem::path steam_root)> scan;
};

// The user's SteamID64, none for account 0.
std::optional<uint64_t> steam_id_of_account(uint32_t account_id);

// A compressed metadata body from Steam's HTTP cache as the detail of `match_id`, with the
// names of the match's local row; none when it does not decompress, does not decode, or
// decodes to another match.
std::optional<CachedMatchDetail> decode_cached_metadata(uint64_t match_id, std::span<const uint8_t> payload,
                                                        const ItemCatalog& items, LocalMatchList* local_matches);

// The view of the first source that gives a detail; the failure is the community API's (or,
// without a client, this program's own refusal).
// find_local_replay (local_lookup.h) run on `pool`: the game's replays folder may be on a drive
// that stopped answering, and no task thread waits for it.
asio::awaitable<Result<std::optional<std::filesystem::path>>> find_local_replay_on_pool(
    BlockingPool& pool, uint64_t match_id, std::optional<std::filesystem::path> game_file,
    std::filesystem::path data_dir);

asio::awaitable<ServiceResult<LogWatcherState>> fetch_match_metadata(MetadataFetchInput input, MetadataFetchSteps steps = {});

// The snapshot a watched record is shown as: its times, duration and rows, nothing of the
// user's own, the outcome from `winning_team` 0 (the friendly side).
LocalMatchSnapshot snapshot_from_watched(const WatchedMatchRecord& record);

// The user's own record of the match: a copy of its local row shown as "LOCAL", else its
// watched record ("LIVE API" and not ended while live, else "WATCHED"). The stores are
// locked one after the other, each only to copy the row.
std::optional<LogWatcherState> stored_match_view(uint64_t match_id, LocalMatchList* local_matches,
                                                 WatchedMatchStore* watched_matches, const HeroNameMap& hero_names);

// What opening a match shows: fetch_match_metadata, else the stored view, else the failure.
asio::awaitable<ServiceResult<LogWatcherState>> opened_match_view(MetadataFetchInput input,
                                                           std::shared_ptr<WatchedMatchStore> watched_matches,
                                                           MetadataFetchSteps steps = {});

// Whether the match's details could be obtained: none on success, else why not.
asio::awaitable<std::optional<ServiceFailure>> refetch_match_metadata(MetadataFetchInput input,
                                                                  MetadataFetchSteps steps = {});

}  // namespace vv
