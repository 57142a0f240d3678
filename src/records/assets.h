#pragma once
// Hero, item and rank entries of the community API's asset lists (cache files heroes_v2.json,
// items_v1.json and ranks_v1.json). Fields are listed in their written order.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vv {

struct HeroImages {
  std::optional<std::string> icon_image_small;
  std::optional<std::string> icon_hero_card;
  std::optional<std::string> minimap_image;

  bool operator==(const HeroImages&) const = default;
};

struct HeroAsset {
  uint32_t id = 0;
  std::string name;
  std::string class_name;
  bool player_selectable = false;
  bool disabled = false;
  HeroImages images;
  // Model addresses by kind ("hero_select").
  std::map<std::string, std::string> models;

  bool operator==(const HeroAsset&) const = default;
};

struct ItemAsset {
  uint32_t id = 0;
  std::string name;
  std::string type;
  std::optional<std::string> item_slot_type;
  std::optional<uint32_t> item_tier;
  std::optional<uint32_t> cost;
  std::optional<std::string> shop_image;
  std::optional<std::string> shop_image_webp;
  std::optional<std::string> image;

  bool operator==(const ItemAsset&) const = default;
};

struct RankAsset {
  uint32_t tier = 0;
  std::string name;
  std::string color;  // "#rrggbb", or empty
  // Badge image addresses by size name ("small", "large").
  std::map<std::string, std::string> images;

  bool operator==(const RankAsset&) const = default;
};

// The 12 rank tiers as they stand in for a missing rank list, tier 0 first: every rank map
// starts from them, and rank badges fall back on their names and colours.
struct BuiltinRank {
  std::string_view name;
  std::string_view color;  // "#RRGGBB"
};
inline constexpr std::array<BuiltinRank, 12> kBuiltinRanks{{{"Obscurus", "#333333"},
                                                           {"Initiate", "#6A3E1E"},
                                                           {"Seeker", "#882355"},
                                                           {"Alchemist", "#5C6DAB"},
                                                           {"Arcanist", "#719C47"},
                                                           {"Ritualist", "#DDA326"},
                                                           {"Emissary", "#EE4F57"},
                                                           {"Archon", "#B47FEB"},
                                                           {"Oracle", "#955138"},
                                                           {"Phantom", "#7C7C7C"},
                                                           {"Ascendant", "#C39751"},
                                                           {"Eternus", "#5CE9A9"}}};

}  // namespace vv
