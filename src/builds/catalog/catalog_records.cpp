#include "src/builds/catalog/catalog_records.h"

namespace vv {

using json::RecordDescriptor;

namespace {

constexpr std::pair<std::string_view, ItemSlot> kSlotNames[] = {
    {"Weapon", ItemSlot::Weapon}, {"Spirit", ItemSlot::Spirit}, {"Vitality", ItemSlot::Vitality}};

}  // namespace

std::string_view item_slot_name(ItemSlot slot) {
  for (const auto& [name, value] : kSlotNames)
    if (value == slot) return name;
  return "Weapon";
}

const RecordDescriptor<StatScaleSpec>& json_descriptor(const StatScaleSpec*) {
  using T = StatScaleSpec;
  static const auto d = RecordDescriptor<T>("StatScaleSpec")
                            .required("class_name", &T::class_name)
                            .required("specific_stat_scale_type", &T::specific_stat_scale_type)
                            .required("stat_scale", &T::stat_scale)
                            .required("scaling_stats", &T::scaling_stats);
  return d;
}

const RecordDescriptor<ItemStatEntry>& json_descriptor(const ItemStatEntry*) {
  using T = ItemStatEntry;
  static const auto d = RecordDescriptor<T>("ItemStatEntry")
                            .required("key", &T::key)
                            .required("label", &T::label)
                            .required("value", &T::value)
                            .required("postfix", &T::postfix)
                            .required("innate", &T::innate)
                            .required("important", &T::important)
                            .optional("scale", &T::scale);
  return d;
}

const RecordDescriptor<ShopItem>& json_descriptor(const ShopItem*) {
  using T = ShopItem;
  static const auto d = RecordDescriptor<T>("ShopItem")
                            .required("id", &T::id)
                            .required("class_name", &T::class_name)
                            .required("name", &T::name)
                            .required("slot", &T::slot)
                            .required("tier", &T::tier)
                            .required("cost", &T::cost)
                            .required("is_active", &T::is_active)
                            .optional("imbue", &T::imbue)
                            .required("image_url", &T::image_url)
                            .required("description", &T::description)
                            .required("stats", &T::stats)
                            .required("component_items", &T::component_items);
  return d;
}

const RecordDescriptor<AbilityTierUpgrade>& json_descriptor(const AbilityTierUpgrade*) {
  using T = AbilityTierUpgrade;
  static const auto d = RecordDescriptor<T>("AbilityTierUpgrade")
                            .required("tier", &T::tier)
                            .required("ap_cost", &T::ap_cost)
                            .required("benefits", &T::benefits);
  return d;
}

const RecordDescriptor<HeroAbility>& json_descriptor(const HeroAbility*) {
  using T = HeroAbility;
  static const auto d = RecordDescriptor<T>("HeroAbility")
                            .required("id", &T::id)
                            .required("class_name", &T::class_name)
                            .required("name", &T::name)
                            .required("image_url", &T::image_url)
                            .required("description", &T::description)
                            .required("stats", &T::stats)
                            .defaulted("tier_upgrades", &T::tier_upgrades);
  return d;
}

const RecordDescriptor<HeroCatalogEntry>& json_descriptor(const HeroCatalogEntry*) {
  using T = HeroCatalogEntry;
  static const auto d = RecordDescriptor<T>("HeroCatalogEntry")
                            .required("id", &T::id)
                            .required("name", &T::name)
                            .required("class_name", &T::class_name)
                            .required("icon_url", &T::icon_url)
                            .required("card_url", &T::card_url)
                            .required("base_max_health", &T::base_max_health)
                            .required("base_move_speed", &T::base_move_speed)
                            .required("base_sprint_speed", &T::base_sprint_speed)
                            .required("base_health_regen", &T::base_health_regen)
                            .required("base_stamina", &T::base_stamina)
                            .required("base_bullet_resist", &T::base_bullet_resist)
                            .required("base_spirit_resist", &T::base_spirit_resist)
                            .required("weapon_bullet_damage", &T::weapon_bullet_damage)
                            .required("weapon_bullets", &T::weapon_bullets)
                            .required("weapon_clip_size", &T::weapon_clip_size)
                            .required("weapon_cycle_time", &T::weapon_cycle_time)
                            .required("boon_health", &T::boon_health)
                            .required("boon_bullet_damage", &T::boon_bullet_damage)
                            .required("boon_tech_power", &T::boon_tech_power)
                            .required("boon_bullet_resist", &T::boon_bullet_resist)
                            .required("boon_spirit_resist", &T::boon_spirit_resist)
                            .required("spirit_to_bullet_armor_scale", &T::spirit_to_bullet_armor_scale)
                            .required("spirit_to_spirit_armor_scale", &T::spirit_to_spirit_armor_scale)
                            .required("level_required_gold", &T::level_required_gold)
                            .required("abilities", &T::abilities);
  return d;
}

const RecordDescriptor<BuildTagAsset>& json_descriptor(const BuildTagAsset*) {
  using T = BuildTagAsset;
  static const auto d = RecordDescriptor<T>("BuildTagAsset")
                            .required("id", &T::id)
                            .required("class_name", &T::class_name)
                            .required("label", &T::label)
                            .required("icon_url", &T::icon_url);
  return d;
}

const RecordDescriptor<BuildsCatalog>& json_descriptor(const BuildsCatalog*) {
  using T = BuildsCatalog;
  static const auto d = RecordDescriptor<T>("BuildsCatalog")
                            .required("items", &T::items)
                            .required("heroes", &T::heroes)
                            .required("tags", &T::tags);
  return d;
}

}  // namespace vv

namespace vv::json {

vv::Status JsonCodec<ItemSlot>::read(JsonSource& s, ItemSlot& v) {
  return read_unit_variant<ItemSlot>(s, v, kSlotNames, expected());
}

}  // namespace vv::json
