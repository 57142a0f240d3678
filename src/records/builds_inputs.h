/*
 * Holds the shapes of three kinds of API answer as plain structs, with the descriptor overloads
 * and read functions that fill them. Small records come first and are nested by value into
 * RawApiHero and RawApiItem, so an entire answer becomes one tree of values. Plain members carry a
 * default that hides whether a value was given, while std::optional members keep that difference
 * for the code that builds the catalog. Each struct has a json_descriptor overload, and a member
 * added to a struct needs its key added to that table too.
 */
#pragma once
// The community API's hero, build-tag and full item records, read (never written) for the
// builds catalog.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/core/result.h"
#include "src/records/json/json_value.h"
#include "src/records/json/record_descriptor.h"

namespace vv {

// An address that is present but empty is still a value here and differs from none, so code
// choosing between the webp and plain pictures has to decide how it treats an empty string.
struct RawHeroImages {
  std::optional<std::string> icon_image_small_webp;
  std::optional<std::string> icon_image_small;
  std::optional<std::string> minimap_image_webp;
  std::optional<std::string> minimap_image;
  std::optional<std::string> icon_hero_card_webp;
  std::optional<std::string> icon_hero_card;
  bool operator==(const RawHeroImages&) const = default;
};

struct RawStatBox {
  // Kept as a JsonValue instead of a fixed number or string type, so the code that uses it must
  // look at which kind of value it got.
  std::optional<json::JsonValue> value;
  bool operator==(const RawStatBox&) const = default;
};

struct RawHeroLevelInfo {
  // Not optional: a level without this number and a level that costs 0 both read as 0.
  uint32_t required_gold = 0;
  bool operator==(const RawHeroLevelInfo&) const = default;
};

struct RawHeroScalingStat {
  std::optional<std::string> scaling_stat;
  std::optional<float> scale;
  bool operator==(const RawHeroScalingStat&) const = default;
};

// The flags are plain bools that start as false, so a hero without them counts as not selectable,
// but also as not disabled and not in development.
struct RawApiHero {
  uint32_t id = 0;
  std::string class_name;
  std::string name;
  bool player_selectable = false;
  bool disabled = false;
  bool in_development = false;
  bool prerelease_only = false;
  bool assigned_players_only = false;
  RawHeroImages images;
  std::map<std::string, RawStatBox> starting_stats;
  std::map<std::string, std::string> items;  // slot name → item class_name
  std::map<std::string, float> standard_level_up_upgrades;
  // The keys are text and the map sorts them as text, so iteration gives "1", "10", "2". Convert
  // the keys to numbers before relying on level order or adding up costs.
  std::map<std::string, RawHeroLevelInfo> level_info;  // keyed by the level in decimal
  std::map<std::string, RawHeroScalingStat> scaling_stats;
  bool operator==(const RawApiHero&) const = default;
};

struct RawApiBuildTag {
  uint32_t id = 0;
  std::string class_name;
  std::string label;
  std::string icon;
  bool operator==(const RawApiBuildTag&) const = default;
};

// Declared ahead of RawItemProp, which holds it in a std::optional and so needs the complete type;
// the same order holds for the other nested records.
struct RawScaleFunction {
  std::string class_name;
  std::optional<std::string> specific_stat_scale_type;
  std::optional<json::JsonValue> stat_scale;
  std::vector<std::string> scaling_stats;
  bool operator==(const RawScaleFunction&) const = default;
};

struct RawItemProp {
  // Like the other JsonValue members, this leaves the conversion to a number or text to the user
  // of the record.
  std::optional<json::JsonValue> value;
  std::optional<std::string> label;
  std::optional<std::string> postfix;
  std::optional<RawScaleFunction> scale_function;
  bool operator==(const RawItemProp&) const = default;
};

// Four separate optional texts, so a missing tier text does not shift the others as it would in a
// list.
struct RawItemDescription {
  std::optional<std::string> desc;
  std::optional<std::string> t1_desc;
  std::optional<std::string> t2_desc;
  std::optional<std::string> t3_desc;
  bool operator==(const RawItemDescription&) const = default;
};

// The three lists are independent members; nothing here removes a property name that stands in
// more than one of them.
struct RawTooltipAttr {
  std::optional<std::string> loc_string;
  std::vector<std::string> properties;
  std::vector<std::string> elevated_properties;
  std::vector<std::string> important_properties;
  bool operator==(const RawTooltipAttr&) const = default;
};

struct RawTooltipSection {
  std::string section_type;
  std::vector<RawTooltipAttr> section_attributes;
  bool operator==(const RawTooltipSection&) const = default;
};

struct RawPropertyUpgrade {
  std::string name;
  std::optional<json::JsonValue> bonus;
  std::optional<std::string> upgrade_type;
  std::optional<std::string> scale_stat_filter;
  bool operator==(const RawPropertyUpgrade&) const = default;
};

// A tier is a list of changes to properties and does not hold its own number; that follows from
// its position in RawApiItem::upgrades.
struct RawAbilityUpgradeTier {
  std::vector<RawPropertyUpgrade> property_upgrades;
  bool operator==(const RawAbilityUpgradeTier&) const = default;
};

// Check each number for presence before calculating with it: a rate of fire from cycle_time, for
// example, also needs a value other than 0.
struct RawWeaponInfo {
  std::optional<float> bullet_damage;
  std::optional<uint32_t> bullets;
  std::optional<uint32_t> clip_size;
  std::optional<float> cycle_time;
  bool operator==(const RawWeaponInfo&) const = default;
};

struct RawApiItem {
  uint32_t id = 0;
  std::string class_name;
  std::string name;
  std::string type;
  std::optional<std::string> item_slot_type;
  std::optional<uint32_t> item_tier;
  std::optional<uint32_t> cost;
  // These flags have three states, unlike those of RawApiHero: none means the answer did not say.
  // Testing the optional itself asks whether the flag is present, not whether it is true.
  std::optional<bool> shopable;
  std::optional<bool> disabled;
  std::optional<bool> is_active_item;
  std::optional<std::string> imbue;
  std::optional<std::string> shop_image;
  std::optional<std::string> shop_image_webp;
  std::optional<std::string> image;
  std::optional<std::string> image_webp;
  std::optional<RawItemDescription> description;
  std::vector<RawTooltipSection> tooltip_sections;
  std::map<std::string, RawItemProp> properties;
  std::vector<std::string> component_items;
  std::optional<RawWeaponInfo> weapon_info;
  // None and an empty list are different values. Tier n is at index n - 1, so tier 3 is element 2
  // and needs a list of at least three elements.
  std::optional<std::vector<RawAbilityUpgradeTier>> upgrades;  // element 0 is tier 1
  bool operator==(const RawApiItem&) const = default;
};

// The overloads are defined across two source files, and declaring them all here lets a record in
// one use the table of a record in the other, as RawApiItem does with RawItemDescription.
const json::RecordDescriptor<RawHeroImages>& json_descriptor(const RawHeroImages*);
const json::RecordDescriptor<RawStatBox>& json_descriptor(const RawStatBox*);
const json::RecordDescriptor<RawHeroLevelInfo>& json_descriptor(const RawHeroLevelInfo*);
const json::RecordDescriptor<RawHeroScalingStat>& json_descriptor(const RawHeroScalingStat*);
const json::RecordDescriptor<RawApiHero>& json_descriptor(const RawApiHero*);
const json::RecordDescriptor<RawApiBuildTag>& json_descriptor(const RawApiBuildTag*);
const json::RecordDescriptor<RawScaleFunction>& json_descriptor(const RawScaleFunction*);
const json::RecordDescriptor<RawItemProp>& json_descriptor(const RawItemProp*);
const json::RecordDescriptor<RawItemDescription>& json_descriptor(const RawItemDescription*);
const json::RecordDescriptor<RawTooltipAttr>& json_descriptor(const RawTooltipAttr*);
const json::RecordDescriptor<RawTooltipSection>& json_descriptor(const RawTooltipSection*);
const json::RecordDescriptor<RawPropertyUpgrade>& json_descriptor(const RawPropertyUpgrade*);
const json::RecordDescriptor<RawAbilityUpgradeTier>& json_descriptor(const RawAbilityUpgradeTier*);
const json::RecordDescriptor<RawWeaponInfo>& json_descriptor(const RawWeaponInfo*);
const json::RecordDescriptor<RawApiItem>& json_descriptor(const RawApiItem*);

// One item at the reader's position, object or array form.
Status deserialize_raw_api_item(json::JsonSource& src, RawApiItem& out);

// Answer bodies of the assets service's "/v2/heroes", "/v2/build-tags" and "/v2/items": one
// JSON array each, read whole or not at all.
Result<std::vector<RawApiHero>> read_raw_api_heroes(std::string_view body);
Result<std::vector<RawApiBuildTag>> read_raw_api_build_tags(std::string_view body);
Result<std::vector<RawApiItem>> read_raw_api_items(std::string_view body);

}  // namespace vv
