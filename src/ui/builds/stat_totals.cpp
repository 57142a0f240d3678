/*
 * Adds up what a hero's level, the items held and the souls spent on them give, and formats such
 * numbers for display. refresh_build_stat_totals looks the hero up and calls
 * compute_build_stat_totals only when its key no longer matches. That function sums the innate
 * stats in one pass over the inventory and then derives the results in a fixed order: investment
 * bonuses feed spirit power, which feeds the resists before they are stacked.
 */
#include "src/ui/builds/stat_totals.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace vv {
namespace {

struct TierRow {
  uint32_t from;
  float weapon, vitality, spirit;
};

// The rows must rise in from and start at 0: slot_investment stops at the first threshold not
// reached and needs a row for no souls. The bonuses are totals for a tier, not steps to add up.
constexpr std::array<TierRow, 12> kTiers{{
    {0, 0, 0, 0},
    {800, 9, 9, 7},
    {1600, 12, 12, 11},
    {2400, 15, 15, 15},
    {3200, 18, 20, 19},
    {4800, 46, 38, 38},
    {6400, 54, 42, 45},
    {8000, 62, 46, 52},
    {11200, 74, 50, 59},
    {16000, 86, 54, 66},
    {22400, 100, 60, 75},
    {28800, 115, 66, 100},
}};

// Casting a double outside the int32 range is undefined in C++, so such values stop at the limits
// and NaN becomes 0.
int32_t saturate_i32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// 1 - prod(1 - clamp(v / 100)) as a percent, skipping 0 and non-finite values.
float stacked_percent(const std::vector<float>& values) {
  // 20 and 25 leave 0.8 x 0.75 = 0.6, so they stack to 40% and not 45%.
  float product = 1.0f;
  for (float v : values) {
    if (v == 0.0f || !std::isfinite(v)) continue;
    // One value counts for 99% at most. A negative one raises the product, and the final max keeps
    // the result from dropping below 0.
    product *= 1.0f - std::min(0.99f, std::max(-1.0f, v / 100.0f));
  }
  return std::max((1.0f - product) * 100.0f, 0.0f);
}

// The table must not be empty, since a level it does not list gets the gold of the last row. Past
// a top level in that row, the caller's difference is therefore 0.
uint32_t required_gold(const std::vector<std::pair<uint32_t, uint32_t>>& table, uint32_t level) {
  for (const auto& [l, gold] : table)
    if (l == level) return gold;
  return table.back().second;
}

}  // namespace

// 5000 souls pass 4800 but not 6400, so the tier is 5, the weapon bonus 46 and next_threshold
// 6400. In the last row next_threshold keeps its default.
SlotInvestment slot_investment(uint32_t souls, ItemSlot slot) {
  size_t tier = 0;
  while (tier + 1 < kTiers.size() && souls >= kTiers[tier + 1].from) ++tier;
  SlotInvestment out;
  out.souls = souls;
  out.tier = static_cast<uint8_t>(tier);
  const TierRow& row = kTiers[tier];
  out.bonus = slot == ItemSlot::Weapon ? row.weapon : slot == ItemSlot::Spirit ? row.spirit : row.vitality;
  if (tier + 1 < kTiers.size()) out.next_threshold = kTiers[tier + 1].from;
  return out;
}

bool investment_bar_is_wide(size_t bar) { return bar == 4; }

