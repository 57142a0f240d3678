#pragma once
// Helpers of the renderer's GL tests: a suite holding the hidden GL window, the paint info of a
// viewport covering a whole target, and the pixel of a world point in a frame read back from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/scene_frame.h"
#include "src/replays/viewport/viewport_camera.h"
#include "tests/support/gl_kit/gl_kit.h"

namespace vv::replay_viewport_gl_kit {

// Every test of a suite draws into the one context made for the suite.
class GlContextSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = glkit::HiddenGlWindow::open(error_); }
  static void TearDownTestSuite() { window_.reset(); }
  void SetUp() override { ASSERT_TRUE(window_) << error_; }

  static inline std::unique_ptr<glkit::HiddenGlWindow> window_;
  static inline std::string error_;
};

inline PaintInfo whole(const glkit::OffscreenTarget& t) {
  const ScreenRect r{0, 0, float(t.width()), float(t.height())};
  return {r, r, 1.0f, t.width(), t.height()};
}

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
