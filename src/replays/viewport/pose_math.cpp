#include "src/replays/viewport/pose_math.h"

#include <cmath>

namespace vv {

Vec4f quat_multiply(const Vec4f& a, const Vec4f& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1],
          a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3],
          a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Vec4f quat_conjugate(const Vec4f& q) { return {-q[0], -q[1], -q[2], q[3]}; }

Vec4f quat_about_axis(Axis axis, float degrees) {
  const float half = degrees * 0.017453292f * 0.5f;
  const float s = std::sin(half);
  Vec4f q{0, 0, 0, std::cos(half)};
  q[static_cast<int>(axis)] = s;
  return q;
}

Vec4f quat_normalize(const Vec4f& q) {
  const float sq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (!(sq > 1e-8f) || !std::isfinite(sq)) return {0, 0, 0, 1};
  const float inv = 1.0f / std::sqrt(sq);
  return {q[0] * inv, q[1] * inv, q[2] * inv, q[3] * inv};
}

Vec4f quat_slerp_shortest(const Vec4f& a, const Vec4f& b_in, float f) {
  Vec4f b = b_in;
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  if (dot < 0) {
    for (float& c : b) c = -c;
    dot = -dot;
  }
  Vec4f out;
  if (dot > 0.9999999f) {
    for (int k = 0; k < 4; ++k) out[k] = a[k] * (1 - f) + b[k] * f;
  } else {
    const float theta = std::acos(std::fmin(dot, 1.0f));
    const float sin_theta = std::sin(theta);
    const float wa = std::sin((1 - f) * theta) / sin_theta, wb = std::sin(f * theta) / sin_theta;
    for (int k = 0; k < 4; ++k) out[k] = a[k] * wa + b[k] * wb;
  }
  return quat_normalize(out);
}

Vec3f quat_rotate(const Vec4f& q, const Vec3f& v) {
  const Vec4f r = quat_multiply(quat_multiply(q, {v[0], v[1], v[2], 0}), quat_conjugate(q));
  return {r[0], r[1], r[2]};
}

}  // namespace vv
