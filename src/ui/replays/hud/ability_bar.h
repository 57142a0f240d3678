#pragma once
// The HUD's ability bar: the four abilities of the selected player with icons, cooldowns,
// charges, key badges and upgrade pips, their tooltips, and the invested ability points.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui::hud {

struct AbilityBarPlacement {
  bool beside = false;  // beside the player card, else above it
  float width = 0, height = 0, gap = 0, slot = 0;
  float x = 0, y = 0;
  bool operator==(const AbilityBarPlacement&) const = default;
};
AbilityBarPlacement ability_bar_placement(const ScreenRect& card, float yb, float lim, bool minimap, const ScreenRect& viewport);

// The data of ability slot i (0 to 3).
struct AbilitySlotChoice {
  const AbilityDetail* entry = nullptr;
  const HeroAbility* ability = nullptr;
  uint8_t rank = 0;
  bool trained = false;
  uint8_t tier = 0;  // max(rank - 1, 0)
  float cd = 0;
  bool on_cd = false;
  int16_t charges = 0;
  bool recent = false;  // ranked up at most 2.5 s ago
};
// Slot bytes are spaced (0, 2, 4, 6) when any is 4 or more, or when 2 appears without 1 or 3.
AbilitySlotChoice ability_slot_choice(const std::vector<AbilityDetail>& entries, const HeroCatalogEntry* hero, int i,
                                      float current_time_s);
std::string ability_title(const AbilitySlotChoice& c, int i);
std::string ability_status(const AbilitySlotChoice& c);
// "Invested Upgrade AP: {}\nTotal Ability Ranks: {}"
std::string ability_points_text(const std::vector<AbilityDetail>& entries);
uint32_t invested_points(const std::vector<AbilityDetail>& entries);

// Paints slot i into its square.
void paint_ability_slot(Painter& painter, const ScreenRect& square, int i, const AbilitySlotChoice& c,
                        const std::optional<platform::TextureHandle>& icon);

void hud_ability_bar(Painter& painter, const ScreenRect& card, float yb, float lim, bool minimap, const ScreenRect& viewport,
                     const std::vector<AbilityDetail>& entries, uint32_t hero_id, const ReplayViewState& view,
                     const ReplayTimeline& timeline, const BuildsCatalog* catalog, const TextureStore& textures);

}  // namespace vv::ui::hud
