/*
 * Describes the item record and its nested property, upgrade and weapon records to the JSON
 * reader, and offers two ways in: one item from an open source, or a whole answer body. Both ways
 * rest on the RawApiItem descriptor. Its nested members are described by overloads of their own,
 * some here and some in the other source file, found through the shared header. The tables are
 * built on first use and not changed afterwards.
 */
#include "src/records/builds_inputs.h"

// The item record of builds_inputs.h with its properties, upgrades and weapon stats; the
// heroes, tags and item texts are in builds_inputs.cpp (the codecs of both halves are heavy).
namespace vv {

using json::RecordDescriptor;

// The overload is chosen by the type of the unused pointer. The key names are written out as text,
// so renaming a struct member leaves the JSON key as it was.
const RecordDescriptor<RawScaleFunction>& json_descriptor(const RawScaleFunction*) {
  using T = RawScaleFunction;
  static const auto d = RecordDescriptor<T>("RawScaleFunction")
                            .defaulted("class_name", &T::class_name)
                            .defaulted("specific_stat_scale_type", &T::specific_stat_scale_type)
                            .defaulted("stat_scale", &T::stat_scale)
                            .defaulted("scaling_stats", &T::scaling_stats);
  return d;
}

// scale_function is a nested RawScaleFunction in an optional, so a property that does not scale
// holds none instead of a record full of empty fields.
const RecordDescriptor<RawItemProp>& json_descriptor(const RawItemProp*) {
  using T = RawItemProp;
  static const auto d = RecordDescriptor<T>("RawItemProp")
                            .defaulted("value", &T::value)
                            .defaulted("label", &T::label)
                            .defaulted("postfix", &T::postfix)
                            .defaulted("scale_function", &T::scale_function);
  return d;
}

// No key is required here, so an upgrade may come out with an empty name; code that matches
// upgrades to properties by name has to allow for that.
const RecordDescriptor<RawPropertyUpgrade>& json_descriptor(const RawPropertyUpgrade*) {
  using T = RawPropertyUpgrade;
  static const auto d = RecordDescriptor<T>("RawPropertyUpgrade")
                            .defaulted("name", &T::name)
                            .defaulted("bonus", &T::bonus)
                            .defaulted("upgrade_type", &T::upgrade_type)
                            .defaulted("scale_stat_filter", &T::scale_stat_filter);
  return d;
}

// The record wraps a single list, and a tier without the key is left with an empty one.
const RecordDescriptor<RawAbilityUpgradeTier>& json_descriptor(const RawAbilityUpgradeTier*) {
  static const auto d = RecordDescriptor<RawAbilityUpgradeTier>("RawAbilityUpgradeTier")
                            .defaulted("property_upgrades", &RawAbilityUpgradeTier::property_upgrades);
  return d;
}

// All four members are optional in the struct, so a weapon that gives no clip_size reads as none
// and not as a clip of 0.
const RecordDescriptor<RawWeaponInfo>& json_descriptor(const RawWeaponInfo*) {
  using T = RawWeaponInfo;
  static const auto d = RecordDescriptor<T>("RawWeaponInfo")
                            .defaulted("bullet_damage", &T::bullet_damage)
                            .defaulted("bullets", &T::bullets)
                            .defaulted("clip_size", &T::clip_size)
                            .defaulted("cycle_time", &T::cycle_time);
  return d;
}

// Only id is required. The many other keys are defaulted because one list carries items of
// different types: a record without a cost, weapon_info or upgrades still reads, with those
// members at none.
const RecordDescriptor<RawApiItem>& json_descriptor(const RawApiItem*) {
  using T = RawApiItem;
  static const auto d = RecordDescriptor<T>("RawApiItem")
                            .required("id", &T::id)
                            .defaulted("class_name", &T::class_name)
                            .defaulted("name", &T::name)
                            .defaulted("type", &T::type)
                            .defaulted("item_slot_type", &T::item_slot_type)
                            .defaulted("item_tier", &T::item_tier)
                            .defaulted("cost", &T::cost)
                            .defaulted("shopable", &T::shopable)
                            .defaulted("disabled", &T::disabled)
                            .defaulted("is_active_item", &T::is_active_item)
                            .defaulted("imbue", &T::imbue)
                            .defaulted("shop_image", &T::shop_image)
                            .defaulted("shop_image_webp", &T::shop_image_webp)
                            .defaulted("image", &T::image)
                            .defaulted("image_webp", &T::image_webp)
                            .defaulted("description", &T::description)
                            .defaulted("tooltip_sections", &T::tooltip_sections)
                            .defaulted("properties", &T::properties)
                            .defaulted("component_items", &T::component_items)
                            .defaulted("weapon_info", &T::weapon_info)
                            .defaulted("upgrades", &T::upgrades);
  return d;
}

// Reads from where the source stands into the caller's record. On failure the error status is
// returned and out should not be used, since nothing here restores what it held before.
Status deserialize_raw_api_item(json::JsonSource& src, RawApiItem& out) {
  return json::descriptor_of<RawApiItem>().read(src, out);
}

// Expects the array itself at the top of the body; a single item goes through
// deserialize_raw_api_item instead.
Result<std::vector<RawApiItem>> read_raw_api_items(std::string_view body) {
  return json::read_json<std::vector<RawApiItem>>(body);
}

}  // namespace vv
