#pragma once
// The hero's figures with the inventory's items at a boon level, and the Builds tab's number texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"

namespace vv {

// Souls spent in one item slot and what they buy.
struct SlotInvestment {
  uint32_t souls = 0;
  uint8_t tier = 0;  // 0..11
  float bonus = 0.0f;
  std::optional<uint32_t> next_threshold;  // none at tier 11
  bool operator==(const SlotInvestment&) const = default;
};

struct BuildStatTotals {
  SlotInvestment weapon, vitality, spirit;
  uint32_t boon_level = 1;
  uint32_t total_souls = 0;
  uint32_t souls_to_next_boon = 0;
  float weapon_damage_percent = 0.0f;
  float bullet_damage = 0.0f;
  int32_t magazine = 0;
  float fire_rate = 0.0f;
  float spirit_power = 0.0f;
  float cooldown_reduction = 0.0f;
  float ability_range = 0.0f;
  float ability_duration = 0.0f;
  float max_health = 0.0f;
  float move_speed = 0.0f;
  float health_regen = 0.0f;
  float spirit_resist = 0.0f;
  float bullet_resist = 0.0f;
  bool operator==(const BuildStatTotals&) const = default;
};

// What the last computation was made from: hero id, boon level, inventory.
struct StatTotalsKey {
  uint32_t hero_id = 0;
  uint32_t boon_level = 0;
  std::vector<uint32_t> inventory;
  bool operator==(const StatTotalsKey&) const = default;
};

// The investment tier table; `wide` marks the bar drawn wider on the badge (tier 5).
SlotInvestment slot_investment(uint32_t souls, ItemSlot slot);
inline constexpr uint8_t kMaxInvestmentTier = 11;
bool investment_bar_is_wide(size_t bar);

// Totals for `hero` at `boon_level` (0 counts as 1) with the catalog items of `inventory`.
BuildStatTotals compute_build_stat_totals(const BuildsCatalog& catalog, const HeroCatalogEntry& hero,
                                          uint32_t boon_level, const std::vector<uint32_t>& inventory);

// Recomputes `totals` unless `key` already names (hero, boon level, inventory). Without a catalog
// or a known hero the totals are cleared and the key kept.
void refresh_build_stat_totals(const BuildsCatalog* catalog, std::optional<uint32_t> hero_id, uint32_t boon_level,
                               const std::vector<uint32_t>& inventory, std::optional<BuildStatTotals>& totals,
                               std::optional<StatTotalsKey>& key);

// An integer when within 0.05 of one, else one decimal without trailing zeros: 12.96 -> "13".
std::string format_number_trimmed(float x);
// "+" for a positive percentage, the trimmed number, then the postfix: "+12%", "-5%", "30m".
std::string format_stat_value(float value, std::string_view postfix);

}  // namespace vv
