/*
 * Computes bounding boxes of a replay by passing positions one by one to a helper that grows an
 * optional box. One function starts from the recorded minimap box, the other from no box at all.
 */
#include "src/replays/analytics/map_extent.h"

#include <algorithm>
#include <cmath>

namespace vv {

namespace {

bool finite(const TimelineVec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void widen(std::optional<TimelineBox>& box, const TimelineVec3& p) {
  // One bad axis drops the whole point: an infinity would stretch the box for good, and
  // comparisons with NaN depend on argument order.
  if (!finite(p)) return;
  if (!box) {
    // The first point makes a box of zero size, so the extent does not take in the map's origin by
    // default.
    box = TimelineBox{p, p};
    return;
  }
  box->min = {std::min(box->min.x, p.x), std::min(box->min.y, p.y), std::min(box->min.z, p.z)};
  box->max = {std::max(box->max.x, p.x), std::max(box->max.y, p.y), std::max(box->max.z, p.z)};
}

}  // namespace

std::optional<TimelineBox> minimap_box_with_buildings(const ReplayTimeline& timeline) {
  std::optional<TimelineBox> box = timeline.minimap_box;
  if (!box) return std::nullopt;
  for (const TimelineObjective& o : timeline.objectives) widen(box, o.position);
  return box;
}

std::optional<TimelineBox> replay_units_extent(const ReplayTimeline& timeline) {
  std::optional<TimelineBox> box;
  // Heroes not spawned are left out, so their stored origin cannot stretch the box.
  for (const TimelineFrame& f : timeline.frames)
    for (const PlayerFrame& p : f.players)
      if (p.spawned) widen(box, p.origin);
  for (const UnitFrame& f : timeline.unit_frames)
    for (const TimelineUnit& u : f.units) widen(box, u.position);
  for (const TimelineObjective& o : timeline.objectives) widen(box, o.position);
  return box;
}

}  // namespace vv
