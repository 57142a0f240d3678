#pragma once
// The 37 stat columns of the hero table (the row index is the stat index), the columns panel's
// filter, and the row order of a sorted table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/info/hero_info_data.h"
#include "src/ui/components/colors.h"
#include "src/ui/info/info_state.h"

namespace vv::ui {

enum class StatGroup : uint8_t { Weapon = 0, Vitality = 1, Spirit = 2 };
inline constexpr std::array<StatGroup, 3> kStatGroups{StatGroup::Weapon, StatGroup::Vitality, StatGroup::Spirit};

// "Weapon", "Vitality", "Spirit".
std::string_view stat_group_heading(StatGroup g);
// The heading colour, also the fill of the group's header cells.
Rgba stat_group_colour(StatGroup g);

struct StatColumn {
  std::string_view key;
  std::string_view label;  // "\n" breaks the header cell's text
  float width = 0;
  StatGroup group = StatGroup::Weapon;
};
extern const std::array<StatColumn, kHeroStatCount> STAT_COLUMNS;

// The filter as matched: white space trimmed at both ends, ASCII capitals lowered.
std::string prepare_stat_filter(std::string_view filter);
// Empty prepared filter, or the ASCII-lowered label (line break included) or key contains it.
bool stat_filter_matches(const StatColumn& column, std::string_view prepared);

// One group of the columns panel's list: the matching stats in table order.
struct StatPanelGroup {
  StatGroup group = StatGroup::Weapon;
  std::vector<size_t> stats;
  bool operator==(const StatPanelGroup&) const = default;
};
// The groups that have a matching stat, in the order Weapon, Vitality, Spirit; empty when no
// stat matches ("No stats match your filter.").
std::vector<StatPanelGroup> stat_panel_groups(std::string_view filter);
// A checkbox's text: the label with each line break turned into a space.
std::string stat_checkbox_label(const StatColumn& column);
// "Select all" (false) or "Hide all" (true).
void set_all_hidden(std::array<bool, kHeroStatCount>& hidden, bool value);
inline constexpr std::string_view kNoStatsMatchText = "No stats match your filter.";

// Whether `a` sorts before `b` under `sort` (ByName or ByStat), at the boon level and bonus spirit
// power as readers take them. ByStat: the shown value, a missing one before every number, ties
// broken by the names byte by byte; ByName: the names with ASCII capitals lowered. `descending`
// reverses the whole result, tie-break included. Absent sort: never less.
bool info_row_is_less(const HeroInfoEntry& a, const HeroInfoEntry& b, const InfoSort& sort, bool descending,
                      uint32_t boon_level, double bonus_spirit_power);

// Room rules of a stat cell: the spirit badge only while the cell's right edge lies more than 20
// beyond x, the gain arrow only while it lies more than 16 beyond x.
inline bool badge_fits(float cell_right, float x) { return cell_right - x > 20.0f; }
inline bool gain_arrow_fits(float cell_right, float x) { return cell_right - x > 16.0f; }

}  // namespace vv::ui
