#pragma once
// A small right-handed look-at and perspective projection (depth 0..1) for marks drawn over
// the 3D viewport.
#include <array>
#include <optional>

#include "src/core/mat4.h"

namespace vv {

Mat4 look_at_rh(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
Mat4 perspective_rh_zo(float fov_y_rad, float aspect, float near_z, float far_z);
std::array<float, 4> transform(const Mat4& m, const Vec3f& p);

// Near and far planes of the 3D viewport and of every mark drawn over it, in metres.
inline constexpr float kNearPlane = 0.2f;
inline constexpr float kFarPlane = 1150.0f;
inline constexpr float kMaxFarPlane = 12000.0f;
// A frame's far plane: kFarPlane, or farther so that the whole map stays in view from the eye
// (a free camera high above it): the farthest corner of the map's ground rectangle (extent: min
// x, max x, min z, max z), counted 200 m beyond the eye's height above or below 0, plus 50 m;
// never past kMaxFarPlane. kFarPlane for an eye or extent that is not finite.
float frame_far_plane(const Vec3f& eye, const std::optional<std::array<float, 4>>& map_extent);
// The vertical field of view raised to 25 or lowered to 110 degrees; a non-finite one reads as 68.
float clamp_fov_deg(float fov_deg);

struct ScreenRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
};

// The overlay's view of a scene: eye, target and the field of view (clamped to 25..110).
struct OverlayProjection {
  Mat4 view_proj{};
  ScreenRect rect;
};
OverlayProjection overlay_projection(const Vec3f& eye, const Vec3f& target, float fov_deg, const ScreenRect& rect,
                                     float far_z = kFarPlane);
// The screen point of a world point, or none when it is behind, beyond or well outside the view.
std::optional<std::array<float, 2>> project_point(const OverlayProjection& p, const Vec3f& world);
// The screen length of an upright segment from `base` up `height` metres, wherever it lies
// across the view; 0 when an end is behind the eye.
float projected_height(const OverlayProjection& p, const Vec3f& base, float height);

}  // namespace vv
