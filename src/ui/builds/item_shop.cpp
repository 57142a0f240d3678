#include "src/ui/builds/item_shop.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "src/core/text.h"

namespace vv {

std::string_view shop_page_header(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "FAIRFAX  •  ARTILLERY BOUGHT AND SOLD";
    case ItemSlot::Spirit: return "CURIOSITY CATALOG  •  ARCANE RELICS";
    default: return "MPS  •  MYSTIC PHARMACEUTICAL STORES";
  }
}

std::string_view slot_identity_name(ItemSlot slot) {
  switch (slot) {
    case ItemSlot::Weapon: return "weapon";
    case ItemSlot::Spirit: return "spirit";
    default: return "vitality";
  }
}

size_t shop_tier_columns(ItemSlot slot, uint8_t tier) {
  static constexpr size_t kWeapon[4] = {5, 6, 7, 4};
  static constexpr size_t kOther[4] = {5, 6, 5, 6};
  if (tier < 1 || tier > 4) return 0;
  return slot == ItemSlot::Weapon ? kWeapon[tier - 1] : kOther[tier - 1];
}

std::string_view tier_numeral(uint8_t tier) {
  static constexpr std::string_view kNumerals[4] = {"I", "II", "III", "IV"};
  return tier >= 1 && tier <= 4 ? kNumerals[tier - 1] : "";
}

uint32_t tier_block_price(uint8_t tier) {
  static constexpr uint32_t kPrices[4] = {800, 1600, 3200, 6400};
  return tier >= 1 && tier <= 4 ? kPrices[tier - 1] : 0;
}

std::string tier_block_title(uint8_t tier) {
  return tier == 4 ? fmt::format("TIER {}  EXPERTS ONLY", tier) : fmt::format("TIER {}", tier);
}

ShopCardSize shop_card_size(float available_width) {
  const float w = std::max(available_width - 6, 460.0f);
  ShopCardSize out;
  out.width = std::clamp(std::floor((w - 87) / 11), 42.0f, 64.0f);
  out.height = std::round(1.24f * out.width);
  out.name_size = out.width >= 54 ? 8.5f : 7.5f;
  return out;
}

float shop_block_width(size_t columns, float card_width) {
  const float c = static_cast<float>(columns);
  return 16 + c * card_width + std::max(c - 1, 0.0f) * 5;
}

std::string shop_filter(std::string_view search) { return ascii_lower(trim_white_space(search)); }

bool shop_item_matches(const ShopItem& item, std::string_view filter) {
  if (filter.empty()) return true;
  if (ascii_lower(item.name).find(filter) != std::string::npos) return true;
  return std::any_of(item.stats.begin(), item.stats.end(), [&](const ItemStatEntry& s) {
    return ascii_lower(s.label).find(filter) != std::string::npos;
  });
}

std::vector<const ShopItem*> shop_tier_items(const BuildsCatalog& catalog, ItemSlot slot, uint8_t tier,
                                             std::string_view filter) {
  std::vector<const ShopItem*> out;
  if (tier < 1 || tier > 4) return out;
  for (const ShopItem& item : catalog.items)
    if (item.slot == slot && item.tier == tier && shop_item_matches(item, filter)) out.push_back(&item);
  std::stable_sort(out.begin(), out.end(), [](const ShopItem* a, const ShopItem* b) { return a->name < b->name; });
  return out;
}

std::optional<std::string_view> item_card_badge(uint32_t id, bool editing, const std::set<uint32_t>& owned,
                                                const std::unordered_map<uint32_t, std::string>& in_upgrade,
                                                const std::set<uint32_t>& build_set, bool for_grid) {
  if (editing) {
    if (!for_grid && build_set.contains(id)) return "Already\nin Build";
    return std::nullopt;
  }
  if (owned.contains(id)) return "OWNED";
  if (in_upgrade.contains(id)) return "IN\nUPGRADE";
  return std::nullopt;
}

ui::Rgba badge_colour(std::string_view badge) {
  if (badge == "OWNED") return {52, 217, 123};
  if (badge.find("UPGRADE") != std::string_view::npos) return {255, 209, 71};
  return {255, 255, 255};
}

}  // namespace vv
