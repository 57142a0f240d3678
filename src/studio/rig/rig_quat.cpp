/*
 * Builds and combines the quaternions with which the rig turns bones. The functions are pure and
 * share no state. Products and axis-angle results are not renormalized here, so callers finish a
 * chain of products with a normalizing step.
 */
#include "src/studio/rig/rig_quat.h"

#include <cmath>

namespace vv::rig {

// The product a x b applies b first and then a.
Vec4f quat_mul(const Vec4f& a, const Vec4f& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Vec4f quat_conj(const Vec4f& q) { return {-q[0], -q[1], -q[2], q[3]}; }

Vec4f quat_normalize(const Vec4f& q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The negated test also catches a NaN length.
  if (!(len > 0.0f) || !std::isfinite(len)) return q;
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

Vec4f quat_unit_or_identity(const Vec4f& q) {
  const float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (!(len > 0.0f) || !std::isfinite(len)) return {0, 0, 0, 1};
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

Vec4f quat_axis_angle(const Vec3f& axis, float radians) {
  // Half the angle goes in: 90 degrees about +Y gives about (0, 0.707, 0, 0.707). An axis that is
  // not unit length gives a quaternion that is not unit length either.
  const float s = std::sin(radians * 0.5f);
  return {axis[0] * s, axis[1] * s, axis[2] * s, std::cos(radians * 0.5f)};
}

Vec4f quat_from_rotation(const Vec3f& c0, const Vec3f& c1, const Vec3f& c2) {
  // r(row, col)
  auto r = [&](int row, int col) { return (col == 0 ? c0 : col == 1 ? c1 : c2)[static_cast<size_t>(row)]; };
  const float trace = r(0, 0) + r(1, 1) + r(2, 2);
  Vec4f q;
  // Each branch divides by a component known to be large, as a near-zero divisor would magnify
  // rounding errors. The identity has trace 3, so k is 4 and w is 1.
  if (trace > 0.0f) {
    const float k = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(r(2, 1) - r(1, 2)) / k, (r(0, 2) - r(2, 0)) / k, (r(1, 0) - r(0, 1)) / k, 0.25f * k};
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    // A half turn about X has the diagonal (1, -1, -1) and trace -1; here k is 4, x is 1 and w is
    // 0.
    const float k = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2.0f;
    q = {0.25f * k, (r(0, 1) + r(1, 0)) / k, (r(0, 2) + r(2, 0)) / k, (r(2, 1) - r(1, 2)) / k};
  } else if (r(1, 1) > r(2, 2)) {
    const float k = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2.0f;
    q = {(r(0, 1) + r(1, 0)) / k, 0.25f * k, (r(1, 2) + r(2, 1)) / k, (r(0, 2) - r(2, 0)) / k};
  } else {
    const float k = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2.0f;
    q = {(r(0, 2) + r(2, 0)) / k, (r(1, 2) + r(2, 1)) / k, 0.25f * k, (r(1, 0) - r(0, 1)) / k};
  }
  return quat_normalize(q);
}

}  // namespace vv::rig
