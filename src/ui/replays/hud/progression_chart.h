#pragma once
// The progression chart: how one running total of a player (hero damage, souls, damage taken,
// healing, objective damage) grew up to the playback time, with its series buttons.
#include <cstdint>
#include <string>
#include <vector>

#include "src/replays/analytics/slot_queries.h"
#include "src/ui/replays/hud/hud_paint.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui::hud {

struct ProgressionSeries {
  const char* button;
  Rgba color;
};
// The five series by value; values of 5 or more read as 0.
const ProgressionSeries& progression_series_info(uint8_t series);
uint32_t series_value(const DamageSeriesPoint& p, uint8_t series);

struct ChartLayout {
  ScreenRect frame{};
  bool plot = false;  // the plot area is not empty
  std::optional<std::array<Point2, 2>> midline;
  std::vector<std::array<Point2, 4>> fills;  // quadrilaterals under the line
  std::vector<Point2> line;
  std::optional<Point2> dot;  // the last point (radius 2.8) or the single point (radius 3)
  float dot_radius = 0.0f;
  std::optional<std::array<Point2, 2>> now_line;
  std::vector<HudText> texts;
  Rgba color{};
};
// The frame and plot over r (the frame is r) for the points and the series.
ChartLayout chart_layout(const ScreenRect& r, const std::vector<DamageSeriesPoint>& points, uint8_t series);
void paint_chart(Painter& painter, const ChartLayout& layout);

// The series buttons, then the 66-point chart at the full available width (at least 100).
void progression_chart(ReplayViewState& view, const std::vector<DamageSeriesPoint>& points);

}  // namespace vv::ui::hud
