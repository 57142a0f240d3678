/*
 * Measures the time between paints and smooths the frame rate; the caller keeps the last instant
 * and the old average between calls.
 */
#include "src/replays/viewport/frame_timing.h"

#include <algorithm>

namespace vv {

FrameTiming advance_frame_timing(std::optional<FrameInstant>& last, FrameInstant now, float old_avg_fps) {
  double interval = 16.67;
  if (last) interval = std::chrono::duration<double, std::milli>(now - *last).count();
  last = now;
  FrameTiming t;
  t.ms = static_cast<float>(std::clamp(interval, 0.1, 1000.0));
  t.instant_fps = std::clamp(1000.0f / t.ms, 1.0f, 999.0f);
  // With an old average of 60 and an instant rate of 30 this gives 57.
  t.avg_fps = old_avg_fps <= 0.01f ? t.instant_fps : old_avg_fps * 0.9f + t.instant_fps * 0.1f;
  return t;
}

}  // namespace vv
