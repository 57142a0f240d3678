// The heroes' records of the catalog file.
#include "src/builds/catalog/catalog_records.h"

namespace vv {

using json::RecordDescriptor;

// The argument's value is not read; its type alone tells the JSON code which record is meant, so a
// call may pass a null pointer.
const RecordDescriptor<AbilityTierUpgrade>& json_descriptor(const AbilityTierUpgrade*) {
  using T = AbilityTierUpgrade;
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid. The quoted names are the keys in the file: renaming a member is harmless, while
  // renaming a key makes existing files unreadable.
  static const auto d = RecordDescriptor<T>("AbilityTierUpgrade")
                            .required("tier", &T::tier)
                            .required("ap_cost", &T::ap_cost)
                            .required("benefits", &T::benefits);
  return d;
}

// Only the tier upgrades may be absent here.
const RecordDescriptor<HeroAbility>& json_descriptor(const HeroAbility*) {
  using T = HeroAbility;
  // A file whose ability has no "tier_upgrades" still loads and the member gets its default.
  // Leaving out one of the required keys, such as "stats", fails the read of the whole catalog.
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

// This record has no optional or defaulted key. A new required key would therefore reject the
// catalogs already on disk, whereas a defaulted one would let them load.
const RecordDescriptor<HeroCatalogEntry>& json_descriptor(const HeroCatalogEntry*) {
  using T = HeroCatalogEntry;
  // The numbers are stored after hero_entry has applied its fallbacks. A hero without a starting
  // health is written with 550, for example, so reading needs no fallbacks of its own.
  // "level_required_gold" holds pairs of level and gold, already in ascending level order when the
  // builder made the catalog.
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

}  // namespace vv
