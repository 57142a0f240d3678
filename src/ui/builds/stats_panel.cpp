#include "src/ui/builds/stats_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/ui/components/widget_math.h"

namespace vv {

std::vector<StatGroup> stat_groups(const BuildStatTotals& t) {
  constexpr ui::Rgba kWeapon{255, 182, 66}, kSpirit{206, 147, 255}, kVitality{52, 217, 123}, kGold{255, 209, 71};
  auto pct = [](float v) { return format_number_trimmed(v) + "%"; };
  const double dmg = std::round(static_cast<double>(t.bullet_damage));
  std::vector<StatGroup> out;
  out.push_back({"Weapon", kWeapon, 18,
                 {{"DMG", fmt::format("{}", dmg <= 0 ? 0LL : static_cast<long long>(dmg)),
                   fmt::format("Bullet Damage ({:.1f} raw = Base + Boons + Weapon %)", t.bullet_damage), kWeapon},
                  {"AMMO", fmt::format("{}", t.magazine), "Magazine Size", kWeapon},
                  {"RATE", pct(t.fire_rate), "Innate Bonus Fire Rate", kWeapon}},
                 pct(t.weapon_damage_percent), t.weapon});
  out.push_back({"Spirit", kSpirit, 18,
                 {{"CD", pct(t.cooldown_reduction), "Ability Cooldown Reduction", kSpirit},
                  {"RNG", pct(t.ability_range), "Ability Range", kSpirit},
                  {"DUR", pct(t.ability_duration), "Ability Duration", kSpirit}},
                 format_number_trimmed(t.spirit_power), t.spirit});
  out.push_back({"Vitality", kVitality, 0,
                 {{"SPD", fmt::format("{:.1f} m", t.move_speed), "Move Speed", kGold},
                  {"REG", format_number_trimmed(t.health_regen) + " HP", "Health Regen / sec", kVitality},
                  {"SR", pct(t.spirit_resist), "Spirit Armor", kSpirit},
                  {"BR", pct(t.bullet_resist), "Bullet Armor", kVitality}},
                 format_number_trimmed(t.max_health) + " HP", t.vitality});
  return out;
}

std::string investment_tooltip(std::string_view slot_name, const SlotInvestment& inv) {
  const std::string next = inv.next_threshold
                               ? fmt::format("Next threshold: {} souls", ui::format_thousands(*inv.next_threshold))
                               : std::string("Max tier reached");
  return fmt::format("{} Investment\nSpent: {} souls (Tier {}/{})\nInvestment Bonus: +{}\n{}", slot_name,
                     ui::format_thousands(inv.souls), inv.tier, kMaxInvestmentTier, format_number_trimmed(inv.bonus),
                     next);
}

bool investment_bar_lit(size_t bar, const SlotInvestment& inv) { return bar < inv.tier; }

size_t inventory_slot_index(size_t row, size_t column) { return 2 * column + row; }

float inventory_cell_size(float available_width) {
  return std::clamp(std::floor((available_width - 25) / 6), 36.0f, 52.0f);
}

bool lower_boon_level(uint32_t& level) {
  if (level < 2) return false;
  --level;
  return true;
}

bool raise_boon_level(uint32_t& level) {
  if (level >= kMaxBoonLevel) return false;
  ++level;
  return true;
}

std::string boon_level_label(const std::optional<BuildStatTotals>& totals, uint32_t level) {
  return fmt::format("Lv. {}", std::max(totals ? totals->boon_level : 0u, level));
}

std::string to_next_label(uint32_t souls) { return fmt::format("{} TO NEXT", ui::format_thousands(souls)); }
std::string item_value_label(uint32_t souls) { return "$" + ui::format_thousands(souls); }
bool stats_panel_wide(float available_width) { return available_width >= 390; }

}  // namespace vv
