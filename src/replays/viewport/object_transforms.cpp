/*
 * Matrices are stored column by column, with the translation in elements 12 to 14; a quarter turn
 * by rotation_y takes +x to -z.
 */
#include "src/replays/viewport/object_transforms.h"

#include <cmath>

namespace vv {

Mat4 translation(const Vec3f& t) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1}; }

Mat4 rotation_y(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 rotation_x(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 uniform_scale(float s) { return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1}; }

// Read right to left: scale, pitch, yaw, then move. Translating last keeps the position unscaled
// and unrotated.
Mat4 place_object(const Vec3f& position, float yaw_rad, float pitch_rad, float scale) {
  return multiply(multiply(translation(position), rotation_y(yaw_rad)),
                  multiply(rotation_x(pitch_rad), uniform_scale(scale)));
}

}  // namespace vv
