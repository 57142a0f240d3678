#pragma once
// The hover pop-up of one roster player: name and Steam visibility, rank history, chips, the
// five most played heroes, level and objective damage, and the Steam hint.
#include <optional>
#include <string>

#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

struct VisibilityBadge {
  const char* text;
  Rgba colour;
};
// Without a profile, the Unknown badge; while a failed check is asked again, a dash.
VisibilityBadge steam_visibility_badge(const RosterPlayerProfile* profile);

struct RankHistoryCell {
  const char* title;
  std::optional<RankBadge> rank;
  const char* fallback;
};
// EST. RANK (the estimate, "Unranked" without one, "—" when it did not come), SEASON 1 (only
// when known), PRE-MM.
std::vector<RankHistoryCell> rank_history_cells(const RosterPlayerProfile& profile);
// What stands in the top heroes' place without any: none listed, or none came.
const char* top_heroes_empty_text(const RosterPlayerProfile& profile);

// "Level {}  •  Objective Damage: {}", either half alone, or none when both are 0.
std::optional<std::string> detail_level_line(uint32_t level, uint32_t objective_damage);
// Green from 54, gold from 48, else red (NaN too).
Rgba top_hero_win_rate_colour(float win_rate);

void draw_player_detail(const RosterEntry& player, const RosterPlayerProfile* profile, const TextureStore& textures);
void draw_rank_history_column(const char* title, const std::optional<RankBadge>& rank, const TextureStore& textures,
                              const char* fallback, float width);

}  // namespace vv::ui