BuildStatTotals compute_build_stat_totals(const BuildsCatalog& catalog, const HeroCatalogEntry& hero,
                                          uint32_t boon_level, const std::vector<uint32_t>& inventory) {
  // Level 0 is treated as 1, and t counts the levels gained since then: 10 at level 11.
  const uint32_t level = std::max(boon_level, 1u);
  const float t = static_cast<float>(level - 1);

  std::vector<float> bullet_resists, spirit_resists, cooldowns, health_losses;
  // Base and boon resist go in as separate entries, so they stack: 10 and 5 give 1 - 0.9 x 0.95 =
  // 14.5%.
  auto seed_resist = [&](std::vector<float>& list, float base, float boon) {
    if (base > 0) list.push_back(base);
    if (level >= 2 && boon > 0) list.push_back(boon * t);
  };
  seed_resist(bullet_resists, hero.base_bullet_resist, hero.boon_bullet_resist);
  seed_resist(spirit_resists, hero.base_spirit_resist, hero.boon_spirit_resist);

  uint64_t souls[3] = {0, 0, 0};
  float flat_spirit = 0, spirit_percent = 0, flat_health = 0, base_health_percent = 0, regen = 0, range = 0,
        duration = 0, clip_percent = 0, fire_rate = 0, move_speed = 0, weapon_percent = 0;
  int64_t flat_clip = 0;

  for (uint32_t id : inventory) {
    // An id the catalog lacks adds nothing, and an id held twice counts twice.
    const auto found = catalog.items_by_id.find(id);
    if (found == catalog.items_by_id.end() || found->second >= catalog.items.size()) continue;
    const ShopItem& item = catalog.items[found->second];
    const size_t slot = item.slot == ItemSlot::Weapon ? 0 : item.slot == ItemSlot::Spirit ? 1 : 2;
    souls[slot] += item.cost;
    for (const ItemStatEntry& s : item.stats) {
      if (!s.innate) continue;
      const std::string_view k = s.key;
      const float v = s.value;
      if (k == "TechPower" || k == "SpiritPower" || k == "SpiritPowerInnate") flat_spirit += v;
      else if (k == "TechPowerPercent") spirit_percent += v;
      else if (k == "BonusHealth") flat_health += v;
      else if (k == "BonusBaseHealth" || k == "BaseHealthPercent") base_health_percent += v;
      else if (k == "BaseHealthRegen" || k == "BonusHealthRegen") regen += v;
      else if (k == "AbilityRange" || k == "TechRangeMultiplier") range += v;
      else if (k == "AbilityDuration" || k == "BonusAbilityDurationPercent") duration += v;
      else if (k == "CooldownReduction" || k == "AbilityCooldownReduction") cooldowns.push_back(v);
      else if (k == "BulletResist") { if (v > 0) bullet_resists.push_back(v); }
      else if (k == "TechResist") { if (v > 0) spirit_resists.push_back(v); }
      else if (k == "BonusClipSize") flat_clip += saturate_i32(std::round(static_cast<double>(v)));
      else if (k == "BonusClipSizePercent") clip_percent += v;
      else if (k == "BonusFireRate") fire_rate += v;
      else if (k == "BonusMoveSpeed") move_speed += v;
      else if (k == "BaseAttackDamagePercent") weapon_percent += v;
      else if (k == "MaxHealthLossPercent") health_losses.push_back(v);
    }
  }

  // The sums are kept in 64 bits and capped here, so a huge total stops at the 32-bit limit
  // instead of wrapping round to a small one.
  auto souls32 = [](uint64_t s) { return static_cast<uint32_t>(std::min<uint64_t>(s, UINT32_MAX)); };
  BuildStatTotals out;
  out.weapon = slot_investment(souls32(souls[0]), ItemSlot::Weapon);
  out.spirit = slot_investment(souls32(souls[1]), ItemSlot::Spirit);
  out.vitality = slot_investment(souls32(souls[2]), ItemSlot::Vitality);
  out.boon_level = level;
  out.total_souls = souls32(souls[0] + souls[1] + souls[2]);

  // The percentage acts on the hero's own clip and is rounded up before the flat bonus: 20 with
  // 33% is 26.6, so 27, and 4 flat make 31.
  const double magazine_base =
      std::ceil((1.0 + clip_percent / 100.0f) * static_cast<float>(hero.weapon_clip_size));
  const int64_t magazine = static_cast<int64_t>(saturate_i32(magazine_base)) + flat_clip;
  out.magazine = magazine <= 0 ? 0 : saturate_i32(static_cast<double>(magazine));

  // The percentage also scales the investment bonus: 10 flat, 10 from boons and 11 invested, with
  // 25%, give 31 x 1.25 = 38.75.
  out.spirit_power = (1.0f + spirit_percent / 100.0f) * (flat_spirit + hero.boon_tech_power * t + out.spirit.bonus);
  if (out.spirit_power > 0) {
    if (hero.spirit_to_bullet_armor_scale > 0) bullet_resists.push_back(hero.spirit_to_bullet_armor_scale * out.spirit_power);
    if (hero.spirit_to_spirit_armor_scale > 0) spirit_resists.push_back(hero.spirit_to_spirit_armor_scale * out.spirit_power);
  }

  // Flat health stays outside the percentage: 1100 with 10% and a bonus of 9 is 1309, and 100 flat
  // make 1409.
  float health = flat_health + (1.0f + (base_health_percent + out.vitality.bonus) / 100.0f) *
                                   (hero.base_max_health + hero.boon_health * t);
  // Losses multiply and cut flat health too. The sign of p does not matter, and one loss leaves at
  // least a tenth.
  for (float p : health_losses) health *= std::max(1.0f - std::fabs(p) / 100.0f, 0.1f);
  out.max_health = std::round(health);

  out.weapon_damage_percent = weapon_percent + out.weapon.bonus;
  out.bullet_damage = (1.0f + out.weapon_damage_percent / 100.0f) *
                      (hero.weapon_bullet_damage + hero.boon_bullet_damage * t) *
                      static_cast<float>(std::max(hero.weapon_bullets, 1u));

  out.cooldown_reduction = stacked_percent(cooldowns);
  out.bullet_resist = stacked_percent(bullet_resists);
  out.spirit_resist = stacked_percent(spirit_resists);

  if (!hero.level_required_gold.empty()) {
    const uint32_t here = required_gold(hero.level_required_gold, level);
    const uint32_t next = required_gold(hero.level_required_gold, level + 1);
    // The test keeps the unsigned difference from wrapping when next is not above here.
    out.souls_to_next_boon = next > here ? next - here : 0;
  }

  out.move_speed = move_speed + hero.base_move_speed;
  out.health_regen = regen + hero.base_health_regen;
  out.fire_rate = fire_rate;
  out.ability_range = range;
  out.ability_duration = duration;
  return out;
}

