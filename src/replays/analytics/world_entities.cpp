/*
 * Finds the earlier unit frame by dividing the time by the frame interval, which relies on frames
 * evenly spaced from time 0, then pairs its units by entity_index with those of the next frame and
 * mixes each pair.
 */
#include "src/replays/analytics/world_entities.h"

#include <algorithm>
#include <cmath>

#include "src/replays/analytics/player_state_at.h"

namespace vv {

std::vector<TimelineUnit> sample_world_entities_at(const ReplayTimeline& timeline, float t) {
  std::vector<TimelineUnit> out;
  const auto& frames = timeline.unit_frames;
  if (frames.empty()) return out;
  const float tc = clamp_query_time(timeline, t);
  const float step = timeline.unit_frame_interval_s > 0.05f ? timeline.unit_frame_interval_s : 0.05f;
  const double q = std::floor(static_cast<double>(tc / step));
  // NaN and negative quotients become 0, and huge ones are capped because casting a double beyond
  // size_t's range is undefined.
  const size_t i = !(q > 0.0) ? 0 : q >= 1.8e19 ? SIZE_MAX : static_cast<size_t>(q);
  const size_t n = frames.size();
  if (i >= n - 1) return frames[n - 1].units;
  const UnitFrame& A = frames[i];
  const UnitFrame& B = frames[i + 1];
  // For frames at 1.0 and 1.5 and tc = 1.3, f is 0.6. The lower bound on the divisor avoids
  // dividing by zero.
  float f = (tc - A.time_s) / std::fmax(B.time_s - A.time_s, 0.0001f);
  f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
  out.reserve(A.units.size());
  for (const TimelineUnit& a : A.units) {
    const auto match = std::find_if(B.units.begin(), B.units.end(),
                                    [&](const TimelineUnit& b) { return b.entity_index == a.entity_index; });
    if (match == B.units.end()) {
      // A unit missing from B lasts for the first half of the gap; one found only in B is not
      // added here.
      if (f < 0.5f) out.push_back(a);
      continue;
    }
    const TimelineUnit& b = *match;
    const TimelineUnit& nearer = f < 0.5f ? a : b;
    const float dx = a.position.x - b.position.x, dy = a.position.y - b.position.y, dz = a.position.z - b.position.z;
    // 144 is 12 squared: a unit that moved more than 12 between frames jumps instead of sliding.
    if (dx * dx + dy * dy + dz * dz > 144.0f) {
      out.push_back(nearer);
      continue;
    }
    TimelineUnit u = nearer;
    u.position = {a.position.x * (1.0f - f) + b.position.x * f, a.position.y * (1.0f - f) + b.position.y * f,
                  a.position.z * (1.0f - f) + b.position.z * f};
    u.yaw_deg = blend_yaw_deg(a.yaw_deg, b.yaw_deg, f);
    out.push_back(u);
  }
  return out;
}

}  // namespace vv
