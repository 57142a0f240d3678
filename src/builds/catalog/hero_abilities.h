#pragma once
// A hero's signature abilities (slots signature1 to signature4) with their stat lines and the
// benefit lines of their three tiers, from the tier texts or else from the property upgrades.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/builds/catalog/catalog_texts.h"
#include "src/records/builds_inputs.h"

namespace vv {

// Item class name -> item, for the duration of one catalog build.
using RawItemIndex = std::unordered_map<std::string, const RawApiItem*>;

std::vector<HeroAbility> build_hero_abilities(const RawApiHero& hero, const RawItemIndex& items,
                                              const AssetUrlBases& bases);

// One benefit line from a property upgrade of `ability`, or none ("-2.5s Cooldown",
// "+0.4 Damage Spirit Scaling").
std::optional<std::string> property_upgrade_line(const RawApiItem& ability, const RawPropertyUpgrade& upgrade);

// 2.0003 -> "2", 0.25 -> "0.25", 1.5 -> "1.5", -3 -> "-3".
std::string format_upgrade_amount(double amount);

}  // namespace vv
