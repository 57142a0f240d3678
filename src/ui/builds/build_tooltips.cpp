#include "src/ui/builds/build_tooltips.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace vv {

ScaledValue scaled_stat_value(const ItemStatEntry& entry, const BuildStatTotals& totals) {
  const float v = entry.value;
  float out = v;
  if (entry.scale) {
    const StatScaleSpec& s = *entry.scale;
    const bool duration = s.specific_stat_scale_type == "ETechDuration" ||
                          std::find(s.scaling_stats.begin(), s.scaling_stats.end(), "ETechDuration") !=
                              s.scaling_stats.end();
    if (s.class_name == "scale_function_tech_damage") out = v + s.stat_scale * totals.spirit_power;
    else if (s.specific_stat_scale_type == "ETechPower" && s.stat_scale != 0.0f) out = v + s.stat_scale * totals.spirit_power;
    else if (duration) out = v * (1.0f + totals.ability_duration / 100.0f);
    else if (s.specific_stat_scale_type == "ETechCooldown")
      out = v * (1.0f - std::min(totals.cooldown_reduction, 75.0f) / 100.0f);
    else if (s.specific_stat_scale_type == "ETechRange" || s.specific_stat_scale_type == "ETechRadius")
      out = v * (1.0f + totals.ability_range / 100.0f);
  }
  return {std::fabs(out - v) > 0.01f, out};
}

std::vector<const ItemStatEntry*> item_tooltip_stats(const ShopItem& item) {
  std::vector<const ItemStatEntry*> out;
  for (const ItemStatEntry& s : item.stats)
    if ((s.innate || s.important) && out.size() < 7) out.push_back(&s);
  return out;
}

std::vector<const ItemStatEntry*> ability_tooltip_stats(const HeroAbility& ability) {
  std::vector<const ItemStatEntry*> out;
  for (const ItemStatEntry& s : ability.stats)
    if ((s.innate || s.important || s.scale) && out.size() < 6) out.push_back(&s);
  return out;
}

std::string_view slot_display_name(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "Weapon";
    case ItemSlot::Spirit: return "Spirit";
    default: return "Vitality";
  }
}

ui::Rgba slot_colour(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return {255, 182, 66};
    case ItemSlot::Spirit: return {206, 147, 255};
    default: return {52, 217, 123};
  }
}

std::string item_tier_line(const ShopItem& item) {
  std::string out = fmt::format("Tier {} {}", item.tier, slot_display_name(item.slot));
  if (item.is_active) out += "  •  ACTIVE";
  else if (item.imbue && !item.imbue->empty()) out += "  •  IMBUE";
  return out;
}

int ability_reached_tier(size_t points) {
  return static_cast<int>(std::min<size_t>(points == 0 ? 0 : points - 1, 3));
}

std::optional<AbilityStatusText> ability_status_text(size_t points) {
  if (points == 0) return std::nullopt;
  const int k = ability_reached_tier(points);
  constexpr ui::Rgba kGold{255, 209, 71};
  if (k == 0) return AbilityStatusText{"Unlocked", {206, 147, 255}};
  if (k < 3) return AbilityStatusText{fmt::format("Tier {} / 3", k), kGold};
  return AbilityStatusText{"Tier 3 Max", kGold};
}

}  // namespace vv
