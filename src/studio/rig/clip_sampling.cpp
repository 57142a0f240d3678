/*
 * Wraps a time into a clip, interpolates the keys of each channel into local pose lists, and
 * combines such lists with the node hierarchy into world matrices. Sampling writes only the
 * entries a channel animates, so the caller must fill the lists first, for example with
 * rig_rest_pose. The lists are indexed by node, in the same order as the nodes passed to
 * rig_node_transforms.
 */
#include "src/studio/rig/clip_sampling.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "src/gltf/gltf_nodes.h"
#include "src/replays/models_cache/gltf_model_convert.h"

namespace vv {
namespace {

Vec4f normalized(const Vec4f& q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // A zero or non-finite length leaves q unchanged, because dividing by it would spread NaN into
  // the pose; the negated test also catches a NaN length.
  if (!(len > 0.0f) || !std::isfinite(len)) return q;
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

}  // namespace

float sample_clip_pose(const HeroClip& clip, float time, std::span<Vec3f> translations, std::span<Vec4f> rotations,
                       std::span<Vec3f> scales) {
  float t = 0.0f;
  if (clip.duration > 0.001f) {
    // fmod keeps the sign of time, hence the correction below: with a duration of 2, a time of
    // -0.5 becomes 1.5, and a time of exactly 2 becomes 0.
    t = std::fmod(time, clip.duration);
    if (t < 0.0f) t += clip.duration;
  }
  const size_t node_count = std::min({translations.size(), rotations.size(), scales.size()});
  for (const auto& [node, channels] : clip.channels) {
    if (node >= node_count) continue;
    for (const HeroChannel& ch : channels) {
      const size_t n = std::min(ch.times.size(), ch.values.size());
      if (n == 0) continue;
      size_t lo = 0, hi = 0;
      float f = 0.0f;
      // Nothing to do here: lo, hi and f are still 0, so the first key is held.
      if (n == 1 || t <= ch.times[0]) {
      } else if (t >= ch.times[n - 1]) {
        lo = hi = n - 1;
      } else {
        // k = the number of key times <= t, by bisection (it ends on unsorted keys too)
        size_t k = 0, end = n;
        while (k < end) {
          const size_t mid = k + (end - k) / 2;
          if (ch.times[mid] <= t)
            k = mid + 1;
          else
            end = mid;
        }
        // The clamp keeps lo and hi inside the keys even when they are unsorted. With key times 0,
        // 1, 2 and t = 1.25, k is 2, so lo is 1, hi is 2 and f is 0.25.
        hi = std::clamp<size_t>(k, 1, n - 1);
        lo = hi - 1;
        // Two keys at the same time would give a span of 0; the floor avoids dividing by it.
        const float span = std::max(ch.times[hi] - ch.times[lo], 0.000001f);
        f = std::clamp((t - ch.times[lo]) / span, 0.0f, 1.0f);
      }
      const Vec4f& a = ch.values[lo];
      const Vec4f& b = ch.values[hi];
      if (ch.path == HeroChannelPath::Rotation) {
        rotations[node] = normalized(slerp_shortest(a, b, f));
      } else {
        Vec3f v;
        for (int c = 0; c < 3; ++c) v[c] = a[c] * (1.0f - f) + b[c] * f;
        (ch.path == HeroChannelPath::Translation ? translations : scales)[node] = v;
      }
    }
  }
  return t;
}

std::vector<Mat4> rig_node_transforms(std::span<const RigNode> nodes, std::span<const Vec3f> translations,
                                      std::span<const Vec4f> rotations, std::span<const Vec3f> scales,
                                      const Mat4& root) {
  const size_t n = nodes.size();
  std::vector<Mat4> locals(n);
  std::vector<std::optional<uint32_t>> parents(n);
  for (size_t i = 0; i < n; ++i) {
    // A pose list may be shorter than the node list: nodes past its end use their own rest value.
    const Vec3f t = i < translations.size() ? translations[i] : nodes[i].translation;
    const Vec4f r = i < rotations.size() ? rotations[i] : nodes[i].rotation;
    const Vec3f s = i < scales.size() ? scales[i] : nodes[i].scale;
    locals[i] = mat4_from_trs(t, r, s);
    parents[i] = nodes[i].parent;
  }
  std::vector<Mat4> world(n, kIdentityMat4);
  std::vector<bool> done(n, false);
  const bool identity_root = root == kIdentityMat4;
  for (size_t i = 0; i < n; ++i)
    gltf::walk_gltf_nodes(i, parents, locals, world, done, identity_root ? nullptr : &root);
  return world;
}

std::vector<Mat4> rig_rest_transforms(std::span<const RigNode> nodes) {
  std::vector<Vec3f> t;
  std::vector<Vec4f> r;
  std::vector<Vec3f> s;
  rig_rest_pose(nodes, t, r, s);
  return rig_node_transforms(nodes, t, r, s, kIdentityMat4);
}

void rig_rest_pose(std::span<const RigNode> nodes, std::vector<Vec3f>& translations, std::vector<Vec4f>& rotations,
                   std::vector<Vec3f>& scales) {
  translations.clear();
  rotations.clear();
  scales.clear();
  for (const RigNode& node : nodes) {
    translations.push_back(node.translation);
    rotations.push_back(node.rotation);
    scales.push_back(node.scale);
  }
}

}  // namespace vv
