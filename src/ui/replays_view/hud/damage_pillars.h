#pragma once
// How a damage source is named, coloured and given an icon, and the pillar chart: one stacked
// column of a player's damage sources, block heights by share, column length against a scale.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/slot_queries.h"
#include "src/ui/replays_view/hud/hud_paint.h"

namespace vv::ui::hud {

// Built-in name, colour and icon glyph of a damage kind: 1 "Gun Damage", 2 and 7 "Spirit
// Damage", 3 "Melee", 11 "Gun Headshots", every other kind "Other Damage".
std::string_view damage_kind_name(uint8_t kind);
Rgba damage_kind_color(uint8_t kind);
std::string_view damage_kind_glyph(uint8_t kind);

struct DamageSourceLabel {
  std::string name;
  std::optional<std::string> icon_key;  // "ability_{}" or "item_{}"
  bool operator==(const DamageSourceLabel&) const = default;
};
// Source 0: the kind's name. Otherwise the first of: an ability of the given hero, an ability of
// any catalog hero, a catalog item, an item asset, then by kind ("Gun Damage", "Melee", "Gun
// Headshots", else "Ability #{}").
DamageSourceLabel damage_source_label(uint32_t source_id, uint8_t kind, uint32_t hero_id,
                                      const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog);
// Source 0: the kind's colour; otherwise a colour hashed from the source and the kind, the same
// on every run.
Rgba damage_source_color(uint32_t source_id, uint8_t kind);
// The texture keys to try for a source's icon: the label's key, then "item_{}" and "ability_{}".
std::vector<std::string> source_icon_keys(const DamageSourceLabel& label, uint32_t source_id);

}  // namespace vv::ui::hud
