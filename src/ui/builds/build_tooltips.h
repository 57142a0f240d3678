#pragma once
// What the item and ability tooltips of the Builds tab list, and values scaled by the build.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/ui/builds/stat_totals.h"
#include "src/ui/components/colors.h"

namespace vv {

struct ScaledValue {
  bool changed = false;
  float value = 0.0f;
  bool operator==(const ScaledValue&) const = default;
};

// The entry's value with the build's spirit power, cooldown, range and duration applied.
ScaledValue scaled_stat_value(const ItemStatEntry& entry, const BuildStatTotals& totals);

// The first 7 innate or important stats of an item.
std::vector<const ItemStatEntry*> item_tooltip_stats(const ShopItem& item);
// The first 6 important, innate or scaled stats of an ability.
std::vector<const ItemStatEntry*> ability_tooltip_stats(const HeroAbility& ability);

// "Tier {} {}", with "  •  ACTIVE" or else "  •  IMBUE".
std::string item_tier_line(const ShopItem& item);

// The tier an ability with `points` steps reached: 0 (only unlocked) .. 3.
int ability_reached_tier(size_t points);
struct AbilityStatusText {
  std::string text;
  ui::Rgba colour;
  bool operator==(const AbilityStatusText&) const = default;
};
// None for 0 points; "Unlocked", "Tier {} / 3" or "Tier 3 Max".
std::optional<AbilityStatusText> ability_status_text(size_t points);

// Display name and colour of an item slot.
std::string_view slot_display_name(ItemSlot slot);
ui::Rgba slot_colour(ItemSlot slot);

}  // namespace vv

namespace vv {

// The item tooltip's content (call inside a tooltip window).
void show_item_tooltip(const ShopItem& item, const std::optional<BuildStatTotals>& totals);
// The ability tooltip's content; `slot` counts from 1, `points` is the ability's steps.
void show_ability_tooltip(const HeroAbility& ability, size_t slot, size_t points,
                          const std::optional<BuildStatTotals>& totals);

}  // namespace vv
