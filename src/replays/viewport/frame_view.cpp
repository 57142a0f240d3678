/*
 * Derives the camera matrices, culling planes and shadow-light matrix for one frame, and offers
 * the box tests that work with those planes. Everything is a pure function of its arguments. The
 * planes come from projection times view, so they are in world space and boxes must be too.
 */
#include "src/replays/viewport/frame_view.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "src/replays/viewport/projection.h"

namespace vv {
namespace {

constexpr float kDeg = std::numbers::pi_v<float> / 180.0f;

}  // namespace

Frustum culling_planes(const Mat4& m) {
  // Row r of a column-major matrix: m[r], m[4 + r], m[8 + r], m[12 + r].
  const auto row = [&](int r) { return std::array<float, 4>{m[r], m[4 + r], m[8 + r], m[12 + r]}; };
  const auto x = row(0), y = row(1), z = row(2), w = row(3);
  Frustum out{};
  const std::array<std::array<float, 4>, 3> axes{x, y, z};
  for (int i = 0; i < 6; ++i) {
    // Planes come in pairs, w + axis then w - axis: i = 0 and 1 use x, 2 and 3 use y, 4 and 5 use
    // z.
    const auto& a = axes[static_cast<size_t>(i / 2)];
    const float sign = i % 2 == 0 ? 1.0f : -1.0f;
    Plane p{w[0] + sign * a[0], w[1] + sign * a[1], w[2] + sign * a[2], w[3] + sign * a[3]};
    const float len = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // A normal this short cannot be divided safely; the zero plane stored instead gives 0 for each
    // corner, which the box test does not reject.
    if (len > 1e-6f)
      for (float& v : p) v /= len;
    else
      p = {0, 0, 0, 0};
    out[static_cast<size_t>(i)] = p;
  }
  return out;
}

bool aabb_in_frustum(const Frustum& planes, const Vec3f& min, const Vec3f& max) {
  if (min[0] > max[0] || min[1] > max[1] || min[2] > max[2]) return true;
  for (const Plane& p : planes) {
    // Picks the corner furthest along the plane's normal; if even that one is behind, the whole
    // box is. A box outside the frustum but behind no single plane is still kept.
    const float x = p[0] >= 0.0f ? max[0] : min[0];
    const float y = p[1] >= 0.0f ? max[1] : min[1];
    const float z = p[2] >= 0.0f ? max[2] : min[2];
    if (p[0] * x + p[1] * y + p[2] * z + p[3] < 0.0f) return false;
  }
  return true;
}

float box_distance_sq(const Vec3f& p, const Vec3f& min, const Vec3f& max) {
  float d2 = 0.0f;
  for (size_t i = 0; i < 3; ++i) {
    // std::clamp needs its low bound not above the high one, so an inverted axis collapses to its
    // min.
    const float d = p[i] - std::clamp(p[i], min[i], std::max(min[i], max[i]));
    d2 += d * d;
  }
  return d2;
}

Vec3f shadow_focus(const ReplayViewportScene& scene, const ViewportCamera& camera) {
  if (scene.free_camera) {
    const Vec3f dir = normalize_or_zero(forward_vector(scene.free_yaw_deg, scene.free_pitch_deg));
    return {camera.eye[0] + 20.0f * dir[0], camera.eye[1] + 20.0f * dir[1], camera.eye[2] + 20.0f * dir[2]};
  }
  for (const ViewportHero& h : scene.heroes)
    if (h.slot == scene.followed_slot) return h.position;
  return camera.target;
}

Mat4 light_view_projection(const Vec3f& focus) {
  const Vec3f eye{focus[0] + kLightOffset[0], focus[1] + kLightOffset[1], focus[2] + kLightOffset[2]};
  const Mat4 view = look_at_rh(eye, focus, {0, 1, 0});
  constexpr float kHalf = 46.0f, kNear = 5.0f, kFar = 210.0f;
  Mat4 ortho{};
  // Maps 46 units either side to -1..1. For depth, view z -5 becomes 0 and -210 becomes 1, so the
  // focus, 95 away, lands near 0.44.
  ortho[0] = 1.0f / kHalf;
  ortho[5] = 1.0f / kHalf;
  ortho[10] = 1.0f / (kNear - kFar);
  ortho[14] = kNear / (kNear - kFar);
  ortho[15] = 1.0f;
  return multiply(ortho, view);
}

FrameView compute_frame_view(const ReplayViewportScene& scene, const ViewportCamera& camera, float width_px,
                             float height_px, const std::optional<std::array<float, 4>>& map_extent) {
  FrameView v;
  v.eye = camera.eye;
  v.target = camera.target;
  // Needs a height other than zero.
  v.aspect = width_px / height_px;
  v.fov_deg = clamp_fov_deg(scene.fov_deg);
  v.far_z = frame_far_plane(v.eye, map_extent);
  v.view = look_at_rh(v.eye, v.target, {0, 1, 0});
  v.projection = perspective_rh_zo(v.fov_deg * kDeg, v.aspect, kNearPlane, v.far_z);
  v.view_projection = multiply(v.projection, v.view);
  v.planes = culling_planes(v.view_projection);
  v.tile_order = scene.wanted_tiles;
  v.focus = shadow_focus(scene, camera);
  v.light_view_projection = light_view_projection(v.focus);
  v.wireframe = scene.wireframe;
  return v;
}

}  // namespace vv
