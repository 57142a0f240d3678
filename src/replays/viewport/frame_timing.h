#pragma once
// The renderer's frame clock: the interval since the previous paint and the smoothed rate.
#include <chrono>
#include <optional>

namespace vv {

using FrameInstant = std::chrono::steady_clock::time_point;

struct FrameTiming {
  float ms = 0.0f;       // the interval, clamped to 0.1..1000 ms (16.67 on the first paint)
  float instant_fps = 0.0f;  // 1000 / ms, clamped to 1..999
  float avg_fps = 0.0f;
};

// One paint at `now`: stores now as the previous instant; the average starts at the instant rate
// when the old one is 0.01 or less, else moves a tenth of the way towards it.
FrameTiming advance_frame_timing(std::optional<FrameInstant>& last, FrameInstant now, float old_avg_fps);

}  // namespace vv
