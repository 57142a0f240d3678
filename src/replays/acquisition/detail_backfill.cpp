/*
 * Gathers match details in three passes, each taking only what the one before left: ids with a
 * cached detail are done at once, the rest are tried as demos on disk, and those still not found
 * go to a scan of Steam's cache. Each body the scan yields is decoded, given player names, stored,
 * and for a known account folded into the shared local rows. That order matters, because the fold
 * spares rows whose id already has a stored detail. A failed step drops its own id or ends the run
 * early with what was resolved so far.
 */
#include "src/replays/acquisition/detail_backfill.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "src/api/detail_names.h"
#include "src/api/roster_match.h"
#include "src/core/text.h"
#include "src/history/local_match_store.h"
#include "src/history/match_row_ops.h"
#include "src/replays/acquisition/local_lookup.h"
#include "src/replays/acquisition/metadata_fetch.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<LocalMatchSnapshot>;

constexpr std::string_view kDetailStemPrefix = "detail_v2_";

// A clock set before 1970 gives 0, since a negative count would become a huge unsigned number.
uint64_t system_unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

const CachedMatchPlayer* player_with_account(const CachedMatchDetail& detail, uint32_t account_id) {
  for (const CachedMatchPlayer& p : detail.players)
    if (p.account_id == account_id) return &p;
  return nullptr;
}

}  // namespace

// The ids need no order: for 150,000,000 and 143,500,000 the result is 141,500,000. The comparison
// comes before the subtraction because an id below the reach, such as 1,500,000, would wrap around
// in unsigned arithmetic; it gives 0.
uint64_t lowest_harvest_match_id(std::span<const uint64_t> match_ids) {
  if (match_ids.empty()) return kHarvestFloorMatchId;
  const uint64_t smallest = *std::min_element(match_ids.begin(), match_ids.end());
  return smallest > kHarvestReach ? smallest - kHarvestReach : 0;
}

std::unordered_set<uint64_t> cached_detail_ids(const fs::path& data_dir) {
  std::unordered_set<uint64_t> ids;
  std::error_code ec;
  // With an error code a folder that does not exist yet gives an empty set here, not an exception.
  fs::directory_iterator it(data_dir / "cache" / "matches", ec);
  if (ec) return ids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string stem = it->path().filename().stem().string();
    // The stem has lost its last extension, so "detail_v2_123.json" is checked as "detail_v2_123"
    // and gives 123. Names with another prefix, or with no plain number after it, are passed over.
    if (!is_valid_utf8(stem) || !stem.starts_with(kDetailStemPrefix)) continue;
    if (auto id = parse_unsigned_decimal(std::string_view(stem).substr(kDetailStemPrefix.size()))) ids.insert(*id);
  }
  return ids;
}

LocalSnapshotPlayer local_player_from_detail(const CachedMatchPlayer& player, const HeroNameMap& hero_names,
                                             uint32_t me_account) {
  LocalSnapshotPlayer p;
  // Account 0 leaves both ids unset; adding it to the base would give a Steam id that belongs to
  // no player.
  if (player.account_id != 0) {
    p.account_id = player.account_id;
    p.steam_id_64 = kSteamId64Base + player.account_id;
  }
  if (player.hero_id != 0) p.hero_id = player.hero_id;
  p.hero_name = hero_display_name(hero_names, player.hero_id);
  p.name = player.name.value_or("");
  p.level = player.level;
  p.kills = player.kills;
  p.deaths = player.deaths;
  p.assists = player.assists;
  p.souls_value = player.net_worth;
  p.objective_damage = player.objective_damage;
  p.end_items = player.end_items;
  p.is_me = player.account_id == me_account;
  return p;
}

bool fold_local_match(Rows& rows, const CachedMatchDetail& detail, uint32_t account_id, const HeroNameMap& hero_names,
                      const std::unordered_set<uint64_t>& with_detail, uint64_t now) {
  const CachedMatchPlayer* me = player_with_account(detail, account_id);
  if (!me) return false;
  const uint64_t m = detail.match_id;
  auto row_of = [&rows](uint64_t id) -> const LocalMatchSnapshot* {
    for (const LocalMatchSnapshot& r : rows)
      if (r.match_id == id) return &r;
    return nullptr;
  };

  // The start time to keep: the match's own row is asked first, then the duplicates in the order
  // found, and a start of 0 counts as unknown.
  std::optional<uint64_t> carried;
  if (const LocalMatchSnapshot* own = row_of(m); own && own->start_time != 0) carried = own->start_time;

  // Judged on the rows as they are; a row whose id has its own detail is a match of its own.
  const RosterMatchKeys keys = roster_match_keys(detail, *me);
  // Ids are collected before any row goes, since a removal would shift the positions the search
  // walks by.
  std::vector<uint64_t> duplicates;
  size_t position = 0;
  while (auto id = next_roster_match(std::span<const LocalMatchSnapshot>(rows), position, keys))
    if (!with_detail.contains(*id)) duplicates.push_back(*id);
  bool removed = false;
  for (uint64_t id : duplicates) {
    // Read before the removal below, which takes the row and its start time with it.
    if (!carried)
      if (const LocalMatchSnapshot* dup = row_of(id); dup && dup->start_time != 0) carried = dup->start_time;
    // The call stands left of the `||`: the other way round, the first success would skip every
    // later removal.
    removed = remove_local_match(rows, id) || removed;
  }

  // An existing row is rewritten only when a duplicate went; a match with no row gets one even if
  // nothing was removed.
  if (!removed && row_of(m)) return false;

  LocalMatchSnapshot s;
  s.match_id = m;
  s.account_id = account_id;
  s.hero_id = me->hero_id;
  s.hero_level = me->level;
  // Without a carried time the match is taken to have ended now: at 1,700,002,000 with 1,800
  // seconds played it starts at 1,700,000,200. A duration not below `now` gives 0.
  s.start_time = carried ? *carried : (now > detail.duration_s ? now - detail.duration_s : 0);
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  // The end stops at the largest value where the sum would overflow.
  s.ended_at = s.start_time > max - detail.duration_s ? max : s.start_time + detail.duration_s;
  s.duration_s = detail.duration_s;
  s.kills = me->kills;
  s.deaths = me->deaths;
  s.assists = me->assists;
  s.net_worth = me->net_worth;
  // Sides are relative to the user's team, so the user's own entry lands in `friendly`.
  for (const CachedMatchPlayer& p : detail.players)
    (p.team == me->team ? s.friendly : s.enemy).push_back(local_player_from_detail(p, hero_names, account_id));
  s.friendly_won = me->team == detail.winning_team;
  upsert_local_match(rows, std::move(s));
  return true;
}

