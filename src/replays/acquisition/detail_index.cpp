/*
 * Fills in history rows from cached details and collects, per match, the end items and both
 * rosters. Each row goes through index_cached_detail_row, which fetches the detail through a cache
 * shared by the whole call, completes the row if the account played in it, then adds the map
 * entries still lacking. Completing a row and adding its extra are separate steps, because a match
 * can stand in both lists while the maps hold it once.
 */
#include "src/replays/acquisition/detail_index.h"

#include <algorithm>

#include "src/api/acquisition_helpers.h"

namespace vv {

namespace {

// Applied to each side after sorting, so the players in the lowest slots are the ones kept.
constexpr size_t kRosterLimit = 6;

const CachedMatchPlayer* player_of_account(const CachedMatchDetail& detail, uint32_t account_id) {
  for (const CachedMatchPlayer& p : detail.players)
    if (p.account_id == account_id) return &p;
  return nullptr;
}

// The reader runs only on the first request; a miss is stored as an empty optional and gives null
// from then on. The pointer stays valid while the cache lives, as an unordered_map does not move
// its elements when it grows.
const CachedMatchDetail* cached_detail(uint64_t match_id, const DetailReader& read, DetailCallCache& cache) {
  auto it = cache.find(match_id);
  if (it == cache.end()) it = cache.emplace(match_id, read(match_id)).first;
  return it->second ? &*it->second : nullptr;
}

void complete_row(MatchHistoryEntry& row, const CachedMatchDetail& detail, const CachedMatchPlayer& p,
                  std::map<uint64_t, std::vector<uint32_t>>& match_items) {
  // A zero hero, level or duration counts as unknown and leaves the row's value, while kills,
  // deaths, assists and net worth are taken even when zero.
  if (p.hero_id != 0) row.hero_id = p.hero_id;
  if (p.level != 0) row.hero_level = p.level;
  row.player_kills = p.kills;
  row.player_deaths = p.deaths;
  row.player_assists = p.assists;
  row.net_worth = p.net_worth;
  row.player_team = p.team;
  row.match_result = detail.winning_team;
  if (detail.duration_s != 0) row.match_duration_s = detail.duration_s;
  row.local_end_items = p.end_items;
  match_items.try_emplace(row.match_id, p.end_items);
  // With the pending mark gone, a later pass can skip this row without a read.
  row.is_local_pending = false;
  row.pending_status.reset();
  row.local_outcome_won = detail.winning_team == p.team;
}

}  // namespace

DetailReader detail_v2_reader(const std::filesystem::path& data_dir) {
  // The path is captured by copy, so the reader may outlive the caller's.
  return [data_dir](uint64_t match_id) { return load_detail_v2_cache(data_dir, match_id); };
}

void index_cached_details(const DetailReader& read, LocalProfileSummary& profile,
                          std::map<uint64_t, std::vector<uint32_t>>& match_items,
                          std::map<uint64_t, MatchRowExtra>& match_row_extras) {
  DetailCallCache cache;
  for (auto* rows : {&profile.recent_matches, &profile.all_matches})
    for (MatchHistoryEntry& row : *rows)
      index_cached_detail_row(row, profile.account_id, read, cache, match_items, match_row_extras);
}

void index_cached_details(const std::filesystem::path& data_dir, LocalProfileSummary& profile,
                          std::map<uint64_t, std::vector<uint32_t>>& match_items,
                          std::map<uint64_t, MatchRowExtra>& match_row_extras) {
  index_cached_details(detail_v2_reader(data_dir), profile, match_items, match_row_extras);
}

void index_cached_detail_row(MatchHistoryEntry& row, uint32_t account_id, const DetailReader& read,
                             DetailCallCache& cache, std::map<uint64_t, std::vector<uint32_t>>& match_items,
                             std::map<uint64_t, MatchRowExtra>& match_row_extras) {
  const uint64_t m = row.match_id;
  // A row lacking any one of these is looked up again on the next call, so a detail file that
  // arrives later is still picked up.
  if (!row.is_local_pending && row.match_duration_s != 0 && match_row_extras.contains(m) && match_items.contains(m))
    return;
  const CachedMatchDetail* detail = cached_detail(m, read, cache);
  if (!detail) return;

  const uint32_t a = account_id != 0 ? account_id : row.account_id;
  const CachedMatchPlayer* own = a != 0 ? player_of_account(*detail, a) : nullptr;
  if (own) complete_row(row, *detail, *own, match_items);
  // Checked after the row is completed: the match's copy in the second list finds its extra
  // already there but still needs its own fields filled.
  if (match_row_extras.contains(m)) return;

  // With no account at all the first player's side stands in as the friendly one. A known account
  // that is not in the detail gives no extra, rather than a stranger's view.
  const CachedMatchPlayer* viewer = a != 0 ? own : (detail->players.empty() ? nullptr : &detail->players.front());
  if (!viewer) return;
  MatchRowExtra extra;
  extra.end_items = viewer->end_items;
  extra.friendly = team_roster_from_detail(detail->players, viewer->team);
  extra.enemy = team_roster_from_detail(detail->players, viewer->team == 0 ? 1 : 0);
  extra.mode_label = "STANDARD";
  // Must come before the move below, which empties `extra`. It matters when no account is known,
  // as complete_row has not run then.
  match_items.try_emplace(m, extra.end_items);
  match_row_extras.emplace(m, std::move(extra));
}

std::vector<MatchRosterPlayer> team_roster_from_detail(std::span<const CachedMatchPlayer> players, uint8_t team) {
  std::vector<const CachedMatchPlayer*> side;
  for (const CachedMatchPlayer& p : players)
    if (p.team == team) side.push_back(&p);
  // Pointers are sorted, so no player record is copied for it. With slots 9, 1, 2, 3, 4, 5, 6 the
  // cut below drops slot 9, though it came first.
  std::stable_sort(side.begin(), side.end(),
                   [](const CachedMatchPlayer* x, const CachedMatchPlayer* y) { return x->player_slot < y->player_slot; });
  if (side.size() > kRosterLimit) side.resize(kRosterLimit);
  std::vector<MatchRosterPlayer> out;
  out.reserve(side.size());
  for (const CachedMatchPlayer* p : side)
    out.push_back(MatchRosterPlayer{p->account_id, p->hero_id, p->team, p->player_slot, p->name.value_or("")});
  return out;
}

}  // namespace vv
