#pragma once
// What one drawn frame derives from the camera and the scene: eye and target, view and projection
// (right-handed, depth 0..1, near 0.2 m, far 1150 m or the map's reach, fov clamped to 25..110), the six culling
// planes, the tile drawing order, the shadow focus and the light's view-projection (an
// orthographic 92 m square seen from 95 m along the key light).
#include <array>
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/replays/viewport/viewport_scene.h"

namespace vv {

// a x + b y + c z + d >= 0 inside; an all-zero plane accepts everything.
using Plane = std::array<float, 4>;
using Frustum = std::array<Plane, 6>;

struct FrameView {
  Vec3f eye{}, target{};
  float aspect = 1.0f;
  float fov_deg = 68.0f;  // clamped
  float far_z = kFarPlane;
  Mat4 view{}, projection{}, view_projection{};
  Frustum planes{};
  std::vector<TileCell> tile_order;
  Vec3f focus{};
  Mat4 light_view_projection{};
  bool wireframe = false;
};

// Light eye = focus + this: 95 m along normalize(0.45, 0.78, 0.43).
inline constexpr Vec3f kLightOffset{42.84006f, 74.25610f, 40.93606f};

// w ± x, w ± y, w ± z of the matrix's rows, each divided by the length of (a, b, c) when that
// exceeds 1e-6, else all zero.
Frustum culling_planes(const Mat4& view_projection);

// An inverted box (min above max on an axis) is never culled; otherwise false when the corner
// furthest along some plane's normal is behind it. A corner on a plane is inside.
bool aabb_in_frustum(const Frustum& planes, const Vec3f& min, const Vec3f& max);

// Squared distance from p to the box's nearest point (0 inside).
float box_distance_sq(const Vec3f& p, const Vec3f& min, const Vec3f& max);

// Free camera: 20 m along the free direction; follow camera: the followed slot's hero, else the
// camera target.
Vec3f shadow_focus(const ReplayViewportScene& scene, const ViewportCamera& camera);

// Orthographic -46..46 square, near 5, far 210, from focus + kLightOffset to the focus.
Mat4 light_view_projection(const Vec3f& focus);

// The frame's view for a viewport of the given pixel size; the camera as compute_viewport_camera
// gives it for the stored scene; the far plane frame_far_plane's for the map's extent.
FrameView compute_frame_view(const ReplayViewportScene& scene, const ViewportCamera& camera, float width_px,
                             float height_px, const std::optional<std::array<float, 4>>& map_extent = std::nullopt);

}  // namespace vv
