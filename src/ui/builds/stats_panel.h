#pragma once
// The stats panel's figures: stat rows, investment badges, the boon level and inventory slots.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/ui/builds/builds_draw.h"
#include "src/ui/builds/stat_totals.h"
#include "src/ui/components/colors.h"

namespace vv {

inline constexpr uint32_t kMaxBoonLevel = 36;

struct StatRow {
  std::string_view label;
  std::string value;
  std::string tooltip;
  ui::Rgba colour;
};
struct StatGroup {
  std::string_view slot_name;
  ui::Rgba colour;
  float lead_gap = 0;
  std::vector<StatRow> rows;
  std::string badge_text;
  SlotInvestment investment;
};
// Weapon, Spirit and Vitality groups of the totals (all zeros without totals).
std::vector<StatGroup> stat_groups(const BuildStatTotals& totals);

// A group's column: 138 high, rows 18 high with 2 between them, the 40-high badge 4 below the
// last row. The lead gap of the three-row groups stands for one row, so every badge sits level.
inline constexpr float kStatGroupHeight = 138;
inline constexpr float kStatRowHeight = 18;
inline constexpr float kInvestmentBadgeHeight = 40;
struct StatGroupLayout {
  float first_row_y = 0;  // from the column's top
  float row_step = 0;     // from one row's top to the next
  float badge_y = 0;
};
StatGroupLayout stat_group_layout(const StatGroup& group);

// The badge's hover text.
std::string investment_tooltip(std::string_view slot_name, const SlotInvestment& investment);
// Bars 0..10 lit below the tier.
bool investment_bar_lit(size_t bar, const SlotInvestment& investment);

// Inventory index shown at row r (0, 1), column i (0..5): 2i + r.
size_t inventory_slot_index(size_t row, size_t column);
float inventory_cell_size(float available_width);

// "-" and "+": true when the level changed (then the totals memo is dropped).
bool lower_boon_level(uint32_t& level);
bool raise_boon_level(uint32_t& level);
// "Lv. {}" shows the larger of the totals' and the view-model's level.
std::string boon_level_label(const std::optional<BuildStatTotals>& totals, uint32_t level);
std::string to_next_label(uint32_t souls);
std::string item_value_label(uint32_t souls);
// The two-row boon and value layout below 390.
bool stats_panel_wide(float available_width);

}  // namespace vv

namespace vv {

struct StatsPanelState {
  std::vector<uint32_t>& inventory;
  uint32_t& boon_level;
  const std::optional<BuildStatTotals>& totals;
  bool& memo_dropped;  // set when the level or the inventory changed
};
// The whole panel: stat groups with badges, boon level, item value with Clear, inventory slots.
void show_build_stats_panel(StatsPanelState& state, const BuildsCatalog& catalog, const ui::TextureStore& textures,
                            BuildsEditOutputs& out);

}  // namespace vv
