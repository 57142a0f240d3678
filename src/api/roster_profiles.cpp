/*
 * Turns the answers of the roster requests into one profile per key, without sending anything
 * itself. The add functions fill RosterProfileInputs, pre_mm_request_ids lists the matches whose
 * badges are needed, and assemble_roster_profiles runs build_profile for each key. build_profile
 * picks the matches again from the same history, so pick_pre_mm_matches must give the same result
 * both times for the metadata to be found. merge_roster_profile relies on the failure marks set
 * there to decide which held parts to keep.
 */
#include "src/api/roster_profiles.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "src/api/api_errors.h"
#include "src/api/detail_names.h"
#include "src/api/player_fetch.h"

namespace vv {
namespace {

constexpr size_t kMaxPicks = 3;
constexpr size_t kRecentMatches = 10;
constexpr size_t kRecentMatchIds = 30;
constexpr size_t kTopHeroes = 5;
// The smallest badge whose tier, badge / 10, is not 0.
constexpr uint32_t kLowestBadge = 10;
constexpr const char* kUnknownRankName = "\u2014";
constexpr const char* kHistoryNotCome = "This player's recent matches did not come. They are asked again by themselves.";

bool before_cutoff(const MatchHistoryEntry& e) { return e.start_time < kPreMmCutoff; }
// The bounds are half-open: a start exactly at kPreMmCutoff belongs to season 1, one exactly at
// kSeason1End to neither period.
bool in_season1(const MatchHistoryEntry& e) { return e.start_time >= kPreMmCutoff && e.start_time < kSeason1End; }

// Has no guard against 0 games, so build_profile checks matches_played before calling it.
float percent(uint32_t wins, uint32_t games) { return 100.0f * static_cast<float>(wins) / static_cast<float>(games); }

RankDisplay display_of(const RankDisplayFn& rank_display, uint32_t tier, uint32_t subrank) {
  // Calling an empty std::function would throw, so a fixed unranked display stands in.
  if (!rank_display) return RankDisplay{"Unranked", "#7B8499"};
  return rank_display(tier, subrank);
}

RankBadge badge_rank(uint32_t badge, const RankDisplayFn& rank_display) {
  // The last digit is the subrank, the rest the tier: 74 is tier 7, subrank 4.
  const uint32_t tier = badge / 10, subrank = badge % 10;
  RankDisplay d = display_of(rank_display, tier, subrank);
  return RankBadge{std::move(d.name), std::move(d.color), tier, subrank};
}

// Takes the first season 1 badge of at least 10 in history order, not the highest: 0, 63, 71 give
// 63.
std::optional<RankBadge> season1_rank(std::span<const MatchHistoryEntry> history, const RankDisplayFn& rank_display) {
  for (const MatchHistoryEntry& e : history) {
    if (in_season1(e) && e.ranked_display_badge && *e.ranked_display_badge >= kLowestBadge)
      return badge_rank(*e.ranked_display_badge, rank_display);
  }
  return std::nullopt;
}

std::optional<RankBadge> pre_mm_rank(std::span<const PreMmPick> picks,
                                     const std::unordered_map<uint64_t, PreMmMatchMeta>& metadata,
                                     const RankDisplayFn& rank_display) {
  for (const PreMmPick& pick : picks) {
    auto it = metadata.find(pick.match_id);
    if (it == metadata.end()) continue;
    const PreMmMatchMeta& m = it->second;
    // Any team but 0 reads team 1's average. The match average below replaces only a missing one;
    // a team average under 10 moves on to the next pick.
    std::optional<uint32_t> badge = pick.player_team == 0 ? m.average_badge_team0 : m.average_badge_team1;
    if (!badge) badge = m.average_badge;
    if (badge && *badge >= kLowestBadge) return badge_rank(*badge, rank_display);
  }
  return std::nullopt;
}

RosterPlayerProfile build_profile(const RosterProfileKey& key, const RosterProfileInputs& in,
                                  const HeroNameMap& hero_names, const RankDisplayFn& rank_display) {
  RosterPlayerProfile p;
  const uint32_t account = key.account_id;
  p.failure = in.failure;
  // Three cases: a failed request shows the unknown rank, a found row shows its rank, and an
  // answer without this player leaves the profile's defaults.
  if (!in.ranks_answered) {
    p.rank_failed = true;
    p.rank_name = kUnknownRankName;
  } else if (auto r = in.ranks.find(account); r != in.ranks.end()) {
    RankDisplay d = display_of(rank_display, r->second.rank, r->second.subrank);
    p.rank_name = std::move(d.name);
    p.rank_color = std::move(d.color);
    p.rank_tier = r->second.rank;
    p.rank_subrank = r->second.subrank;
  }

  static const std::vector<PlayerHeroStat> kNoStats;
  auto stats_it = in.hero_stats.find(account);
  const std::vector<PlayerHeroStat>& stats = stats_it != in.hero_stats.end() ? stats_it->second : kNoStats;
  // Null means that no result came for the account at all, which the branches below tell apart
  // from a result holding a failure.
  const HistoryResult* history = nullptr;
  if (auto h = in.histories.find(account); h != in.histories.end()) history = &h->second;

  // Without the statistics the total is unknown: the stored history holds fewer matches than
  // were played, so its length stands in only for a player the statistics list no games of.
  p.hero_stats_failed = !in.hero_stats_answered;
  uint64_t played = 0;
  for (const PlayerHeroStat& s : stats) played += s.matches_played;
  if (played == 0 && !p.hero_stats_failed && history && *history) played = (*history)->size();
  // Summed in 64 bits and capped, so a huge total cannot wrap to a small one.
  p.total_games = static_cast<uint32_t>(std::min<uint64_t>(played, UINT32_MAX));

  std::vector<const PlayerHeroStat*> top;
  for (const PlayerHeroStat& s : stats)
    if (s.matches_played > 0) top.push_back(&s);
  // Ties in games go by wins, then by answer order: 40 games with 20 wins come before 40 with 18.
  std::stable_sort(top.begin(), top.end(), [](const PlayerHeroStat* a, const PlayerHeroStat* b) {
    if (a->matches_played != b->matches_played) return a->matches_played > b->matches_played;
    return a->wins > b->wins;
  });
  for (size_t i = 0; i < top.size() && i < kTopHeroes; ++i) {
    const PlayerHeroStat& s = *top[i];
    p.top_heroes.push_back(
        TopHeroStat{hero_display_name(hero_names, s.hero_id), s.hero_id, s.matches_played, percent(s.wins, s.matches_played)});
  }

  // Searches all the statistics, so a hero outside the top five still gets figures; an unplayed
  // one leaves them at their defaults.
  if (key.hero_id) {
    auto on_hero = std::find_if(stats.begin(), stats.end(),
                                [&](const PlayerHeroStat& s) { return s.hero_id == *key.hero_id; });
    if (on_hero != stats.end() && on_hero->matches_played > 0) {
      p.hero_games = on_hero->matches_played;
      p.hero_win_rate = percent(on_hero->wins, on_hero->matches_played);
      p.hero_kda = static_cast<float>(uint64_t{on_hero->kills} + on_hero->assists) /
                   static_cast<float>(std::max<uint32_t>(on_hero->deaths, 1));
    }
  }

  if (history && *history) {
    const std::vector<MatchHistoryEntry>& rows = **history;
    for (size_t i = 0; i < rows.size() && i < kRecentMatches; ++i) {
      const MatchHistoryEntry& e = rows[i];
      p.recent_matches.push_back(RecentMatch{hero_display_name(hero_names, e.hero_id), e.match_id, e.start_time,
                                             e.hero_id, e.player_kills, e.player_deaths, e.player_assists,
                                             e.match_duration_s, e.won()});
    }
    for (size_t i = 0; i < rows.size() && i < kRecentMatchIds; ++i) p.recent_match_ids.push_back(rows[i].match_id);
    p.season1_rank = season1_rank(rows, rank_display);
    const std::vector<PreMmPick> picks = pick_pre_mm_matches(rows);
    p.pre_mm_rank = pre_mm_rank(picks, in.metadata, rank_display);
    // A failed metadata request counts only against players who had picks to ask about.
    p.badges_failed = !picks.empty() && !in.metadata_answered;
  } else if (history) {
    p.history_error = player_error_text("this player's recent matches", history->error());
    p.history_failure = history->error();
  } else {
    p.history_error = kHistoryNotCome;
  }

  if (auto v = in.visibility.find(account); v != in.visibility.end()) {
    if (v->second) p.steam_visibility = *v->second;
    else p.visibility_failure = v->second.error();
  }
  return p;
}

}  // namespace

std::optional<RosterProfileKey> roster_profile_key(const RosterEntry& entry) {
  if (!entry.account_id) return std::nullopt;
  return RosterProfileKey{*entry.account_id, entry.hero_id};
}

// Two passes in history order: mode 1 first, then whatever fills the remaining places. With A, B,
// C, D all before the cut-off and only B and D in mode 1, the picks are B, D, A.
std::vector<PreMmPick> pick_pre_mm_matches(std::span<const MatchHistoryEntry> history) {
  std::vector<PreMmPick> picks;
  for (const MatchHistoryEntry& e : history) {
    if (picks.size() >= kMaxPicks) break;
    if (before_cutoff(e) && e.game_mode == 1) picks.push_back(PreMmPick{e.match_id, e.player_team});
  }
  for (const MatchHistoryEntry& e : history) {
    if (picks.size() >= kMaxPicks) break;
    if (!before_cutoff(e)) continue;
    // The second pass meets the mode 1 rows again, so ids already picked have to be skipped.
    const bool taken = std::any_of(picks.begin(), picks.end(), [&](const PreMmPick& p) { return p.match_id == e.match_id; });
    if (!taken) picks.push_back(PreMmPick{e.match_id, e.player_team});
  }
  return picks;
}

std::vector<uint64_t> pre_mm_request_ids(std::span<const uint32_t> accounts,
                                         const std::unordered_map<uint32_t, HistoryResult>& histories) {
  std::vector<uint64_t> ids;
  std::unordered_set<uint64_t> requested;
  for (uint32_t account : accounts) {
    auto h = histories.find(account);
    if (h == histories.end() || !h->second) continue;
    // insert reports true only for a new id, so a shared match is asked once and the first order
    // stays: picks 11, 12 and 12, 13 give 11, 12, 13.
    for (const PreMmPick& pick : pick_pre_mm_matches(*h->second))
      if (requested.insert(pick.match_id).second) ids.push_back(pick.match_id);
  }
  return ids;
}

void add_rank_answers(RosterProfileInputs& in, std::span<const PlayerRankInfo> ranks) {
  for (const PlayerRankInfo& r : ranks) in.ranks.insert_or_assign(r.account_id, r);
}
void add_hero_stat_answers(RosterProfileInputs& in, std::span<const PlayerHeroStat> stats) {
  // Appends, because an account can have rows for several heroes. Adding the same answer twice
  // would double the games counted.
  for (const PlayerHeroStat& s : stats) in.hero_stats[s.account_id].push_back(s);
}
void add_metadata_answers(RosterProfileInputs& in, std::span<const PreMmMatchMeta> metas) {
  for (const PreMmMatchMeta& m : metas) in.metadata.insert_or_assign(m.match_id, m);
}

bool roster_profile_complete(const RosterPlayerProfile& p) {
  return !p.rank_failed && !p.hero_stats_failed && !p.badges_failed && !p.history_error;
}

RosterPlayerProfile merge_roster_profile(const RosterPlayerProfile& held, RosterPlayerProfile fresh) {
  // out is another name for fresh, so each flag cleared below is also cleared in fresh, and the
  // order of the checks matters.
  RosterPlayerProfile& out = fresh;
  if (fresh.rank_failed && !held.rank_failed) {
    out.rank_name = held.rank_name;
    out.rank_color = held.rank_color;
    out.rank_tier = held.rank_tier;
    out.rank_subrank = held.rank_subrank;
    out.rank_failed = false;
  }
  // Worked out before history_error is reset, since the later checks still need to know that the
  // history was replaced.
  const bool history_kept = fresh.history_error && !held.history_error;
  if (history_kept) {
    out.recent_matches = held.recent_matches;
    out.recent_match_ids = held.recent_match_ids;
    out.season1_rank = held.season1_rank;
    out.history_error.reset();
    out.history_failure.reset();
  }
  if (fresh.hero_stats_failed && !held.hero_stats_failed) {
    out.top_heroes = held.top_heroes;
    out.hero_games = held.hero_games;
    out.hero_win_rate = held.hero_win_rate;
    out.hero_kda = held.hero_kda;
    out.total_games = held.total_games;
    out.hero_stats_failed = false;
  } else if (history_kept && !out.hero_stats_failed && out.top_heroes.empty()) {
    // With no played heroes in the statistics, build_profile takes the total from the history's
    // length, which a failed history cannot give.
    out.total_games = held.total_games;  // counted from the held history
  }
  // The badges depend on the history's picks: a history kept from before keeps its badges.
  if ((fresh.badges_failed || history_kept) && !held.badges_failed && !held.history_error) {
    // The held history must have come as well: without it build_profile had no picks, so an unset
    // badges_failed there says nothing about the badges.
    out.pre_mm_rank = held.pre_mm_rank;
    out.badges_failed = false;
  }
  if (fresh.visibility_failure && !held.visibility_failure) {
    out.steam_visibility = held.steam_visibility;
    out.visibility_failure.reset();
  }
  // Comes last because it reads the flags cleared above; a failed visibility alone does not keep
  // the failure.
  if (roster_profile_complete(out)) out.failure.reset();
  return out;
}

RosterProfileMap assemble_roster_profiles(std::span<const RosterProfileKey> keys, const RosterProfileInputs& in,
                                          const HeroNameMap& hero_names, const RankDisplayFn& rank_display) {
  RosterProfileMap out;
  // Keys sharing an account read the same inputs and differ only in the figures on their hero.
  for (const RosterProfileKey& key : keys) out.insert_or_assign(key, build_profile(key, in, hero_names, rank_display));
  return out;
}

}  // namespace vv