// The input is taken by value so that it lives in the coroutine's frame: `api` below is a
// reference into what `in` holds, and must stay valid over each await.
asio::awaitable<std::unordered_set<uint64_t>> load_match_detail(DetailBackfillInput in,
                                                                std::shared_ptr<HistoryEventSink> sink,
                                                                DetailBackfillSteps steps) {
  std::unordered_set<uint64_t> resolved;
  std::vector<uint64_t> missing;
  for (uint64_t id : in.match_ids) {
    if (load_detail_v2_cache(in.data_dir, id)) resolved.insert(id);
    else missing.push_back(id);
  }
  if (!in.api || !in.api->blocking) co_return resolved;
  ApiContext& api = *in.api;

  std::unordered_set<uint64_t> not_found;
  for (uint64_t id : missing) {
    Result<std::optional<std::filesystem::path>> local =
        co_await find_local_replay_on_pool(*api.blocking, id, in.console_log_path, in.data_dir);
    // A lookup that failed is treated like one that found no demo, and the id goes on to the scan.
    const std::optional<std::filesystem::path> demo = local ? *local : std::nullopt;
    if (!demo) {
      not_found.insert(id);
      continue;
    }
    PostDownloadInput build{steam_id_of_account(in.account_id), in.data_dir, *demo, in.items, in.api, id};
    std::optional<CachedMatchDetail> built = co_await build_downloaded_replay_detail(std::move(build), steps.build);
    if (!built) {
      not_found.insert(id);
      continue;
    }
    if (sink) sink->match_detail_ready(id, std::nullopt);
    resolved.insert(id);
  }

  if (!in.steam_root) co_return resolved;
  // The cached ids are listed only now, after the demo builds, so that detail files present by
  // then are excluded from the scan.
  IngestScanInput scan{*in.steam_root, std::move(not_found), cached_detail_ids(in.data_dir),
                       lowest_harvest_match_id(in.match_ids)};
  // Copied before `scan` is moved away; it grows below as details are stored.
  std::unordered_set<uint64_t> with_detail = scan.excluded;
  Result<MetadataBodies> bodies = fail("");
  if (steps.ingest_scan) bodies = co_await steps.ingest_scan(std::move(scan));
  else bodies = co_await ingest_scan_job(*api.blocking, std::move(scan), api.endpoints.replay_domain);
  if (!bodies) co_return resolved;

  // Taken once, so that matches without a known start are all reckoned from the same moment.
  const uint64_t now = steps.now ? steps.now() : system_unix_now();
  const HeroNameMap& heroes = heroes_or_empty(in.hero_names);
  const ItemCatalog& items = items_or_empty(in.items);
  for (const auto& [id, payload] : *bodies) {
    std::optional<CachedMatchDetail> detail = decode_cached_metadata(id, payload, items, in.local_matches.get());
    if (!detail) continue;
    // Dropped before names are resolved or anything is stored. With account 0 there is no one to
    // look for, and each decoded match is kept.
    if (in.account_id != 0 && !player_with_account(*detail, in.account_id)) continue;  // somebody else's match
    co_await resolve_detail_player_names(api, *detail);
    // The id joins the set only once its file is written, and before the fold, so that this and
    // later folds spare a row under it.
    if (store_detail_v2_cache(in.data_dir, *detail)) with_detail.insert(id);
    if (in.account_id != 0 && in.local_matches) {
      // A fold that returns false yields no copy, and then nothing is saved or reported.
      auto copy = in.local_matches->change_if(
          [&](Rows& rows) { return fold_local_match(rows, *detail, in.account_id, heroes, with_detail, now); });
      if (copy)
        in.local_matches->write_in_order(*copy, [&](const Rows& rows) {
          auto saved = save_local_matches(rows, in.local_matches_path);
          // A failed save is told as a notice, and the rows are still reported, since the list in
          // memory has changed.
          if (sink && !saved) sink->sync_notice(false, 0, std::move(saved.error()));
          if (sink) sink->local_matches(rows);
        });
    }
    if (sink) sink->match_detail_ready(id, std::nullopt);
    resolved.insert(id);
  }
  co_return resolved;
}

}  // namespace vv
