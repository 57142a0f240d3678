/*
 * Holds the table of hero stats and the rules that work on it: grouping and filtering for the
 * columns panel, and the comparison that orders heroes by name or by stat. A stat is identified by
 * its position in STAT_COLUMNS; the hidden flags, the panel groups, the sort column and each
 * hero's stat values are all indexed by it. Stat comparisons use the value computed for the given
 * boon level and bonus, so the order of heroes can change when either does.
 */
#include "src/ui/info/stat_columns.h"

#include <algorithm>
#include <cmath>

#include "src/core/text.h"
#include "src/info/info_values.h"

namespace vv::ui {

namespace {
constexpr StatGroup W = StatGroup::Weapon, V = StatGroup::Vitality, S = StatGroup::Spirit;
}  // namespace

// Each row gives key, label, width and group. Moving a row changes the index of its neighbours, so
// the order must stay in step with the `stats` array of HeroInfoEntry, which is read with the same
// index. A line break in a label splits the column heading.
const std::array<StatColumn, kHeroStatCount> STAT_COLUMNS{{
    {"DPS", "DPS", 128, W},
    {"SustainedDPS", "Sustained DPS", 132, W},
    {"BulletDamage", "Bullet Damage", 132, W},
    {"RoundsPerSecond", "Bullets per sec", 88, W},
    {"FireRate", "Fire Rate (%)", 82, W},
    {"ClipSize", "Ammo", 82, W},
    {"ReloadTime", "Reload Time (s)", 90, W},
    {"ReloadDelay", "Reload Delay (s)", 92, W},
    {"ReloadSingle", "Reload Single", 84, W},
    {"BulletsPerShot", "Bullets Per Shot", 88, W},
    {"BulletsPerBurst", "Bullets Per Burst", 88, W},
    {"BurstInterShotInterval", "Time Between\nBursted Bullets (s)", 112, W},
    {"LightMeleeDamage", "Light Melee", 102, W},
    {"HeavyMeleeDamage", "Heavy Melee", 108, W},
    {"BulletSpeed", "Bullet Velocity (m/s)", 96, W},
    {"FalloffStartRange", "Falloff Start\nRange (m)", 96, W},
    {"FalloffEndRange", "Falloff End\nRange (m)", 92, W},
    {"CritDamageBonusPercent", "Crit Bonus\nScale (%)", 88, W},
    {"BulletRadius", "Bullet Radius (cm)", 92, W},
    {"RoundsPerSecondAtMaxSpin", "Rounds Per Second\nAt Max Spin", 104, W},
    {"SpinAcceleration", "Spin Acceleration", 96, W},
    {"SpinDeceleration", "Spin Deceleration", 96, W},
    {"MaxHealth", "Max Health", 106, V},
    {"BaseHealthRegen", "Health Regen", 86, V},
    {"BulletResist", "Bullet Resist (%)", 92, V},
    {"TechResist", "Spirit Resist (%)", 92, V},
    {"MeleeResist", "Melee Resist (%)", 90, V},
    {"CritDamageReceivedPercent", "Crit Reduction (%)", 92, V},
    {"DebuffResist", "Debuff Resist (%)", 90, V},
    {"BulletLifesteal", "Bullet Lifesteal (%)", 96, V},
    {"MaxMoveSpeed", "Move Speed (m/s)", 102, V},
    {"SprintSpeed", "Sprint Speed (m)", 88, V},
    {"StaminaCooldown", "Stamina\nCooldown (s)", 90, V},
    {"Stamina", "Stamina", 76, V},
    {"GroundDashSpeed", "Dash Speed (m/s)", 92, V},
    {"GravityChange", "Gravity Scale (%)", 92, V},
    {"TechPower", "Spirit Power", 96, S},
}};

std::string_view stat_group_heading(StatGroup g) {
  switch (g) {
    case StatGroup::Weapon: return "Weapon";
    case StatGroup::Vitality: return "Vitality";
    case StatGroup::Spirit: return "Spirit";
  }
  // Reached only by a value that is none of the three groups, and gives an empty view.
  return {};
}

Rgba stat_group_colour(StatGroup g) {
  switch (g) {
    case StatGroup::Weapon: return {213, 144, 63};
    case StatGroup::Vitality: return {116, 176, 28};
    case StatGroup::Spirit: return {194, 136, 240};
  }
  return {};
}

// "  Fire " becomes "fire". Only ASCII letters are lowered.
std::string prepare_stat_filter(std::string_view filter) { return ascii_lower(trim_white_space(filter)); }

bool stat_filter_matches(const StatColumn& column, std::string_view prepared) {
  // Expects text that prepare_stat_filter has already handled, since only the column's side is
  // lowered here. An empty filter matches every column.
  if (prepared.empty()) return true;
  // Either text may match: "spirit power" finds the last column by its label and "techpower" finds
  // it by its key.
  return ascii_lower(column.label).find(prepared) != std::string::npos ||
         ascii_lower(column.key).find(prepared) != std::string::npos;
}

std::vector<StatPanelGroup> stat_panel_groups(std::string_view filter) {
  const std::string prepared = prepare_stat_filter(filter);
  std::vector<StatPanelGroup> out;
  for (StatGroup g : kStatGroups) {
    StatPanelGroup group{g, {}};
    // Scans in table order, so stats keep that order within a group. The filter "ammo" gives a
    // single Weapon group holding index 5.
    for (size_t i = 0; i < STAT_COLUMNS.size(); ++i)
      if (STAT_COLUMNS[i].group == g && stat_filter_matches(STAT_COLUMNS[i], prepared)) group.stats.push_back(i);
    // A group without matches is dropped, so the panel never shows a heading with nothing under
    // it.
    if (!group.stats.empty()) out.push_back(std::move(group));
  }
  return out;
}

std::string stat_checkbox_label(const StatColumn& column) {
  std::string out(column.label);
  // A checkbox takes one line, so "Falloff Start\nRange (m)" becomes "Falloff Start Range (m)".
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

void set_all_hidden(std::array<bool, kHeroStatCount>& hidden, bool value) { hidden.fill(value); }

namespace {

// Ascending order of two entries, before any reversal.
bool ascending_less(const HeroInfoEntry& a, const HeroInfoEntry& b, const InfoSort& sort, uint32_t level,
                    double bonus) {
  if (std::holds_alternative<info_sort::ByName>(sort)) return ascii_lower_less(a.name, b.name);
  const auto* by_stat = std::get_if<info_sort::ByStat>(&sort);
  // With no sort chosen, or a column out of range, neither entry is less than the other, so all
  // count as equal and only a stable sort would keep their order.
  if (!by_stat || by_stat->column >= kHeroStatCount) return false;
  const size_t c = by_stat->column;
  const double va = format_info_value(a.stats[c], c, level, bonus).value;
  const double vb = format_info_value(b.stats[c], c, level, bonus).value;
  const bool na = std::isnan(va), nb = std::isnan(vb);
  // NaN compares false with every number, which would break the consistent ordering that sorting
  // relies on, so it is settled first: ascending gives NaN, 3, 5. Two NaNs, like two equal values,
  // fall through to the name.
  if (na != nb) return na;
  if (!na && va != vb) return va < vb;
  return a.name < b.name;  // byte by byte, a prefix first
}

}  // namespace

// Descending swaps the two entries instead of negating the result, because negation would make
// equal entries each less than the other, which sorting does not allow. The whole order is
// reversed, ties included: heroes A and B with equal values come as A, B ascending and B, A
// descending, and NaN values move to the end.
bool info_row_is_less(const HeroInfoEntry& a, const HeroInfoEntry& b, const InfoSort& sort, bool descending,
                      uint32_t boon_level, double bonus_spirit_power) {
  return descending ? ascending_less(b, a, sort, boon_level, bonus_spirit_power)
                    : ascending_less(a, b, sort, boon_level, bonus_spirit_power);
}

}  // namespace vv::ui
