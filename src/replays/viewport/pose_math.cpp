/*
 * Supplies the quaternion arithmetic for posing; normalising and slerp go through the model
 * conversion's functions, so poses and converted clips follow the same rules.
 */
#include "src/replays/viewport/pose_math.h"

#include <cmath>

#include "src/replays/models_cache/gltf_model_convert.h"

namespace vv {

Vec4f quat_multiply(const Vec4f& a, const Vec4f& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Vec4f quat_conjugate(const Vec4f& q) { return {-q[0], -q[1], -q[2], q[3]}; }

Vec4f quat_about_axis(Axis axis, float degrees) {
  // A quaternion holds half the turn: 90 degrees about Y gives (0, 0.707, 0, 0.707).
  const float half = degrees * 0.017453292f * 0.5f;
  const float s = std::sin(half);
  Vec4f q{0, 0, 0, std::cos(half)};
  // Relies on Axis numbering X, Y, Z as 0, 1, 2, the order of the components.
  q[static_cast<int>(axis)] = s;
  return q;
}

Vec4f quat_normalize(const Vec4f& q) { return normalize_rotation(q); }

Vec4f quat_slerp_shortest(const Vec4f& a, const Vec4f& b, float f) {
  return normalize_rotation(slerp_shortest(a, b, f));
}

Vec3f quat_rotate(const Vec4f& q, const Vec3f& v) {
  // The conjugate equals the inverse just for a unit q; another length would scale the vector by
  // its square.
  const Vec4f r = quat_multiply(quat_multiply(q, {v[0], v[1], v[2], 0}), quat_conjugate(q));
  return {r[0], r[1], r[2]};
}

}  // namespace vv
