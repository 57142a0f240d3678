// The player's profile summary, built from its four answers.
#include "src/api/player_fetch.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/api/api_errors.h"

namespace vv {
namespace {

// The zero defaults matter: tally creates an entry through operator[] and adds to it at once.
struct Tally {
  uint32_t games = 0, wins = 0, kills = 0, deaths = 0, assists = 0;
};

// A percentage, not a fraction: 7 wins in 12 games give 58.3. Games count as at least 1, so no
// games give 0 instead of a division by zero.
float win_rate(uint32_t wins, uint32_t games) {
  return static_cast<float>(wins) / static_cast<float>(std::max<uint32_t>(games, 1)) * 100.0f;
}
// Kills and assists are added in 64 bits so that the sum cannot wrap, and deaths count as at least
// 1: 8 kills, 4 assists and no deaths give 12.
float kda(uint32_t kills, uint32_t assists, uint32_t deaths) {
  return static_cast<float>(static_cast<uint64_t>(kills) + assists) / static_cast<float>(std::max<uint32_t>(deaths, 1));
}

std::unordered_map<uint32_t, Tally> tally(std::span<const MatchHistoryEntry> rows) {
  std::unordered_map<uint32_t, Tally> out;
  for (const auto& r : rows) {
    Tally& t = out[r.hero_id];
    ++t.games;
    if (r.won()) ++t.wins;
    t.kills += r.player_kills;
    t.deaths += r.player_deaths;
    t.assists += r.player_assists;
  }
  return out;
}

std::string hero_name(const HeroNameMap& names, uint32_t id) {
  if (auto it = names.find(id); it != names.end()) return it->second;
  return fmt::format("Hero {}", id);
}

}  // namespace

// Missing Steam, rank or hero answers leave their defaults in place; only a failed history sets
// the error. The order of the steps matters: the API figures go into hero_stats_by_id first, the
// history fills the gaps, and the favourite then reads its figures from that map.
LocalProfileSummary build_profile_summary(uint32_t account_id,
                                          const std::optional<std::vector<PlayerSteamInfo>>& steam,
                                          const std::optional<std::vector<PlayerRankInfo>>& ranks,
                                          const std::optional<std::vector<PlayerHeroStat>>& hero_stats,
                                          const ServiceResult<std::vector<MatchHistoryEntry>>& history,
                                          const HeroNameMap& hero_names, const RankAssetMap& rank_map,
                                          std::string_view fallback_name) {
  LocalProfileSummary s;
  s.account_id = account_id;
  s.loading = false;

  // Steam summary: the last record.
  const PlayerSteamInfo* steam_row = steam && !steam->empty() ? &steam->back() : nullptr;
  s.persona_name = steam_row && !steam_row->personaname.empty() ? steam_row->personaname : std::string(fallback_name);
  if (steam_row) {
    if (!steam_row->avatarmedium.empty()) s.avatar_url = steam_row->avatarmedium;
    else if (!steam_row->avatar.empty()) s.avatar_url = steam_row->avatar;
  }

  // Rank: the last record, named from the rank map only.
  s.rank_name = "Unranked";
  s.rank_color = kUnrankedColor;
  if (ranks && !ranks->empty()) {
    const PlayerRankInfo& r = ranks->back();
    s.rank_tier = r.rank;
    s.rank_subrank = r.subrank;
    auto it = rank_map.find(r.rank);
    const std::string tier_name = it != rank_map.end() ? it->second.name : std::string("Unranked");
    static constexpr std::string_view kNumerals[] = {"I", "II", "III", "IV", "V", "VI"};
    // The tests for 0 and for at most 6 keep the index subrank - 1 inside the six numerals:
    // subrank 3 reads element 2, "III".
    if (r.rank == 0) s.rank_name = "Unranked";
    else if (r.subrank == 0) s.rank_name = tier_name;
    else if (r.subrank <= 6) s.rank_name = fmt::format("{} {}", tier_name, kNumerals[r.subrank - 1]);
    else s.rank_name = tier_name + " ";
    if (it != rank_map.end() && !it->second.color.empty()) s.rank_color = it->second.color;
  }

  // Per-hero statistics from the API.
  if (hero_stats) {
    for (const PlayerHeroStat& h : *hero_stats) {
      s.total_games += h.matches_played;
      // An unplayed hero gets no entry, which leaves its place free for the history's tally below.
      if (h.matches_played == 0) continue;
      s.hero_stats_by_id[h.hero_id] =
          HeroProfileStat{h.hero_id, h.matches_played, h.wins, win_rate(h.wins, h.matches_played), kda(h.kills, h.assists, h.deaths)};
    }
  }

  // History tallies.
  const std::vector<MatchHistoryEntry> no_rows;
  // A failed history is read as an empty one, so the later steps need no check of their own.
  // no_rows is a named local because the reference is used to the end of the function.
  const std::vector<MatchHistoryEntry>& rows = history ? *history : no_rows;
  if (!history) {
    s.error = player_error_text("your match history", history.error());
    s.failure = s.history_failure = history.error();
  }
  for (const auto& [hero, t] : tally(rows)) {
    // The API figures win; the history adds only heroes that have none.
    if (!s.hero_stats_by_id.contains(hero))
      s.hero_stats_by_id[hero] = HeroProfileStat{hero, t.games, t.wins, win_rate(t.wins, t.games), kda(t.kills, t.assists, t.deaths)};
  }
  // Takes rows from the front, so the history must come newest first for these to be the recent
  // ones. The min is needed because first() must not ask for more rows than there are.
  const auto recent = tally(std::span<const MatchHistoryEntry>(rows).first(std::min<size_t>(rows.size(), 30)));

  // Favourite hero.
  bool have_favourite = false;
  if (!recent.empty()) {
    auto best = recent.begin();
    for (auto it = recent.begin(); it != recent.end(); ++it) {
      // More games win, then more wins: 5 games with 3 wins beat 5 with 2. A full tie keeps the
      // hero met first in the map's unspecified order.
      if (it->second.games > best->second.games ||
          (it->second.games == best->second.games && it->second.wins > best->second.wins))
        best = it;
    }
    const uint32_t id = best->first;
    s.favorite_hero_id = id;
    // The recent rows choose the hero, but the figures shown are its overall ones: 12 of the last
    // 30 games may appear as 200 from the API.
    if (auto st = s.hero_stats_by_id.find(id); st != s.hero_stats_by_id.end()) {
      s.favorite_hero_games = st->second.games;
      s.favorite_hero_winrate = st->second.winrate;
      s.favorite_hero_kda = st->second.kda;
    } else {
      const Tally& t = best->second;
      s.favorite_hero_games = t.games;
      s.favorite_hero_winrate = win_rate(t.wins, t.games);
      s.favorite_hero_kda = kda(t.kills, t.assists, t.deaths);
    }
    have_favourite = true;
  } else if (hero_stats && !hero_stats->empty()) {
    const PlayerHeroStat* best = &hero_stats->front();
    // Reached when there are no history rows. The >= lets a later row replace an earlier one with
    // equally many games.
    for (const auto& h : *hero_stats)
      if (h.matches_played >= best->matches_played) best = &h;
    s.favorite_hero_id = best->hero_id;
    s.favorite_hero_games = best->matches_played;
    s.favorite_hero_winrate = win_rate(best->wins, best->matches_played);
    s.favorite_hero_kda = kda(best->kills, best->assists, best->deaths);
    have_favourite = true;
  }
  if (have_favourite) {
    s.favorite_hero_name = hero_name(hero_names, *s.favorite_hero_id);
    // The favourite leads even if others have more games. With favourite 7 and heroes 3, 7, 9, 12
    // in order of games played, the list becomes 7, 3, 9.
    s.top_3_hero_ids.push_back(*s.favorite_hero_id);
    if (hero_stats) {
      std::vector<const PlayerHeroStat*> played;
      for (const auto& h : *hero_stats)
        if (h.matches_played > 0) played.push_back(&h);
      std::stable_sort(played.begin(), played.end(), [](const PlayerHeroStat* a, const PlayerHeroStat* b) {
        return a->matches_played > b->matches_played;
      });
      for (const PlayerHeroStat* h : played) {
        if (s.top_3_hero_ids.size() >= 3) break;
        if (std::find(s.top_3_hero_ids.begin(), s.top_3_hero_ids.end(), h->hero_id) == s.top_3_hero_ids.end())
          s.top_3_hero_ids.push_back(h->hero_id);
      }
    }
  } else {
    s.favorite_hero_id.reset();
    s.favorite_hero_name = "No Recent Hero";
    s.favorite_hero_games = 0;
    s.favorite_hero_winrate = 0;
    s.favorite_hero_kda = 0;
  }

  s.recent_matches.assign(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(rows.size(), 40)));
  s.all_matches = rows;
  return s;
}

}  // namespace vv
