/*
 * Turns the hero catalogue into rows, one per call: the caller keeps the iterator, and each call
 * resumes there, skips heroes that cannot be played and joins the next one with the profile's
 * statistics.
 */
#include "src/replays/acquisition/profile_hero_rows.h"

#include <algorithm>

#include <fmt/format.h>

namespace vv {

std::optional<ProfileHeroRow> collect_profile_hero_rows(const std::map<uint32_t, HeroAsset>& heroes,
                                                        const LocalProfileSummary& profile,
                                                        std::map<uint32_t, HeroAsset>::const_iterator& position) {
  for (; position != heroes.end(); ++position) {
    const auto& [id, hero] = *position;
    if (!hero.player_selectable || hero.disabled) continue;
    ProfileHeroRow row;
    row.name = hero.name;
    row.texture_key = fmt::format("hero_{}", id);
    row.hero_id = id;
    const auto stat = profile.hero_stats_by_id.find(id);
    // The table by hero id wins; the favourite's own figures serve only when it has no entry
    // there.
    if (stat != profile.hero_stats_by_id.end()) {
      row.games = stat->second.games;
      row.winrate = stat->second.winrate;
    } else if (profile.favorite_hero_id == id && profile.favorite_hero_games != 0) {
      row.games = profile.favorite_hero_games;
      row.winrate = profile.favorite_hero_winrate;
    }
    row.is_top3 = std::find(profile.top_3_hero_ids.begin(), profile.top_3_hero_ids.end(), id) !=
                  profile.top_3_hero_ids.end();
    // The return skips the loop's own increment; without this step the next call would give the
    // same hero again.
    ++position;
    return row;
  }
  return std::nullopt;
}

}  // namespace vv
