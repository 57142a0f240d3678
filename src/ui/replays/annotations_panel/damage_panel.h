#pragma once
// The side panel's host: the tab strip, then the Drawings tab, the Stats tab (a chart of each
// hero's damage to enemy heroes over the chosen window, and one row per hero) or a hero tab
// (that hero's damage by source). The chart model and the window selector's rules are plain
// functions.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/annotations_panel/damage_bars.h"
#include "src/ui/replays/model/replays_screen_model.h"

namespace vv {

inline constexpr size_t kStatsBins = 40;

struct StatsPoint {
  float time_s = 0.0f;
  uint32_t damage = 0;  // cumulative
  bool operator==(const StatsPoint&) const = default;
};

// The Stats chart of one frame: the window [start, end], a series of 41 points and the total
// per slot, the y range (at least 100).
struct StatsChart {
  float start = 0.0f, end = 0.0f, span = 0.0f;
  std::array<std::vector<StatsPoint>, kTimelineSlots> series;
  std::array<uint32_t, kTimelineSlots> totals{};
  uint32_t y_max = 100;
};
// Hero-to-hero damage by attacker slot in 40 bins of the window (self-damage and damage by or
// to non-heroes left out; sums saturate).
StatsChart build_stats_chart(const ReplayTimeline& timeline, float current_time_s, const DamageWindowChoice& window);
// The y label of a grid line: round(fraction × y_max), plain below 1000, else "{:.1f}k".
std::string stats_axis_label(float fraction, uint32_t y_max);

// The plot inside the chart area: 36 from the left, 10 from the top and right, 22 from the bottom.
struct PlotRect {
  float left = 0, top = 0, right = 0, bottom = 0;
};
PlotRect stats_plot_rect(float x0, float y0, float x1, float y1);
// A series point on the plot.
std::array<float, 2> stats_plot_point(const PlotRect& plot, const StatsChart& chart, const StatsPoint& p);
// Whether a slot has a line: a player has it or its total is above 0.
bool stats_slot_has_line(const StatsChart& chart, const std::vector<ReplayPlayer>& players, uint8_t slot);
// The segment nearest the pointer (within 10 points, inside the plot grown by 8): its slot and
// the index of the nearer end point.
struct StatsHover {
  uint8_t slot = 0;
  size_t point = 0;
  bool operator==(const StatsHover&) const = default;
};
std::optional<StatsHover> stats_hover(const StatsChart& chart, const PlotRect& plot,
                                      const std::vector<ReplayPlayer>& players, std::array<float, 2> pointer);
// The hover card's two lines: "{hero ≤12} · {damage}" and "@ {m:ss} · Click for breakdown".
std::array<std::string, 2> stats_hover_card(const StatsChart& chart, const StatsHover& hover, const std::string& hero,
                                            const ReplayTimeline& timeline);

// Players of slots below 12 in players order, sorted by damage descending then slot.
std::vector<StatsHeroRow> stats_hero_rows_of(const StatsChart& chart, const std::vector<ReplayPlayer>& players,
                                             const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);

// The window selector: 0 "Last 60s", 1 "Last 3m", 2 "Whole Match".
uint8_t damage_window_option(const DamageWindowChoice& window);
DamageWindowChoice damage_window_of_option(uint8_t option);

}  // namespace vv

namespace vv::ui {

void damage_window_selector(DamageWindowChoice& window);

void damage_panel(ReplayViewState& view, const ReplayTimeline& timeline, const PlayerRows& rows,
                  const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                  const BuildsCatalog* catalog, const TextureStore& textures, ReplayActions& actions);

}  // namespace vv::ui
