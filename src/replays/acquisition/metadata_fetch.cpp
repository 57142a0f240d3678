/*
 * Gets the view of one match by asking sources in a fixed order and stopping at the first that
 * yields a detail. fetch_match_metadata runs that chain, in which a source that fails simply hands
 * over to the next. opened_match_view adds the user's local and watched rows as a last resort, and
 * refetch_match_metadata runs the same chain but reports only the failure. The MetadataFetchSteps
 * functions, where set, take the place of the default jobs.
 */
#include "src/replays/acquisition/metadata_fetch.h"

#include <utility>

#include "src/api/detail_names.h"
#include "src/api/match_detail.h"
#include "src/api/match_salts.h"
#include "src/api/meta_payload.h"
#include "src/api/valve_meta.h"
#include "src/history/match_row_ops.h"
#include "src/history/match_views.h"
#include "src/ingest/salt_harvest.h"
#include "src/replays/acquisition/cached_metadata.h"
#include "src/replays/acquisition/local_lookup.h"
#include "src/steam/steam_id.h"

namespace vv {

// This is not itself a coroutine: the paths are moved into the job before it returns, so the job
// does not depend on the caller's copies.
asio::awaitable<Result<std::optional<std::filesystem::path>>> find_local_replay_on_pool(
    BlockingPool& pool, uint64_t match_id, std::optional<std::filesystem::path> game_file,
    std::filesystem::path data_dir) {
  return run_on_pool(pool, [match_id, game_file = std::move(game_file), data_dir = std::move(data_dir)] {
    return find_local_replay(match_id, game_file, data_dir);
  });
}

// Outside the anonymous namespace: fetch_match_metadata's coroutine frame holds it.
struct MetaSalts {
  uint32_t cluster_id = 0;
  uint32_t metadata_salt = 0;
};

namespace {

LogWatcherState labelled(LogWatcherState view, const char* label) {
  view.bridge_source = label;
  return view;
}

// Salts of the match's metadata file: Steam's HTTP cache when there is a Steam root and its
// hit has both numbers, else the salts file.
asio::awaitable<std::optional<MetaSalts>> metadata_salts(const MetadataFetchInput& in, MetadataFetchSteps& steps) {
  ApiContext& api = *in.api;
  if (in.steam_root) {
    Result<std::vector<HarvestedSalts>> hits = fail("");
    if (steps.scan) hits = co_await steps.scan(*in.steam_root);
    else hits = co_await salt_scan_job(*api.blocking, *in.steam_root, api.endpoints.replay_domain);
    // A failed scan is not reported and leads on to the salts file, as does a scan without a full
    // hit. A hit with only one of the two numbers is skipped, and a later hit for the same match
    // can still serve.
    if (hits)
      for (const HarvestedSalts& hit : *hits)
        if (hit.match_id == in.match_id && hit.cluster_id && hit.metadata_salt)
          co_return MetaSalts{*hit.cluster_id, *hit.metadata_salt};
  }
  if (auto cached = load_cached_match_salts(api, in.match_id); cached && cached->cluster_id && cached->metadata_salt)
    co_return MetaSalts{*cached->cluster_id, *cached->metadata_salt};
  co_return std::nullopt;
}

}  // namespace

std::optional<uint64_t> steam_id_of_account(uint32_t account_id) {
  // Account 0 stands for no user; adding it would pass off the bare base value as somebody's id.
  if (account_id == 0) return std::nullopt;
  return kSteamId64Base + account_id;
}

std::optional<CachedMatchDetail> decode_cached_metadata(uint64_t match_id, std::span<const uint8_t> payload,
                                                        const ItemCatalog& items, LocalMatchList* local_matches) {
  // Without a local match list the names are empty and decoding still goes ahead.
  const KnownPlayerNames names = local_matches ? local_roster_names(*local_matches, match_id) : KnownPlayerNames{};
  Result<std::vector<uint8_t>> bytes = decompress_meta_payload(payload);
  if (!bytes) return std::nullopt;
  Result<CachedMatchDetail> detail = decode_match_metadata(match_id, *bytes, items, names);
  // A body that names another match must not answer for this one.
  if (!detail || detail->match_id != match_id) return std::nullopt;
  return std::move(*detail);
}

asio::awaitable<ServiceResult<LogWatcherState>> fetch_match_metadata(MetadataFetchInput in, MetadataFetchSteps steps) {
  // The parameter `in` lives in the coroutine frame and holds the shared pointers, so the hero and
  // item maps stay alive across every co_await below.
  const HeroNameMap& heroes = heroes_or_empty(in.hero_names);
  const ItemCatalog& items = items_or_empty(in.items);

  // A stored detail made before the item list came is asked again now that there is one.
  std::optional<CachedMatchDetail> stored = load_detail_v2_cache(in.data_dir, in.match_id);
  // A stored detail that still wants items is not answered here, but it stays in `stored` for the
  // case without a client below.
  if (stored && !detail_wants_items(*stored, items)) {
    // Items a newer list knows fill the boxes from the purchases kept with it, with no ask of the
    // match; names that did not come when it was saved are asked again at each opening.
    const bool refilled = refill_detail_items(*stored, items);
    // With no client the && stops before the await, and the names stay as they were stored.
    const bool named = in.api && co_await resolve_detail_player_names(*in.api, *stored);
    // The file is rewritten only when something changed. A failed write is ignored, since the view
    // is built from the detail in memory.
    if (refilled || named) (void)store_detail_v2_cache(in.data_dir, *stored);
    co_return match_view_from_detail(*stored, in.account_id, heroes, items);
  }
  // Without a client or its pool none of the later sources can be asked, so a stored detail that
  // lacks items is shown as it is. The refusal is left for when nothing is stored.
  if (!in.api || !in.api->blocking) {
    if (stored) co_return match_view_from_detail(*stored, in.account_id, heroes, items);
    co_return fail(own_refusal("The community API client is not available.", false));
  }
  ApiContext& api = *in.api;

  Result<std::optional<std::filesystem::path>> local =
      co_await find_local_replay_on_pool(*api.blocking, in.match_id, in.console_log_path, in.data_dir);
  // A search that failed is treated like one that found no demo.
  if (const std::optional<std::filesystem::path> demo = local ? *local : std::nullopt) {
    // The items and the client are copied, not moved, because the sources below still need them
    // when the build gives no detail.
    PostDownloadInput build{steam_id_of_account(in.account_id), in.data_dir, *demo, in.items, in.api, in.match_id};
    std::optional<CachedMatchDetail> detail = co_await build_downloaded_replay_detail(std::move(build), steps.build);
    if (detail) co_return labelled(match_view_from_detail(*detail, in.account_id, heroes, items), kReplaySourceLabel);
  }

  if (in.steam_root) {
    Result<MetadataBodies> bodies = fail("");
    if (steps.cached_metadata) bodies = co_await steps.cached_metadata(*in.steam_root, in.match_id);
    else bodies = co_await cached_metadata_job(*api.blocking, *in.steam_root, in.match_id, api.endpoints.replay_domain);
    // A failed read, a missing body or one that does not decode to this match all fall through to
    // the community API.
    if (bodies)
      if (auto body = bodies->find(in.match_id); body != bodies->end())
        if (auto detail = decode_cached_metadata(in.match_id, body->second, items, in.local_matches.get())) {
          // This comes before the store so that the file gets the resolved names too. The result
          // is not checked: missing names do not hold the detail back.
          co_await resolve_detail_player_names(api, *detail);
          (void)store_detail_v2_cache(in.data_dir, *detail);
          co_return labelled(match_view_from_detail(*detail, in.account_id, heroes, items), kSteamCacheSourceLabel);
        }
  }

  // The result is kept even when it is a failure: if no salts are found or the metadata download
  // fails, this error is the one returned, not that of the later step.
  ServiceResult<LogWatcherState> from_api = co_await fetch_api_match_view(api, in.match_id, heroes, items, in.account_id);
  if (from_api) co_return from_api;

  const std::optional<MetaSalts> salts = co_await metadata_salts(in, steps);
  if (!salts) co_return from_api;
  const KnownPlayerNames names =
      in.local_matches ? local_roster_names(*in.local_matches, in.match_id) : KnownPlayerNames{};
  Result<CachedMatchDetail> meta =
      co_await download_valve_meta(api, in.match_id, salts->cluster_id, salts->metadata_salt, std::nullopt, items, names);
  if (!meta) co_return from_api;
  co_return labelled(match_view_from_detail(*meta, in.account_id, heroes, items), kValveMetaSourceLabel);
}

LocalMatchSnapshot snapshot_from_watched(const WatchedMatchRecord& record) {
  LocalMatchSnapshot s;
  s.match_id = record.match_id;
  s.start_time = record.start_time;
  // The end is the time the record was added; it is not worked out from start_time and duration_s.
  s.ended_at = record.added_at;
  s.duration_s = record.duration_s;
  s.friendly = record.friendly;
  s.enemy = record.enemy;
  // With no known winner, friendly_won keeps the snapshot's default. A winning_team of 1 gives
  // false.
  if (record.winning_team) s.friendly_won = *record.winning_team == 0;
  return s;
}

std::optional<LogWatcherState> stored_match_view(uint64_t match_id, LocalMatchList* local_matches,
                                                 WatchedMatchStore* watched_matches, const HeroNameMap& hero_names) {
  if (local_matches) {
    // The row is copied out because a reference into the list would be unprotected once the lock
    // is released. Both returns spell out the optional so that the lambda has one return type.
    std::optional<LocalMatchSnapshot> row = local_matches->with_lock([&](std::vector<LocalMatchSnapshot>& rows) {
      for (const LocalMatchSnapshot& r : rows)
        if (r.match_id == match_id) return std::optional<LocalMatchSnapshot>(r);
      return std::optional<LocalMatchSnapshot>();
    });
    if (row) return local_match_view(*row, hero_names);
  }
  if (!watched_matches) return std::nullopt;
  std::optional<WatchedMatchRecord> record = watched_matches->with_lock([&](std::vector<WatchedMatchRecord>& records) {
    for (const WatchedMatchRecord& r : records)
      if (r.match_id == match_id) return std::optional<WatchedMatchRecord>(r);
    return std::optional<WatchedMatchRecord>();
  });
  if (!record) return std::nullopt;
  LogWatcherState view = local_match_view(snapshot_from_watched(*record), hero_names);
  // Replaces the label that local_match_view gives to the user's own rows.
  view.bridge_source = record->is_live ? kLiveWatchedSourceLabel : kWatchedSourceLabel;
  view.opened_match_flag = !record->is_live;
  return view;
}

asio::awaitable<ServiceResult<LogWatcherState>> opened_match_view(MetadataFetchInput in,
                                                           std::shared_ptr<WatchedMatchStore> watched_matches,
                                                           MetadataFetchSteps steps) {
  // These are taken out before `in` is moved into the fetch. The copied pointers also keep the
  // local list and the hero names alive for the fallback after the await.
  const uint64_t match_id = in.match_id;
  std::shared_ptr<LocalMatchList> local = in.local_matches;
  std::shared_ptr<const HeroNameMap> heroes = in.hero_names;
  ServiceResult<LogWatcherState> got = co_await fetch_match_metadata(std::move(in), std::move(steps));
  if (got) co_return got;
  // A stored view hides the fetch's failure; the failure is returned only when neither store knows
  // the match.
  if (auto stored = stored_match_view(match_id, local.get(), watched_matches.get(), heroes_or_empty(heroes)))
    co_return std::move(*stored);
  co_return got;
}

// Since the whole chain runs, the detail file can be written as on a normal opening; only the view
// is thrown away.
asio::awaitable<std::optional<ServiceFailure>> refetch_match_metadata(MetadataFetchInput in, MetadataFetchSteps steps) {
  ServiceResult<LogWatcherState> got = co_await fetch_match_metadata(std::move(in), std::move(steps));
  if (got) co_return std::nullopt;
  co_return std::move(got.error());
}

}  // namespace vv
