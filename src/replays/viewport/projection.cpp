/*
 * Builds the view and projection matrices and maps world points through them to screen points.
 * overlay_projection joins both matrices with the target rectangle; project_point and
 * projected_height then divide by w and scale to that rectangle. Marks line up with the 3D image
 * just when both use the same eye, field of view, rectangle shape and far plane.
 */
#include "src/replays/viewport/projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vv {
namespace {

Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f norm(const Vec3f& v) {
  const float l = std::sqrt(dot(v, v));
  // A zero or non-finite length gives the zero vector instead of a division that spreads NaN.
  return l > 0.0f && std::isfinite(l) ? Vec3f{v[0] / l, v[1] / l, v[2] / l} : Vec3f{0, 0, 0};
}

}  // namespace

Mat4 look_at_rh(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  const Vec3f f = norm(sub(target, eye));
  const Vec3f s = norm(cross(f, up));
  const Vec3f u = cross(s, f);
  // Stored by columns. The third row is -f, so points ahead of the eye have negative view z.
  return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 perspective_rh_zo(float fov_y_rad, float aspect, float near_z, float far_z) {
  const float h = 1.0f / std::tan(fov_y_rad * 0.5f);
  // With this factor a point at near_z gets depth 0 and one at far_z depth 1; the -1 in the matrix
  // makes w the distance ahead of the eye.
  const float r = far_z / (near_z - far_z);
  return {h / aspect, 0, 0, 0, 0, h, 0, 0, 0, 0, r, -1, 0, 0, r * near_z, 0};
}

// The result is not divided by w; callers must check w first.
std::array<float, 4> transform(const Mat4& m, const Vec3f& p) {
  std::array<float, 4> out{};
  for (int r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

float clamp_fov_deg(float fov_deg) { return std::isfinite(fov_deg) ? std::clamp(fov_deg, 25.0f, 110.0f) : 68.0f; }

float frame_far_plane(const Vec3f& eye, const std::optional<std::array<float, 4>>& map_extent) {
  if (!map_extent) return kFarPlane;
  const auto& e = *map_extent;
  // Takes the farther side on each axis, which together name the farthest corner. An eye at (0,
  // 100, 0) over a map of ±1000 m gives dx = dz = 1000, dy = 300 and a reach of about 1,496 m.
  const float dx = std::max(std::fabs(eye[0] - e[0]), std::fabs(eye[0] - e[1]));
  const float dz = std::max(std::fabs(eye[2] - e[2]), std::fabs(eye[2] - e[3]));
  const float dy = std::fabs(eye[1]) + 200.0f;
  const float reach = std::sqrt(dx * dx + dy * dy + dz * dz) + 50.0f;
  if (!std::isfinite(reach)) return kFarPlane;
  return std::clamp(reach, kFarPlane, kMaxFarPlane);
}

OverlayProjection overlay_projection(const Vec3f& eye, const Vec3f& target, float fov_deg, const ScreenRect& rect,
                                     float far_z) {
  const float fov = clamp_fov_deg(fov_deg) * std::numbers::pi_v<float> / 180;
  // Sizes below 1 count as 1, so a collapsed viewport causes no division by zero.
  const float aspect = std::max(rect.width(), 1.0f) / std::max(rect.height(), 1.0f);
  return {multiply(perspective_rh_zo(fov, aspect, kNearPlane, far_z), look_at_rh(eye, target, {0, 1, 0})), rect};
}

std::optional<std::array<float, 2>> project_point(const OverlayProjection& p, const Vec3f& world) {
  const auto c = transform(p.view_proj, world);
  // Rejects points behind the eye or less than about 0.1 m ahead before dividing; a negative w
  // would mirror them into view.
  if (!(c[3] > 0.1f)) return std::nullopt;
  const float x = c[0] / c[3], y = c[1] / c[3], z = c[2] / c[3];
  // The 1.15 keeps points slightly past the edge, so a mark is not dropped the moment its anchor
  // leaves the view. The negated tests also refuse NaN.
  if (!(z <= 1.0f) || !(std::fabs(x) <= 1.15f) || !(std::fabs(y) <= 1.15f)) return std::nullopt;
  // Screen y grows downward, hence the minus: y = 1 lands on min_y.
  return std::array<float, 2>{p.rect.min_x + (x * 0.5f + 0.5f) * p.rect.width(),
                              p.rect.min_y + (0.5f - y * 0.5f) * p.rect.height()};
}

float projected_height(const OverlayProjection& p, const Vec3f& base, float height) {
  const auto a = transform(p.view_proj, base);
  const auto b = transform(p.view_proj, {base[0], base[1] + height, base[2]});
  if (!(a[3] > 0.1f) || !(b[3] > 0.1f)) return 0.0f;
  // Clip coordinates span 2 across the rectangle, hence the half. Nothing is tested against the
  // view's edges, so a segment off to the side still gets a length.
  const float dx = (b[0] / b[3] - a[0] / a[3]) * 0.5f * p.rect.width();
  const float dy = (b[1] / b[3] - a[1] / a[3]) * 0.5f * p.rect.height();
  const float d = std::sqrt(dx * dx + dy * dy);
  return std::isfinite(d) ? d : 0.0f;
}

}  // namespace vv
