/*
 * Finds the two keys around a clip time and blends them into the caller's pose, channel by
 * channel. sample_clip checks each track with usable before find_keys reads it, because find_keys
 * needs at least one key.
 */
#include "src/replays/viewport/clip_sampler.h"

#include <algorithm>
#include <cmath>

#include "src/replays/viewport/pose_math.h"

namespace vv {
namespace {

// Two key indices and the weight of the second; the default, key 0 twice with weight 0, means the
// first key alone.
struct KeySpan {
  size_t k0 = 0, k1 = 0;
  float f = 0.0f;
};

KeySpan find_keys(std::span<const float> times, float t) {
  const size_t n = times.size();
  if (n == 1 || !std::isfinite(t) || t <= times[0]) return {};
  if (t >= times[n - 1]) return {n - 1, n - 1, 0.0f};
  // Bisection with lo < hi kept inside the track: sorted times give the last key at or before t,
  // unsorted ones some key, never an index past the end.
  size_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const size_t mid = lo + (hi - lo) / 2;
    if (times[mid] <= t)
      lo = mid;
    else
      hi = mid;
  }
  const size_t k1 = std::min(lo + 1, n - 1);
  // For times 0, 1, 3 and t = 2 the search ends at key 1, so f = (2 - 1) / (3 - 1) = 0.5. The
  // lower limit on the divisor covers keys that share a time.
  const float f = (t - times[lo]) / std::max(times[k1] - times[lo], 1e-6f);
  return {lo, k1, std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f};
}

template <size_t N>
bool usable(const KeyTrack<N>& track) {
  return !track.times.empty() && track.times.size() == track.values.size();
}

Vec3f sample_vec3(const KeyTrack<3>& track, float t) {
  const KeySpan k = find_keys(track.times, t);
  const auto& a = track.values[k.k0];
  const auto& b = track.values[k.k1];
  return {a[0] * (1 - k.f) + b[0] * k.f, a[1] * (1 - k.f) + b[1] * k.f, a[2] * (1 - k.f) + b[2] * k.f};
}

}  // namespace

void sample_clip(const RigClip& clip, float t, std::span<Vec3f> translations, std::span<Vec4f> rotations,
                 std::span<Vec3f> scales) {
  if (clip.is_aim) return;
  for (const RigChannel& ch : clip.channels) {
    const size_t j = ch.joint;
    // Translations set the pose length; rotations and scales are checked separately because their
    // spans may be shorter.
    if (j >= translations.size()) continue;
    if (usable(ch.translation)) translations[j] = sample_vec3(ch.translation, t);
    if (usable(ch.rotation) && j < rotations.size()) {
      const KeySpan k = find_keys(ch.rotation.times, t);
      rotations[j] = quat_slerp_shortest(ch.rotation.values[k.k0], ch.rotation.values[k.k1], k.f);
    }
    if (usable(ch.scale) && j < scales.size()) scales[j] = sample_vec3(ch.scale, t);
  }
}

}  // namespace vv
