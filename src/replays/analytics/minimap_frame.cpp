/*
 * Chooses the ground box a replay's minimap covers and converts between ground positions and
 * minimap coordinates. The box comes from the map's name or, failing that, from what the replay
 * contains; the conversions then work with whatever box they are handed.
 */
#include "src/replays/analytics/minimap_frame.h"

#include <algorithm>
#include <cmath>

#include "src/replays/analytics/map_extent.h"

namespace vv {

namespace {

TimelineBox joined(const TimelineBox& a, const TimelineBox& b) {
  return {{std::min(a.min.x, b.min.x), std::min(a.min.y, b.min.y), std::min(a.min.z, b.min.z)},
          {std::max(a.max.x, b.max.x), std::max(a.max.y, b.max.y), std::max(a.max.z, b.max.z)}};
}

// An empty, inverted or non-finite range counts as 1, so the division in minimap_uv has a usable
// divisor and minimap_ground scales by the same value.
float span_of(float lo, float hi) { return std::isfinite(hi - lo) && hi > lo ? hi - lo : 1.0f; }

}  // namespace

MinimapFrame midtown_minimap_frame() {
  constexpr float h = kMidtownMinimapHalfSide;
  return {{{-h, 0.0f, -h}, {h, 0.0f, h}}, true};
}

bool map_has_minimap_picture(std::string_view map_name) { return map_name == "dl_midtown" || map_name.empty(); }

MinimapFrame replay_minimap_frame(const ReplayTimeline& timeline) {
  if (map_has_minimap_picture(timeline.map_name)) return midtown_minimap_frame();
  std::optional<TimelineBox> box = minimap_box_with_buildings(timeline);
  if (const std::optional<TimelineBox> units = replay_units_extent(timeline)) box = box ? joined(*box, *units) : *units;
  if (!box) return {midtown_minimap_frame().box, false};
  const float cx = (box->min.x + box->max.x) / 2, cz = (box->min.z + box->max.z) / 2;
  const float side = std::max(box->max.x - box->min.x, box->max.z - box->min.z);
  // The margin applies on both sides: a side of 100 becomes 116, half 58. A side of 20 becomes
  // 23.2, is raised to 40, and gives half 20.
  const float half = std::max(side * (1.0f + 2 * kPlainMinimapMargin), kPlainMinimapMinSide) / 2;
  return {{{cx - half, box->min.y, cz - half}, {cx + half, box->max.y, cz + half}}, false};
}

MinimapUv minimap_uv(const TimelineBox& box, const TimelineVec3& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.z)) return {};
  const float u = (p.z - box.min.z) / span_of(box.min.z, box.max.z);
  const float v = (box.max.x - p.x) / span_of(box.min.x, box.max.x);
  return {std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f)};
}

std::array<float, 2> minimap_ground(const TimelineBox& box, MinimapUv uv) {
  // Inverts minimap_uv, except that a position clamped there comes back as a point on the box's
  // edge.
  return {box.max.x - uv.v * span_of(box.min.x, box.max.x), box.min.z + uv.u * span_of(box.min.z, box.max.z)};
}

}  // namespace vv
