/*
 * Walks the rosters and the players' statistics and collects the pictures they refer to into flat
 * lists. Repeats are kept, so two players with the same item give two entries.
 */
#include "src/ui/live_match/live_match_pictures.h"

namespace vv {

std::vector<PictureWant> roster_pictures(const LiveMatchState& live) {
  std::vector<PictureWant> out;
  const LogWatcherState& now = live.live_state;
  for (const auto* team : {&now.friendly, &now.enemy})
    for (const auto& p : *team)
      for (uint32_t item : p.item_ids) out.push_back(ItemPicture{item});
  // The held match is a state of its own, so its items have to be listed separately from the live
  // ones.
  if (live.post_match_view) {
    const LogWatcherState& held = live.post_match_view->state;
    for (const auto* team : {&held.friendly, &held.enemy})
      for (const auto& p : *team)
        for (uint32_t item : p.item_ids) out.push_back(ItemPicture{item});
  }
  // Rows whose hero is not known yet add nothing.
  for (const auto* team : {&now.friendly, &now.enemy})
    for (const auto& p : *team)
      if (p.hero_id) out.push_back(HeroPicture{*p.hero_id});
  return out;
}

std::vector<PictureWant> roster_stats_pictures(const LiveMatchState& live) {
  std::vector<PictureWant> out;
  for (const auto& [key, stats] : live.roster_player_stats) {
    out.push_back(RankPicture{stats.rank_tier, stats.rank_subrank});
    // Each pointer leads to an optional: the first star reaches the optional, the second its rank.
    for (const auto* peak : {&stats.season1_rank, &stats.pre_mm_rank})
      if (*peak) out.push_back(RankPicture{(*peak)->tier, (*peak)->subrank});
    for (const auto& hero : stats.top_heroes) out.push_back(HeroPicture{hero.hero_id});
    for (const auto& match : stats.recent_matches) out.push_back(HeroPicture{match.hero_id});
  }
  return out;
}

}  // namespace vv
