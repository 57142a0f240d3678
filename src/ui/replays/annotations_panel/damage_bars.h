#pragma once
// The damage pieces of the side panel: the Stats tab's clickable hero rows, a hero tab's card,
// its source rows and their empty note, and the row that holds the window buttons.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv {

// One row of the Stats tab's hero list.
struct StatsHeroRow {
  std::string name;
  uint32_t hero_id = 0;
  uint8_t slot = 0;
  uint8_t team = 0;
  uint32_t damage = 0;
  bool operator==(const StatsHeroRow&) const = default;
};

// (245,166,35) for Amber (team 2), (76,154,255) for Sapphire.
ui::Rgba team_colour(uint8_t team);
std::string team_name(uint8_t team);
// "{1,234,567} hero dmg".
std::string hero_damage_text(uint32_t damage);

// The share bar along a row's bottom: from (x0 + 1, y1 − 3), max((x1 − x0 − 2) · f, 3) long,
// 2 high, f = min(damage / largest, 1); none when f is 0.
struct ShareBarRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  bool operator==(const ShareBarRect&) const = default;
};
std::optional<ShareBarRect> stats_share_bar(float x0, float x1, float y1, uint32_t damage, uint32_t largest);

}  // namespace vv

namespace vv::ui {

// Marks: a flag and a slot.
struct SlotMark {
  bool set = false;
  uint8_t slot = 0;
  bool operator==(const SlotMark&) const = default;
};
struct StatsRowsResult {
  SlotMark hovered;
  SlotMark clicked;
};
StatsRowsResult stats_hero_rows(const std::vector<StatsHeroRow>& rows, uint32_t largest, SlotMark chart_hover,
                                SlotMark remembered, const TextureStore& textures);
void hero_damage_card(const TextureStore& textures, uint32_t hero_id, const std::string& name, const std::string& team,
                      Rgba team_colour, uint32_t damage);
// One source row per entry, 3 points apart.
void hero_damage_source_rows(const std::vector<DamageSourceRow>& sources, uint32_t total, uint32_t hero_id,
                             const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                             const TextureStore& textures);
void hero_damage_empty_note();
// The window selector's height: three options 22 high in a frame with an inner margin of 2.
inline constexpr float kWindowSelectorHeight = 26.0f;
// A left-to-right region of exactly width × height, items centred vertically.
void damage_window_row(float width, float height, const std::function<void()>& buttons);

}  // namespace vv::ui
