#pragma once
// Quaternion helpers of the studio rig (x, y, z, w; Hamilton products, column vectors), in a
// namespace of their own beside the replay viewer's posing helpers.
#include "src/core/mat4.h"

namespace vv::rig {

Vec4f quat_mul(const Vec4f& a, const Vec4f& b);
Vec4f quat_conj(const Vec4f& q);
// q / |q|; q unchanged when its length is zero or not finite.
Vec4f quat_normalize(const Vec4f& q);
// q / |q|; (0, 0, 0, 1) when the length is zero or not finite.
Vec4f quat_unit_or_identity(const Vec4f& q);
// Rotation about the unit `axis` by `radians`.
Vec4f quat_axis_angle(const Vec3f& axis, float radians);
// The unit quaternion of a rotation matrix given by its three columns.
Vec4f quat_from_rotation(const Vec3f& c0, const Vec3f& c1, const Vec3f& c2);

}  // namespace vv::rig
