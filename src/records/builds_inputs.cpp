/*
 * Binds the hero, build-tag and item text records to their JSON keys, and reads whole answer
 * bodies of heroes and build tags. Each json_descriptor overload builds one table of key names and
 * member pointers on its first call and hands back that same object afterwards. The two read
 * functions just name the list type they want and leave the parsing to json::read_json. The
 * description and tooltip records are parts of RawApiItem, so a change to their tables reaches
 * item reading as well.
 */
#include "src/records/builds_inputs.h"

namespace vv {

using json::RecordDescriptor;

// The parameter is unnamed and not read: its type alone picks the overload, so the pointer's value
// does not matter.
const RecordDescriptor<RawHeroImages>& json_descriptor(const RawHeroImages*) {
  using T = RawHeroImages;
  // A function-local static is built once, on first use, and the language guards concurrent first
  // calls. That also keeps it independent of the order in which other source files initialise
  // their statics, and the returned reference stays good until the program's exit.
  static const auto d = RecordDescriptor<T>("RawHeroImages")
                            .defaulted("icon_image_small_webp", &T::icon_image_small_webp)
                            .defaulted("icon_image_small", &T::icon_image_small)
                            .defaulted("minimap_image_webp", &T::minimap_image_webp)
                            .defaulted("minimap_image", &T::minimap_image)
                            .defaulted("icon_hero_card_webp", &T::icon_hero_card_webp)
                            .defaulted("icon_hero_card", &T::icon_hero_card);
  return d;
}

const RecordDescriptor<RawStatBox>& json_descriptor(const RawStatBox*) {
  static const auto d = RecordDescriptor<RawStatBox>("RawStatBox").defaulted("value", &RawStatBox::value);
  return d;
}

const RecordDescriptor<RawHeroLevelInfo>& json_descriptor(const RawHeroLevelInfo*) {
  static const auto d =
      RecordDescriptor<RawHeroLevelInfo>("RawHeroLevelInfo").defaulted("required_gold", &RawHeroLevelInfo::required_gold);
  return d;
}

// Both members are optional, so an entry without a scale stays distinct from one whose scale is 0.
const RecordDescriptor<RawHeroScalingStat>& json_descriptor(const RawHeroScalingStat*) {
  using T = RawHeroScalingStat;
  static const auto d = RecordDescriptor<T>("RawHeroScalingStat")
                            .defaulted("scaling_stat", &T::scaling_stat)
                            .defaulted("scale", &T::scale);
  return d;
}

// The id is the one key marked required, because its struct default of 0 could not be told from an
// id that was really sent as 0. The images, stats, level and scaling members are records or maps
// of records with tables of their own above.
const RecordDescriptor<RawApiHero>& json_descriptor(const RawApiHero*) {
  using T = RawApiHero;
  static const auto d = RecordDescriptor<T>("RawApiHero")
                            .required("id", &T::id)
                            .defaulted("class_name", &T::class_name)
                            .defaulted("name", &T::name)
                            .defaulted("player_selectable", &T::player_selectable)
                            .defaulted("disabled", &T::disabled)
                            .defaulted("in_development", &T::in_development)
                            .defaulted("prerelease_only", &T::prerelease_only)
                            .defaulted("assigned_players_only", &T::assigned_players_only)
                            .defaulted("images", &T::images)
                            .defaulted("starting_stats", &T::starting_stats)
                            .defaulted("items", &T::items)
                            .defaulted("standard_level_up_upgrades", &T::standard_level_up_upgrades)
                            .defaulted("level_info", &T::level_info)
                            .defaulted("scaling_stats", &T::scaling_stats);
  return d;
}

// As with heroes, the id is required and the texts are not; a text left at its struct default is
// an empty string.
const RecordDescriptor<RawApiBuildTag>& json_descriptor(const RawApiBuildTag*) {
  using T = RawApiBuildTag;
  static const auto d = RecordDescriptor<T>("RawApiBuildTag")
                            .required("id", &T::id)
                            .defaulted("class_name", &T::class_name)
                            .defaulted("label", &T::label)
                            .defaulted("icon", &T::icon);
  return d;
}

const RecordDescriptor<RawItemDescription>& json_descriptor(const RawItemDescription*) {
  using T = RawItemDescription;
  static const auto d = RecordDescriptor<T>("RawItemDescription")
                            .defaulted("desc", &T::desc)
                            .defaulted("t1_desc", &T::t1_desc)
                            .defaulted("t2_desc", &T::t2_desc)
                            .defaulted("t3_desc", &T::t3_desc);
  return d;
}

const RecordDescriptor<RawTooltipAttr>& json_descriptor(const RawTooltipAttr*) {
  using T = RawTooltipAttr;
  static const auto d = RecordDescriptor<T>("RawTooltipAttr")
                            .defaulted("loc_string", &T::loc_string)
                            .defaulted("properties", &T::properties)
                            .defaulted("elevated_properties", &T::elevated_properties)
                            .defaulted("important_properties", &T::important_properties);
  return d;
}

// Each element of section_attributes is a RawTooltipAttr, so this table and the one above describe
// two levels of the same nested answer.
const RecordDescriptor<RawTooltipSection>& json_descriptor(const RawTooltipSection*) {
  using T = RawTooltipSection;
  static const auto d = RecordDescriptor<T>("RawTooltipSection")
                            .defaulted("section_type", &T::section_type)
                            .defaulted("section_attributes", &T::section_attributes);
  return d;
}

Result<std::vector<RawApiHero>> read_raw_api_heroes(std::string_view body) {
  return json::read_json<std::vector<RawApiHero>>(body);
}

// A tag holds a number and std::string members, so the result owns its text and the body may be
// released afterwards.
Result<std::vector<RawApiBuildTag>> read_raw_api_build_tags(std::string_view body) {
  return json::read_json<std::vector<RawApiBuildTag>>(body);
}

}  // namespace vv
