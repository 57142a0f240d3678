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
#include "src/ui/replays/hud/hud_paint.h"

namespace vv::ui::hud {

// Built-in name, colour and icon glyph of a damage kind: 1 "Gun Damage", 2 and 7 "Spirit
// Damage", 3 "Melee", 11 "Gun Headshots", kDamageTypeBeforeRecording "Before the recording", every
// other kind "Other Damage".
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

// One block of the pillar chart.
struct PillarBlock {
  ScreenRect rect{};
  Rgba color{};
  size_t index = 0;  // position in the source list
  uint32_t source_id = 0;
  uint8_t kind = 0;
  std::string hover;  // "{name}\n{damage} damage ({share:.1f}% · {hits} hits)"
  bool edge_lines = false;
  ScreenRect clip{};  // the block shrunk by 1
  std::optional<ScreenRect> icon;            // where the icon goes
  std::optional<platform::TextureHandle> icon_texture;  // none: the placeholder square (full texts only)
  bool icon_placeholder = false;
  std::vector<HudText> texts;
};
struct PillarLayout {
  ScreenRect background{};
  std::vector<PillarBlock> blocks;
};
// Blocks stacked down from the top; the column is O / max(S, O) of the height, at least 4.
PillarLayout pillar_layout(const ScreenRect& r, const std::vector<DamageSourceRow>& sources, uint32_t own_total,
                           uint32_t scale_total, uint32_t hero_id, const std::map<uint32_t, ItemAsset>& items,
                           const BuildsCatalog* catalog, const TextureStore& textures);
void paint_pillars(Painter& painter, const PillarLayout& layout);
// The chart over r in the current window, with the blocks' hover texts.
void damage_source_pillars(const ScreenRect& r, const std::vector<DamageSourceRow>& sources, uint32_t own_total,
                           uint32_t scale_total, uint32_t hero_id, const std::map<uint32_t, ItemAsset>& items,
                           const BuildsCatalog* catalog, const TextureStore& textures, std::string_view salt);

// One player of the damage board.
struct BoardPlayer {
  uint8_t slot = 0;
  uint32_t hero_id = 0;
  std::string name;
};
struct PlayerColumnLayout {
  ScreenRect portrait{}, name_plate{}, stripe{}, total{}, pillars{};
  std::string portrait_hover;
  std::vector<std::string> portrait_keys;  // "hero_vert_{}", "hero_{}"
  HudText initials, name, total_text;
  Rgba team_color{};
};
// A column of width cw and height ch from its top-left; items 2 points apart.
PlayerColumnLayout player_column_layout(Point2 origin, float cw, float ch, float ph, const BoardPlayer& player,
                                        uint32_t total, Rgba team_color, const std::map<uint32_t, HeroAsset>& hero_names,
                                        const BuildsCatalog* catalog);
void breakdown_player_column(float cw, float ch, float ph, const BoardPlayer& player,
                             const std::vector<DamageSourceRow>& sources, uint32_t total, Rgba team_color,
                             uint32_t scale_total, std::string_view salt, int salt_index,
                             const std::map<uint32_t, HeroAsset>& hero_names, const std::map<uint32_t, ItemAsset>& items,
                             const BuildsCatalog* catalog, const TextureStore& textures);

}  // namespace vv::ui::hud
