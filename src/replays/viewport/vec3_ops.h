/*
 * Inline helpers that return a new value and leave their arguments unchanged.
 */
#pragma once
// Component-wise steps on Vec3f for the effect and shadow code.
#include <cmath>

#include "src/core/mat4.h"

namespace vv::vec3 {

inline Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3f scale(const Vec3f& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// Order matters: x cross y gives z, and swapping the arguments flips the sign.
inline Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// `t` is not clamped, so values outside 0..1 extrapolate; t = 0.25 from 0 to 8 gives 2.
inline Vec3f lerp(const Vec3f& a, const Vec3f& b, float t) { return add(a, scale(sub(b, a), t)); }
inline Vec3f up(const Vec3f& p, float dy) { return {p[0], p[1] + dy, p[2]}; }

}  // namespace vv::vec3
