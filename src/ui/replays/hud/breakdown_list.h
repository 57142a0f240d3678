#pragma once
// The damage breakdown list of one slot, window and direction: the split by type, the hero
// damage block, the source rows, the target or attacker rows and the total. The source row is
// also the side panel's.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/replay_timeline.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/hud/hud_paint.h"

namespace vv::ui::hud {

// One source row over r (22 points high): background, share bar, icon or glyph square, name,
// "x{hits} · {p}%" and the damage.
struct SourceRowLayout {
  ScreenRect row{};
  Rgba color{};                  // damage_source_color
  std::optional<ScreenRect> bar;  // the share bar, when the share is above 0
  ScreenRect icon{};
  std::vector<std::string> icon_keys;
  HudText glyph;  // painted in the icon square when no key has a texture
  HudText name;
  ScreenRect name_clip{};
  HudText meta;
  HudText damage;
};
SourceRowLayout source_row_layout(const ScreenRect& r, const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                                  const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog);
void paint_source_row(Painter& painter, const SourceRowLayout& layout, const TextureStore& textures);

// One source row laid out in the current window at the full available width (at least 80);
// reacts to nothing.
void damage_sources_summary(const DamageSourceRow& e, uint32_t total, uint32_t hero_id,
                            const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                            const TextureStore& textures);

// The split by type: gun, spirit, melee, other segments from the bar's left edge, each v / Tsum
// of the width (Tsum = max(sum, direction total)), clipped to the bar; zero values are left out.
struct TypeSegment {
  ScreenRect rect{};
  Rgba color{};
  bool operator==(const TypeSegment&) const = default;
};
std::vector<TypeSegment> type_bar_segments(const ScreenRect& bar, uint32_t gun, uint32_t spirit, uint32_t melee,
                                           uint32_t other, uint32_t direction_total);
// "■ Weapon {}" (also when everything is 0), "■ Spirit {}", "■ Melee {}" for the non-zero sums.
std::vector<HudText> type_legend(uint32_t gun, uint32_t spirit, uint32_t melee, uint32_t other, uint32_t direction_total);

// One actor row over r (18 points high).
struct ActorRowLayout {
  ScreenRect row{}, icon{};
  std::optional<std::string> icon_key;
  Rgba color{};
  HudText label, amount;
};
ActorRowLayout actor_row_layout(const ScreenRect& r, const DamagePartyRow& a, uint32_t total, const ReplayTimeline& timeline,
                                const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog);
void damage_actor_row(const DamagePartyRow& a, uint32_t total, const ReplayTimeline& timeline,
                      const std::map<uint32_t, HeroAsset>& hero_names, const BuildsCatalog* catalog,
                      const TextureStore& textures);

// What the list shows for one direction.
struct BreakdownListPlan {
  bool hero_block = false;      // outgoing only
  bool hero_pillars = false;    // else the no-hero-damage text
  size_t hero_rows = 0;         // at most 7
  size_t source_rows = 0;       // at most 8; none: the no-damage text
  std::string actor_heading;    // "TARGETS" or "ATTACKERS"; empty without actors
  size_t actor_rows = 0;        // at most 5
  std::string to_heroes;        // "{} to heroes"
  std::string footer;           // "Total Damage: {}"
  bool operator==(const BreakdownListPlan&) const = default;
};
BreakdownListPlan breakdown_list_plan(bool outgoing, const DamageWindow& totals);

// The whole list for one direction (outgoing: damage dealt) in the current window.
void damage_breakdown_list(bool outgoing, uint32_t hero_id, const DamageWindow& totals, const ReplayTimeline& timeline,
                           const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                           const BuildsCatalog* catalog, const TextureStore& textures);

inline constexpr char kNoHeroDamage[] = "No hero damage recorded in selected window.";
inline constexpr char kNoDamage[] = "No damage recorded in selected window.";

}  // namespace vv::ui::hud