void refresh_build_stat_totals(const BuildsCatalog* catalog, std::optional<uint32_t> hero_id, uint32_t boon_level,
                               const std::vector<uint32_t>& inventory, std::optional<BuildStatTotals>& totals,
                               std::optional<StatTotalsKey>& key) {
  if (catalog == nullptr || !hero_id || catalog->heroes_by_id.empty()) {
    totals.reset();
    return;
  }
  const auto hero = catalog->heroes_by_id.find(*hero_id);
  if (hero == catalog->heroes_by_id.end() || hero->second >= catalog->heroes.size()) {
    totals.reset();
    return;
  }
  // totals is tested too, because the resets above leave the key in place. Inventories compare in
  // order, so a mere reordering computes again.
  if (totals && key && key->hero_id == *hero_id && key->boon_level == boon_level && key->inventory == inventory) return;
  totals = compute_build_stat_totals(*catalog, catalog->heroes[hero->second], boon_level, inventory);
  key = StatTotalsKey{*hero_id, boon_level, inventory};
}

std::string format_number_trimmed(float x) {
  if (std::isnan(x)) return "0";
  const double nearest = std::round(static_cast<double>(x));
  // A value within 0.05 of a whole number prints as one: 12.96 gives 13, and -0.04 gives 0 without
  // a minus. The bounds are 2^63 and its negative, where the cast to int64 reaches its limits.
  if (std::fabs(static_cast<double>(x) - nearest) <= 0.05) {
    if (nearest >= 9.2233720368547758e18) return fmt::format("{}", std::numeric_limits<int64_t>::max());
    if (nearest <= -9.2233720368547758e18) return fmt::format("{}", std::numeric_limits<int64_t>::min());
    return fmt::format("{}", static_cast<int64_t>(nearest));
  }
  std::string s = fmt::format("{:.1f}", x);
  while (!s.empty() && s.back() == '0') s.pop_back();
  while (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::string format_stat_value(float value, std::string_view postfix) {
  // Only a positive percentage gets a plus: 12.5 with "%" gives "+12.5%", 12 with "m" gives "12m".
  std::string out = postfix == "%" && value > 0 ? "+" : "";
  out += format_number_trimmed(value);
  out += postfix;
  return out;
}

}  // namespace vv
