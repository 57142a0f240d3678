// Damage source names and colours, and the pillar chart.
#include "src/ui/replays_view/hud/damage_pillars.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/replays_view/hud/hud_text.h"

namespace vv::ui::hud {

// Kinds 2 and 7 are treated as one here, and in the colours and glyphs too.
std::string_view damage_kind_name(uint8_t kind) {
  switch (kind) {
    case 1: return "Gun Damage";
    case 2:
    case 7: return "Spirit Damage";
    case 3: return "Melee";
    case 11: return "Gun Headshots";
    default: return "Other Damage";
  }
}

Rgba damage_kind_color(uint8_t kind) {
  switch (kind) {
    case 1: return {0xC4, 0x83, 0x1D};
    case 2:
    case 7: return {0x7B, 0x46, 0xB8};
    case 3: return {0x4B, 0x9A, 0x6E};
    case 11: return {0xE0, 0x5C, 0x3E};
    default: return {0x70, 0x78, 0x86};
  }
}

std::string_view damage_kind_glyph(uint8_t kind) {
  switch (kind) {
    case 1: return "G";
    case 2:
    case 7: return "S";
    case 3: return "M";
    default: return "\u2022";
  }
}

// Looks for the most specific name first: the hero's own abilities, those of any hero, the
// catalog's shop items, then the item assets. An id found nowhere falls back to its kind, or to a
// numbered name: id 42 of kind 2 becomes "Ability #42".
DamageSourceLabel damage_source_label(uint32_t sid, uint8_t kind, uint32_t hero_id,
                                      const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog) {
  if (sid == 0) return {std::string(damage_kind_name(kind)), std::nullopt};
  const std::string ability_key = fmt::format("ability_{}", sid);
  if (const HeroCatalogEntry* h = catalog_hero(catalog, hero_id))
    for (const HeroAbility& a : h->abilities)
      if (a.id == sid) return {a.name, ability_key};
  if (catalog)
    for (const HeroCatalogEntry& h : catalog->heroes)
      for (const HeroAbility& a : h.abilities)
        if (a.id == sid) return {a.name, ability_key};
  if (const ShopItem* item = catalog_item(catalog, sid)) return {item->name, fmt::format("item_{}", sid)};
  if (const auto it = items.find(sid); it != items.end()) return {it->second.name, fmt::format("item_{}", sid)};
  switch (kind) {
    case 1: return {"Gun Damage", std::nullopt};
    case 3: return {"Melee", std::nullopt};
    case 11: return {"Gun Headshots", std::nullopt};
    default: return {fmt::format("Ability #{}", sid), ability_key};
  }
}

// Derives the colour from id and kind alone, so a source looks the same wherever it is shown. The
// multiplications wrap on purpose, as unsigned arithmetic allows. Id 1 with kind 0 gives hue 183,
// value 0.62 and saturation 0.676, which becomes (51, 153, 158).
Rgba damage_source_color(uint32_t sid, uint8_t kind) {
  if (sid == 0) return damage_kind_color(kind);
  const uint32_t hv = (sid * 0x9E3779B1u) ^ (static_cast<uint32_t>(kind) * 0x85EBCA77u);
  const double hue = static_cast<double>((hv >> 16) % 360);
  // Value stays within 0.6 to 0.74 and saturation within 0.58 to 0.74, so no hash gives a
  // near-black, white or grey colour.
  const double val = 0.6 + 0.14 * static_cast<double>(hv & 7) / 7.0;
  const double sat = 0.58 + 0.16 * static_cast<double>((hv >> 8) & 15) / 15.0;
  const double c = val * sat;
  const double x = c * (1.0 - std::fabs(std::fmod(hue / 60.0, 2.0) - 1.0));
  const double m = val - c;
  double r = 0, g = 0, b = 0;
  // Standard HSV to RGB: each 60-degree sector picks which channels get c and x, and m lifts all
  // three to the wanted value.
  if (hue < 60) r = c, g = x;
  else if (hue < 120) r = x, g = c;
  else if (hue < 180) g = c, b = x;
  else if (hue < 240) g = x, b = c;
  else if (hue < 300) r = x, b = c;
  else r = c, b = x;
  const auto channel = [m](double v) {
    return static_cast<uint8_t>(std::clamp(std::round((v + m) * 255.0), 0.0, 255.0));
  };
  return {channel(r), channel(g), channel(b), 255};
}

// Keys are in order of preference, and paint_source_row takes the first with a texture. The
// label's key may appear twice, which changes nothing: ability_42 for id 42 gives ability_42,
// item_42, ability_42. Id 0 without a label key gives an empty list, so the glyph is painted.
std::vector<std::string> source_icon_keys(const DamageSourceLabel& label, uint32_t sid) {
  std::vector<std::string> keys;
  if (label.icon_key) keys.push_back(*label.icon_key);
  if (sid != 0) {
    keys.push_back(fmt::format("item_{}", sid));
    keys.push_back(fmt::format("ability_{}", sid));
  }
  return keys;
}

}  // namespace vv::ui::hud
