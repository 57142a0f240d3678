/*
 * Completes the board's profile of the player's own row from the local summary. Rank, hero figures
 * and history are judged separately: a part is taken when the board has no profile or marks that
 * part as failed, and the summary has something to give.
 */
#include "src/ui/live_match/own_row_profile.h"

namespace vv::ui {

std::optional<RosterPlayerProfile> own_row_profile(const LocalProfileSummary& own, uint32_t account_id,
                                                   std::optional<uint32_t> hero_id, const RosterPlayerProfile* board) {
  if (own.account_id == 0 || own.account_id != account_id) return std::nullopt;
  RosterPlayerProfile p = board ? *board : RosterPlayerProfile{};
  bool filled = false;
  // A rank the profile names (tier 0 may be a rank not come yet: it stands for nothing).
  if ((!board || p.rank_failed) && own.rank_tier != 0) {
    p.rank_name = own.rank_name;
    p.rank_color = own.rank_color;
    p.rank_tier = own.rank_tier;
    p.rank_subrank = own.rank_subrank;
    p.rank_failed = false;
    filled = true;
  }
  if ((!board || p.hero_stats_failed) && own.total_games > 0) {
    p.total_games = own.total_games;
    // Reset first, so a row with no hero, or a hero without games, shows zero games and no rates
    // instead of the board's old figures.
    p.hero_games = 0;
    p.hero_win_rate.reset();
    p.hero_kda.reset();
    if (hero_id)
      if (const auto it = own.hero_stats_by_id.find(*hero_id); it != own.hero_stats_by_id.end() && it->second.games > 0) {
        p.hero_games = it->second.games;
        p.hero_win_rate = it->second.winrate;
        p.hero_kda = it->second.kda;
      }
    p.hero_stats_failed = false;
    filled = true;
  }
  if ((!board || p.history_error) && !own.recent_matches.empty()) {
    p.recent_matches.clear();
    p.recent_match_ids.clear();
    for (const MatchHistoryEntry& e : own.recent_matches) {
      // Pending entries count towards neither limit: of 40 others, the first 10 become match rows
      // and the first 30 give ids.
      if (e.is_local_pending) continue;
      if (p.recent_matches.size() < 10)
        p.recent_matches.push_back(RecentMatch{"", e.match_id, e.start_time, e.hero_id, e.player_kills,
                                               e.player_deaths, e.player_assists, e.match_duration_s, e.won()});
      if (p.recent_match_ids.size() < 30) p.recent_match_ids.push_back(e.match_id);
    }
    p.history_error.reset();
    p.history_failure.reset();
    filled = true;
  }
  if (!filled) return std::nullopt;
  // Badges are not filled here, so a failed badge part keeps the failure text.
  if (!p.rank_failed && !p.hero_stats_failed && !p.badges_failed && !p.history_error) p.failure.reset();
  return p;
}

}  // namespace vv::ui
