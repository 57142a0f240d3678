#pragma once
// The builds catalog: shop items, heroes with their abilities, and build tags, as kept in
// builds_catalog_v2.json. Every field is written; "imbue" and "scale" are null when absent.
// Records also read from the array form; `HeroAbility` may end after "stats".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/records/json/record_descriptor.h"

namespace vv {

// The shop column of an item; the position is the number the workbench indexes by.
enum class ItemSlot : uint8_t { Weapon, Spirit, Vitality };
std::string_view item_slot_name(ItemSlot slot);

struct StatScaleSpec {
  std::string class_name;
  std::string specific_stat_scale_type;
  float stat_scale = 0.0f;
  std::vector<std::string> scaling_stats;
  bool operator==(const StatScaleSpec&) const = default;
};

// One stat line of an item or an ability.
struct ItemStatEntry {
  std::string key;  // the property key, such as "BonusHealthRegen"
  std::string label;
  float value = 0.0f;
  std::string postfix;  // unit text shown after the value
  bool innate = false;  // an always-on bonus; the stat summary adds only these
  bool important = false;  // listed in the item's tooltip sections
  std::optional<StatScaleSpec> scale;
  bool operator==(const ItemStatEntry&) const = default;
};

struct ShopItem {
  uint32_t id = 0;
  std::string class_name;
  std::string name;
  ItemSlot slot = ItemSlot::Weapon;
  uint8_t tier = 0;   // 1 to 4 from the builder
  uint32_t cost = 0;  // souls
  bool is_active = false;
  std::optional<std::string> imbue;  // kept only when not empty
  std::string image_url;
  std::string description;  // plain text
  std::vector<ItemStatEntry> stats;
  std::vector<std::string> component_items;
  bool operator==(const ShopItem&) const = default;
};

struct AbilityTierUpgrade {
  uint8_t tier = 0;     // 1, 2 or 3
  uint8_t ap_cost = 0;  // 1, 2 or 5
  std::vector<std::string> benefits;
  bool operator==(const AbilityTierUpgrade&) const = default;
};

struct HeroAbility {
  uint32_t id = 0;  // the id a build's ability order names
  std::string class_name;
  std::string name;
  std::string image_url;
  std::string description;  // plain text
  std::vector<ItemStatEntry> stats;
  std::vector<AbilityTierUpgrade> tier_upgrades;  // ascending by tier; absent reads as empty
  bool operator==(const HeroAbility&) const = default;
};

struct HeroCatalogEntry {
  uint32_t id = 0;
  std::string name;
  std::string class_name;
  std::string icon_url;
  std::string card_url;
  float base_max_health = 0.0f;
  float base_move_speed = 0.0f;
  float base_sprint_speed = 0.0f;
  float base_health_regen = 0.0f;
  float base_stamina = 0.0f;
  float base_bullet_resist = 0.0f;  // percent
  float base_spirit_resist = 0.0f;  // percent
  float weapon_bullet_damage = 0.0f;
  uint32_t weapon_bullets = 0;  // bullets per shot; 0 counts as one
  uint32_t weapon_clip_size = 0;
  float weapon_cycle_time = 0.0f;
  // Growth per boon level above the first.
  float boon_health = 0.0f;
  float boon_bullet_damage = 0.0f;
  float boon_tech_power = 0.0f;
  float boon_bullet_resist = 0.0f;
  float boon_spirit_resist = 0.0f;
  // Resist percent per point of spirit power.
  float spirit_to_bullet_armor_scale = 0.0f;
  float spirit_to_spirit_armor_scale = 0.0f;
  std::vector<std::pair<uint32_t, uint32_t>> level_required_gold;  // (level, gold), ascending
  std::vector<HeroAbility> abilities;  // at most four, signature slot order
  bool operator==(const HeroCatalogEntry&) const = default;
};

struct BuildTagAsset {
  uint32_t id = 0;
  std::string class_name;
  std::string label;
  std::string icon_url;
  bool operator==(const BuildTagAsset&) const = default;
};

struct BuildsCatalog {
  std::vector<ShopItem> items;
  std::vector<HeroCatalogEntry> heroes;
  std::vector<BuildTagAsset> tags;
  // Lookup indexes into the lists, never written; filled by rebuild_catalog_indexes.
  std::unordered_map<uint32_t, size_t> items_by_id;
  std::unordered_map<std::string, size_t> items_by_class_name;  // non-empty names only
  std::unordered_map<uint32_t, size_t> heroes_by_id;
  std::unordered_map<uint32_t, size_t> tags_by_id;
  bool operator==(const BuildsCatalog&) const = default;
};

const json::RecordDescriptor<StatScaleSpec>& json_descriptor(const StatScaleSpec*);
const json::RecordDescriptor<ItemStatEntry>& json_descriptor(const ItemStatEntry*);
const json::RecordDescriptor<ShopItem>& json_descriptor(const ShopItem*);
const json::RecordDescriptor<AbilityTierUpgrade>& json_descriptor(const AbilityTierUpgrade*);
const json::RecordDescriptor<HeroAbility>& json_descriptor(const HeroAbility*);
const json::RecordDescriptor<HeroCatalogEntry>& json_descriptor(const HeroCatalogEntry*);
const json::RecordDescriptor<BuildTagAsset>& json_descriptor(const BuildTagAsset*);
const json::RecordDescriptor<BuildsCatalog>& json_descriptor(const BuildsCatalog*);

}  // namespace vv

namespace vv::json {

// "Weapon", "Spirit" or "Vitality"; also {"Vitality": null} on reading.
template <>
struct JsonCodec<ItemSlot> {
  static std::string expected() { return "enum ItemSlot"; }
  static vv::Status read(JsonSource& s, ItemSlot& v);
  static void write(JsonWriter& w, const ItemSlot& v) { w.string(item_slot_name(v)); }
};

}  // namespace vv::json
