/*
 * Assembles a hero's ability records by looking up the item class name in each signature slot and
 * copying over its texts, image and stat lines. Tier benefits come from the written tier text
 * where it yields lines; otherwise tier_lines asks property_upgrade_line to word each raw upgrade,
 * which in turn uses format_upgrade_amount for the number. No state is kept between calls, and the
 * items behind the index must outlive the call.
 */
#include "src/builds/catalog/hero_abilities.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "src/builds/catalog/stat_entries.h"
#include "src/core/text.h"

namespace vv {
namespace {

constexpr std::string_view kSignatureSlots[] = {"signature1", "signature2", "signature3", "signature4"};

// `text` is a pointer to member, which lets one loop read the three tier fields of a description.
// The index into kTiers also selects the matching entry of an ability's `upgrades`, so the rows
// must stay in tier order.
struct TierRow {
  uint8_t tier;
  uint8_t ap_cost;
  const std::optional<std::string> RawItemDescription::*text;
};
constexpr TierRow kTiers[] = {
    {1, 1, &RawItemDescription::t1_desc}, {2, 2, &RawItemDescription::t2_desc}, {3, 5, &RawItemDescription::t3_desc}};

// The unit written after a text amount: what follows its sign, digits and points.
std::string unit_of_text(std::string_view text) {
  // For example "+10%" gives "%", "-2.5s" gives "s", and a bare "4" gives an empty unit.
  std::string_view t = trim_white_space(text);
  size_t i = 0;
  while (i < t.size() && (t[i] == '+' || t[i] == '-' || t[i] == '.' || (t[i] >= '0' && t[i] <= '9'))) ++i;
  return std::string(trim_white_space(t.substr(i)));
}

std::vector<std::string> lines_of(std::string_view cleaned) {
  std::vector<std::string> out;
  size_t start = 0;
  // `start` moves one past the end after the last line, which ends the loop; an empty text takes
  // one pass and adds nothing.
  while (start <= cleaned.size()) {
    size_t end = cleaned.find('\n', start);
    if (end == std::string_view::npos) end = cleaned.size();
    const std::string_view line = trim_white_space(cleaned.substr(start, end - start));
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::vector<std::string> tier_lines(const RawApiItem& ability, size_t position) {
  std::vector<std::string> lines;
  // The conditional yields a temporary optional, and binding it to a const reference keeps it
  // alive to the end of the function.
  const auto& text = ability.description ? (*ability.description).*kTiers[position].text : std::nullopt;
  if (text) lines = lines_of(clean_description_html(*text));
  if (!lines.empty() || !ability.upgrades || position >= ability.upgrades->size()) return lines;
  for (const auto& upgrade : (*ability.upgrades)[position].property_upgrades) {
    auto line = property_upgrade_line(ability, upgrade);
    if (!line) continue;
    bool repeated = false;
    // Two upgrades can be worded alike, and a line differing only in ASCII case is listed once.
    for (const auto& taken : lines) repeated = repeated || equals_ignore_ascii_case(taken, *line);
    if (!repeated) lines.push_back(std::move(*line));
  }
  return lines;
}

}  // namespace

std::string format_upgrade_amount(double amount) {
  const double nearest = std::round(amount);  // halves away from zero
  if (std::fabs(amount - nearest) <= 0.0001) {
    constexpr double kMax = 9223372036854775807.0;
    const double clamped = std::fmax(-kMax - 1.0, std::fmin(nearest, kMax));
    // As a double, kMax rounds up to 2^63, one more than int64_t can hold. Casting it would be
    // undefined, so that bound is mapped to the integer maximum by hand.
    const int64_t whole = clamped >= kMax ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(clamped);
    return std::to_string(whole);
  }
  // Two decimals, then trailing zeros and a bare point go: 1.5 becomes "1.50" and then "1.5".
  std::string s = fmt::format("{:.2f}", amount);
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

std::optional<std::string> property_upgrade_line(const RawApiItem& ability, const RawPropertyUpgrade& upgrade) {
  if (!upgrade.bonus) return std::nullopt;
  const json::JsonValue& bonus = *upgrade.bonus;
  if (!bonus.is_number() && !bonus.is_string()) return std::nullopt;
  const auto amount = parse_stat_number(bonus);
  if (!amount) return std::nullopt;
  // The unit is read from the original text because parse_stat_number discards it.
  const std::string own_unit = bonus.is_string() ? unit_of_text(bonus.string) : std::string();
  if (std::fabs(*amount) < 0.00001f) return std::nullopt;

  std::string label;
  std::string postfix;
  const auto prop = ability.properties.find(upgrade.name);
  if (prop != ability.properties.end()) {
    if (prop->second.label) label = clean_description_html(*prop->second.label);
    if (prop->second.postfix) postfix = std::string(trim_white_space(*prop->second.postfix));
  }
  // A label that is missing, or blank once its markup is gone, falls back to words made from the
  // property name.
  if (is_blank(label)) label = humanize_property_name(upgrade.name);

  const std::string number = format_upgrade_amount(*amount);
  // Only the plus has to be added, since a negative number already carries its minus.
  const std::string sign = *amount > 0.0f ? "+" : "";
  if (upgrade.upgrade_type && *upgrade.upgrade_type == "EAddToScale") {
    const auto& filter = upgrade.scale_stat_filter;
    const bool weapon = filter && (*filter == "EWeaponPower" || *filter == "EBulletDamage");
    // A label that already speaks of scaling gets no suffix, which avoids wording such as "Spirit
    // Scaling Spirit Scaling". Scaling lines carry no unit.
    if (ascii_lower(label).contains("scaling")) return fmt::format("{}{} {}", sign, number, label);
    return fmt::format("{}{} {} {}", sign, number, label, weapon ? "Weapon Scaling" : "Spirit Scaling");
  }
  const std::string name = ascii_lower(upgrade.name);
  std::string unit;
  // The most specific source wins: the unit in the bonus text, then the property's postfix, then a
  // guess from the name. A numeric bonus of -3 on "AbilityCooldown" with neither of the first two
  // gets "s" and reads "-3s Cooldown" when the label is "Cooldown".
  if (!own_unit.empty())
    unit = own_unit;
  else if (!postfix.empty())
    unit = postfix;
  else if (name.ends_with("percent") || name.ends_with("pct"))
    unit = "%";
  else if (name.contains("cooldown") || name.contains("duration") || name.contains("channeltime"))
    unit = "s";
  return fmt::format("{}{}{} {}", sign, number, unit, label);
}

std::vector<HeroAbility> build_hero_abilities(const RawApiHero& hero, const RawItemIndex& items,
                                              const AssetUrlBases& bases) {
  std::vector<HeroAbility> out;
  for (std::string_view slot : kSignatureSlots) {
    const auto entry = hero.items.find(std::string(slot));
    // An empty slot or an unknown class name is skipped without a placeholder, so a position in
    // the result need not match the slot number.
    if (entry == hero.items.end()) continue;
    const auto found = items.find(entry->second);
    if (found == items.end()) continue;
    // The index must not hold null pointers, as the entry is dereferenced unchecked.
    const RawApiItem& item = *found->second;

    HeroAbility a;
    a.id = item.id;
    a.class_name = item.class_name;
    a.name = item.name.empty() ? item.class_name : item.name;
    if (item.image_webp && !item.image_webp->empty())
      a.image_url = rewrite_asset_url(*item.image_webp, bases);
    else if (item.image)
      a.image_url = rewrite_asset_url(*item.image, bases);
    if (item.description && item.description->desc) a.description = clean_description_html(*item.description->desc);
    a.stats = build_stat_entries(item, StatMode::Ability);
    for (size_t position = 0; position < std::size(kTiers); ++position) {
      auto lines = tier_lines(item, position);
      // A tier without lines is left out, so readers must use the stored `tier` and not the
      // position in the list.
      if (lines.empty()) continue;
      a.tier_upgrades.push_back({kTiers[position].tier, kTiers[position].ap_cost, std::move(lines)});
    }
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace vv
