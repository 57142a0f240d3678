#pragma once
// Model matrices of the replay's objects: T translation, Ry about +Y (columns (cos, 0, -sin),
// (0, 1, 0), (sin, 0, cos)), Rx about the object's own x axis, S uniform scale. Radians.
#include "src/core/mat4.h"

namespace vv {

Mat4 translation(const Vec3f& t);
Mat4 rotation_y(float radians);
Mat4 rotation_x(float radians);
Mat4 uniform_scale(float s);
// T · Ry(yaw) · Rx(pitch) · S(s).
Mat4 place_object(const Vec3f& position, float yaw_rad, float pitch_rad, float scale);

inline constexpr float kDegToRad = 3.14159265358979f / 180.0f;

}  // namespace vv
