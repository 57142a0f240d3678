#pragma once
// Quaternion steps of the hero posing. Rotations are unit quaternions (x, y, z, w); products are
// Hamilton products, a ⊗ b turning by b first.
#include <cstdint>

#include "src/core/mat4.h"

namespace vv {

enum class Axis : uint8_t { X, Y, Z };

Vec4f quat_multiply(const Vec4f& a, const Vec4f& b);
Vec4f quat_conjugate(const Vec4f& q);
// The turn by `degrees` about a model axis (right-hand rule).
Vec4f quat_about_axis(Axis axis, float degrees);
// q / |q|, or the identity when its squared length is at or below 1e-8.
Vec4f quat_normalize(const Vec4f& q);
// From a to b by f along the shorter arc (b negated when the dot product is negative), normalised;
// a normalised linear blend when |dot| > 0.9999999 (the same threshold as the model conversion's).
Vec4f quat_slerp_shortest(const Vec4f& a, const Vec4f& b, float f);
// v turned by the unit quaternion q.
Vec3f quat_rotate(const Vec4f& q, const Vec3f& v);

}  // namespace vv
