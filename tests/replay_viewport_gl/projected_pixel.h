#pragma once
// The pixel of a world point in a frame read back from a target the viewport covers wholly, found
// with the overlay's projection of the frame's camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/scene_frame.h"
#include "src/replays/viewport/viewport_camera.h"
#include "tests/support/gl_kit/gl_kit.h"

namespace vv::replay_viewport_gl_kit {

inline glkit::Rgba pixel_of(const std::vector<glkit::Rgba>& img, const glkit::OffscreenTarget& t,
                            const ReplaySceneFrame& frame, const Vec3f& world) {
  const ViewportCamera cam = compute_viewport_camera(frame);
  const auto proj = overlay_projection(cam.eye, cam.target, frame.fov_deg, {0, 0, float(t.width()), float(t.height())});
  const auto p = project_point(proj, world);
  EXPECT_TRUE(p);
  if (!p) return {};
  return glkit::pixel(img, t.width(), std::clamp(int((*p)[0]), 0, t.width() - 1),
                      std::clamp(int((*p)[1]), 0, t.height() - 1));
}

}  // namespace vv::replay_viewport_gl_kit
