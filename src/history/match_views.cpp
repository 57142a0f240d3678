/*
 * Converts a match between its live, stored and displayed shapes. When a live match ends,
 * mark_match_ended finds the user, turns the rosters so that the user's side is friendly, and
 * produces the local row. That row can later be opened as a scoreboard through local_match_view,
 * or appear in the profile as a pending entry through merge_pending_local_matches. Watched records
 * take the sides as the view has them. Both conversions from a live view copy players through
 * snapshot_player_from_live, so a new player field must be added there and in
 * collect_local_view_rows to survive the round trip.
 */
#include "src/history/match_views.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "src/api/acquisition_helpers.h"
#include "src/core/text.h"

namespace vv {
namespace {

// The 64-bit Steam id of an individual is this base plus the account id: account 1 is
// 76561197960265729.
constexpr uint64_t kSteamIdBase = 76561197960265728ull;

// The is_me flag is searched through the whole side before any account is compared, so a flagged
// player wins over an earlier one with a matching account. Account 0 matches nobody.
const RosterEntry* find_user(const std::vector<RosterEntry>& side, uint32_t account_id) {
  for (const auto& p : side)
    if (p.is_me) return &p;
  if (account_id != 0)
    for (const auto& p : side)
      if (p.account_id == account_id) return &p;
  return nullptr;
}

std::vector<LocalSnapshotPlayer> snapshot_side(const std::vector<RosterEntry>& side, const HeroIdsByName& hero_ids) {
  std::vector<LocalSnapshotPlayer> out;
  out.reserve(side.size());
  for (const auto& p : side) out.push_back(snapshot_player_from_live(p, hero_ids));
  return out;
}

// Friendly is searched before enemy. A player with no account id never equals the one asked for.
const LocalSnapshotPlayer* first_with_account(const LocalMatchSnapshot& s, uint32_t account_id) {
  for (const auto* side : {&s.friendly, &s.enemy})
    for (const auto& p : *side)
      if (p.account_id == account_id) return &p;
  return nullptr;
}

const LocalSnapshotPlayer* first_me(const LocalMatchSnapshot& s) {
  for (const auto* side : {&s.friendly, &s.enemy})
    for (const auto& p : *side)
      if (p.is_me) return &p;
  return nullptr;
}

// Hero and account fall back to the row when the player's value is missing or 0. Level, score,
// souls and items do not: once a player is given, their zeros stand. A player with no hero and 0
// kills in a row with hero 13 and 5 kills gives hero 13 and 0 kills.
MatchHistoryEntry pending_row(const LocalMatchSnapshot& s, const LocalSnapshotPlayer* me, uint32_t profile_account) {
  MatchHistoryEntry e;
  e.match_id = s.match_id;
  e.start_time = s.start_time;
  if (me && me->account_id && *me->account_id != 0) e.account_id = *me->account_id;
  else if (s.account_id != 0) e.account_id = s.account_id;
  else e.account_id = profile_account;
  e.hero_id = me && me->hero_id && *me->hero_id != 0 ? *me->hero_id : s.hero_id;
  e.hero_level = me ? me->level : s.hero_level;
  e.player_kills = me ? me->kills : s.kills;
  e.player_deaths = me ? me->deaths : s.deaths;
  e.player_assists = me ? me->assists : s.assists;
  e.net_worth = me ? me->souls_value : s.net_worth;
  e.match_duration_s = s.duration_s;
  e.game_mode = 1;
  e.is_local_pending = true;
  e.pending_status = s.pending_status ? *s.pending_status : std::string(kWaitingForIndexLabel);
  e.local_end_items = me ? me->end_items : std::vector<uint32_t>{};
  e.local_outcome_won = s.friendly_won;
  return e;
}

void first_row_per_match(std::vector<MatchHistoryEntry>& rows) {
  std::unordered_set<uint64_t> seen;
  // insert fails for an id already seen, so of ids 5, 7, 5 the first 5 and the 7 stay.
  std::erase_if(rows, [&](const MatchHistoryEntry& e) { return !seen.insert(e.match_id).second; });
}

void newest_first(std::vector<MatchHistoryEntry>& rows) {
  // The stable sort keeps rows with equal start times in their earlier order.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const MatchHistoryEntry& a, const MatchHistoryEntry& b) { return a.start_time > b.start_time; });
}

}  // namespace

std::optional<uint32_t> resolve_player_hero_id(const RosterEntry& player, const HeroIdsByName& hero_ids) {
  // Tests presence, not value: a stored id of 0 is returned as it is and the name is not tried.
  if (player.hero_id) return player.hero_id;
  // Just the player's name is lowered here, so the keys of the map must already be lower case.
  auto it = hero_ids.find(ascii_lower(player.hero_name));
  if (it == hero_ids.end()) return std::nullopt;
  return it->second;
}

LocalSnapshotPlayer snapshot_player_from_live(const RosterEntry& player, const HeroIdsByName& hero_ids) {
  LocalSnapshotPlayer p;
  p.account_id = player.account_id;
  p.steam_id_64 = player.steam_id_64;
  p.name = player.name;
  p.hero_id = resolve_player_hero_id(player, hero_ids);
  // Kept beside the id, so a hero whose name could not be resolved still has something to show.
  p.hero_name = player.hero_name;
  p.level = player.level;
  p.kills = player.kills;
  p.deaths = player.deaths;
  p.assists = player.assists;
  p.souls_value = player.souls_value;
  p.objective_damage = player.objective_damage;
  p.end_items = player.item_ids;
  p.is_me = player.is_me;
  return p;
}

std::optional<LocalMatchSnapshot> mark_match_ended(const LogWatcherState& state, uint32_t account_id,
                                                   const HeroIdsByName& hero_ids, uint64_t now) {
  if (!state.current_match_id || *state.current_match_id == 0 || state.opened_match_flag) return std::nullopt;
  if (state.friendly.empty() && state.enemy.empty()) return std::nullopt;

  // Pointers let the sides trade places without copying or changing the live state.
  const std::vector<RosterEntry>* own = &state.friendly;
  const std::vector<RosterEntry>* other = &state.enemy;
  const RosterEntry* me = find_user(state.friendly, account_id);
  bool swapped = false;
  if (!me) {
    if (const RosterEntry* on_enemy = find_user(state.enemy, account_id)) {
      me = on_enemy;
      std::swap(own, other);
      swapped = true;
    } else if (!state.friendly.empty()) {
      // Nobody matched on either side, so the first friendly player supplies the hero and score.
      // If there is no friendly side either, me stays null and those fields keep their defaults.
      me = &state.friendly.front();
    }
  }

  LocalMatchSnapshot s;
  s.match_id = *state.current_match_id;
  s.last_checked_at = now;
  s.ended_at = now;
  const uint64_t duration = match_clock_seconds(state.clock);
  // Capped before narrowing, as a plain cast would wrap a longer duration to a small one.
  s.duration_s = static_cast<uint32_t>(std::min<uint64_t>(duration, std::numeric_limits<uint32_t>::max()));
  // Guards the unsigned subtraction: now = 5000 with 1800 seconds gives 3200, while now = 1000
  // gives 0 instead of wrapping.
  s.start_time = now > s.duration_s ? now - s.duration_s : 0;
  s.friendly = snapshot_side(*own, hero_ids);
  s.enemy = snapshot_side(*other, hero_ids);
  s.pending_status = kMatchEndedLabel;
  s.account_id = me && me->account_id && *me->account_id != 0 ? *me->account_id : account_id;
  if (me) {
    s.hero_id = resolve_player_hero_id(*me, hero_ids).value_or(0);
    s.hero_level = me->level;
    s.kills = me->kills;
    s.deaths = me->deaths;
    s.assists = me->assists;
    s.net_worth = me->souls_value;
  }
  s.is_active_live = false;
  // The outcome belongs to the live friendly side; with the sides swapped the user's side is the
  // other one.
  s.friendly_won = state.won;
  // A live friendly win becomes a loss for a user found on the enemy side. An unknown outcome
  // stays unknown.
  if (swapped && s.friendly_won) s.friendly_won = !*s.friendly_won;
  return s;
}

WatchedMatchRecord make_watched_match_record(const LogWatcherState& view, uint64_t match_id, bool is_live,
                                             uint64_t start_time, uint32_t duration_s,
                                             std::optional<std::string> match_mode,
                                             std::optional<uint32_t> match_score, uint64_t added_at) {
  // With no name table, a player without a hero id is recorded without one; the hero name is still
  // copied.
  const HeroIdsByName no_names;
  WatchedMatchRecord r;
  r.match_id = match_id;
  r.added_at = added_at;
  r.start_time = start_time;
  r.duration_s = duration_s;
  r.is_live = is_live;
  if (view.won) r.winning_team = *view.won ? 0 : 1;
  r.match_mode = std::move(match_mode);
  r.match_score = match_score;
  r.friendly = snapshot_side(view.friendly, no_names);
  r.enemy = snapshot_side(view.enemy, no_names);
  return r;
}

std::string souls_text(uint32_t souls) {
  if (souls < 1000) return fmt::format("{}", souls);
  // 1000 gives "1.0k" and 12345 gives "12.3k". There is no larger unit, so a million reads
  // "1000.0k".
  return fmt::format("{:.1f}k", static_cast<float>(souls) / 1000.0f);
}

std::vector<RosterEntry> collect_local_view_rows(const std::vector<LocalSnapshotPlayer>& players,
                                                 const HeroNamesById& hero_names) {
  std::vector<RosterEntry> out;
  out.reserve(players.size());
  for (const auto& p : players) {
    RosterEntry e;
    e.account_id = p.account_id;
    e.steam_id_64 = p.steam_id_64;
    // Derived from the account only when the stored player has no Steam id of its own.
    if (!e.steam_id_64 && p.account_id) e.steam_id_64 = kSteamIdBase + *p.account_id;
    e.name = p.name;
    e.hero_id = p.hero_id;
    e.hero_name = p.hero_name;
    // The catalog's name replaces the recorded one; an id the catalog lacks leaves the recorded
    // name.
    if (p.hero_id)
      if (auto it = hero_names.find(*p.hero_id); it != hero_names.end()) e.hero_name = it->second;
    e.level = p.level;
    e.kills = p.kills;
    e.deaths = p.deaths;
    e.assists = p.assists;
    e.souls_value = p.souls_value;
    e.souls_text = souls_text(p.souls_value);
    e.objective_damage = p.objective_damage;
    e.item_ids = p.end_items;
    e.is_me = p.is_me;
    out.push_back(std::move(e));
  }
  return out;
}

LogWatcherState local_match_view(const LocalMatchSnapshot& snapshot, const HeroNamesById& hero_names) {
  LogWatcherState v = default_log_watcher_state();
  v.current_match_id = snapshot.match_id;
  // Minutes are not carried into hours: 3725 seconds shows as "62:05".
  v.clock = fmt::format("{}:{:02}", snapshot.duration_s / 60, snapshot.duration_s % 60);
  v.friendly = collect_local_view_rows(snapshot.friendly, hero_names);
  v.enemy = collect_local_view_rows(snapshot.enemy, hero_names);
  v.bridge_source = kLocalViewSource;
  v.opened_match_flag = true;
  v.preview = true;
  v.won = snapshot.friendly_won;
  v.match_result_known = snapshot.friendly_won.has_value();
  v.phase = LivePhase::InMatch;
  return v;
}

void merge_pending_local_matches(LocalProfileSummary& profile, const std::vector<LocalMatchSnapshot>& local_matches) {
  auto is_pending = [](const MatchHistoryEntry& e) { return e.is_local_pending; };
  // Old pending rows go before the ids are collected. Left in, they would count as history and
  // block their own refreshed versions, and a match indexed since would keep its pending row.
  std::erase_if(profile.recent_matches, is_pending);
  std::erase_if(profile.all_matches, is_pending);
  std::unordered_set<uint64_t> ids;
  for (const auto* list : {&profile.recent_matches, &profile.all_matches})
    for (const auto& e : *list) ids.insert(e.match_id);

  const uint32_t a = profile.account_id;
  for (const auto& s : local_matches) {
    if (s.is_active_live) continue;
    // For account 7, a row listing player 7 is taken whatever account it was stored under. Without
    // that player, a row stored under account 9 is skipped, and one stored under 0 or 7 uses the
    // player flagged as the user, if there is one.
    const LocalSnapshotPlayer* me = a != 0 ? first_with_account(s, a) : nullptr;
    if (!me) {
      if (a != 0 && s.account_id != 0 && s.account_id != a) continue;  // another account's match
      me = first_me(s);
    }
    // Comes after the ownership test, so a skipped row does not reserve its id. Of two local rows
    // for one match the first is used.
    if (!ids.insert(s.match_id).second) continue;
    MatchHistoryEntry row = pending_row(s, me, a);
    profile.all_matches.push_back(row);
    profile.recent_matches.push_back(std::move(row));
  }
  for (auto* list : {&profile.recent_matches, &profile.all_matches}) {
    first_row_per_match(*list);
    newest_first(*list);
  }
  // Cut after the sort, so the oldest rows drop out; all_matches is not cut.
  if (profile.recent_matches.size() > kMaxRecentMatches) profile.recent_matches.resize(kMaxRecentMatches);
}

}  // namespace vv
