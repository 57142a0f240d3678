/*
 * Selects the properties of an item or ability worth showing and turns them into sorted stat
 * lines. name_sets first gathers from the tooltip sections which property names are listed and
 * which are innate; build_stat_entries then filters each property against those sets and the fixed
 * name lists, and fills in label, value, unit and scaling. Sorting comes last, once the final
 * labels are known.
 */
#include "src/builds/catalog/stat_entries.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "src/builds/catalog/catalog_texts.h"
#include "src/core/text.h"

namespace vv {
namespace {

constexpr std::string_view kExcluded[] = {"TickRate",
                                          "ThinkRate",
                                          "SkipFrames",
                                          "ChannelMoveSpeed",
                                          "AbilityResourceCost",
                                          "AbilityUnitTargetLimit",
                                          "AbilityPostCastDuration",
                                          "AbilityCooldownBetweenCharge"};
// These are dropped at zero or below even when a tooltip names them.
constexpr std::string_view kPositiveOnly[] = {"TechPower", "BonusFireRate", "AbilityCooldown", "AbilityDuration",
                                              "AbilityCastRange"};

// Taking the array by reference lets N be deduced; the comparison is exact and case-sensitive.
template <size_t N>
bool one_of(std::string_view name, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

struct NameSets {
  std::unordered_set<std::string> listed;
  std::unordered_set<std::string> innate;
};

// Innate names are also put in `listed`, so an innate line is marked important as well.
NameSets name_sets(const RawApiItem& item) {
  NameSets sets;
  const bool has_imbue = item.imbue && !item.imbue->empty();
  for (const auto& section : item.tooltip_sections) {
    const std::string type = ascii_lower(trim_white_space(section.section_type));
    for (const auto& attr : section.section_attributes) {
      // All three lists count as listed, whatever the type of their section.
      for (const auto* names : {&attr.properties, &attr.elevated_properties, &attr.important_properties})
        sets.listed.insert(names->begin(), names->end());
      if (type == "innate") {
        sets.innate.insert(attr.properties.begin(), attr.properties.end());
        sets.innate.insert(attr.elevated_properties.begin(), attr.elevated_properties.end());
      } else if (type == "passive" && !has_imbue) {
        sets.innate.insert(attr.elevated_properties.begin(), attr.elevated_properties.end());
      }
    }
  }
  return sets;
}

float corrected_tech_resist(const RawApiItem& item, float value) {
  // The correction depends on the value as well as the item: 22 becomes 23, while any figure more
  // than 0.01 away passes through, so changed source data is not overwritten. The tolerance
  // absorbs float rounding.
  if ((item.class_name == "upgrade_absorbing_armor" || item.name == "Witchmail") && std::fabs(value - 22.0f) <= 0.01f)
    return 23.0f;
  if ((item.class_name == "upgrade_magic_shield" || item.name == "Enchanter's Emblem") &&
      std::fabs(value - 18.0f) <= 0.01f)
    return 20.0f;
  return value;
}

StatScaleSpec scale_of(const RawScaleFunction& f) {
  StatScaleSpec s;
  s.class_name = f.class_name;
  if (f.specific_stat_scale_type) s.specific_stat_scale_type = *f.specific_stat_scale_type;
  // A missing or unreadable scale is stored as 0.
  if (f.stat_scale) s.stat_scale = parse_stat_number(*f.stat_scale).value_or(0.0f);
  s.scaling_stats = f.scaling_stats;
  return s;
}

}  // namespace

std::vector<ItemStatEntry> build_stat_entries(const RawApiItem& item, StatMode mode) {
  const NameSets sets = name_sets(item);
  std::vector<ItemStatEntry> lines;
  for (const auto& [name, prop] : item.properties) {
    if (one_of(name, kExcluded)) continue;
    if (!prop.value) continue;
    const auto number = parse_stat_number(*prop.value);
    // Properties whose value holds no number, such as plain words, produce no line.
    if (!number) continue;
    float value = *number;
    if (one_of(name, kPositiveOnly) && value <= 0.0f) continue;
    const bool innate = sets.innate.contains(name);
    const bool important = sets.listed.contains(name);
    // A zero is kept only when a tooltip names the property; otherwise it tells the player
    // nothing.
    if (!innate && !important && value == 0.0f) continue;
    if (mode == StatMode::Item && innate && name == "TechResist") value = corrected_tech_resist(item, value);

    ItemStatEntry line;
    line.key = name;
    if (prop.label) line.label = clean_description_html(*prop.label);
    // The test follows the cleaning, since a label made only of tags becomes blank there.
    if (is_blank(line.label)) line.label = humanize_property_name(name);
    line.value = value;
    if (prop.postfix) line.postfix = *prop.postfix;
    line.innate = innate;
    line.important = important;
    if (prop.scale_function) line.scale = scale_of(*prop.scale_function);
    lines.push_back(std::move(line));
  }
  // Labels compare byte by byte, so capitals sort before small letters. The sort is stable, and
  // equal labels keep the order in which the properties were visited.
  std::stable_sort(lines.begin(), lines.end(), [](const ItemStatEntry& a, const ItemStatEntry& b) {
    if (a.innate != b.innate) return a.innate;
    if (a.important != b.important) return a.important;
    return a.label < b.label;
  });
  return lines;
}

}  // namespace vv
