#pragma once
// Helpers of the renderer's GL tests: a suite holding the hidden GL window, the paint info of a
// viewport covering a whole target, the pixel of a world point in a frame read back from it, and
// a small skinned rig.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/replays/models_cache/model_records.h"
#include "src/replays/viewport/paint_info.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/viewport_camera.h"
#include "src/replays/viewport/viewport_scene.h"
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

// A viewport scene seen from the free camera.
inline ReplayViewportScene free_camera(Vec3f eye, float yaw, float pitch) {
  ReplayViewportScene f;
  f.free_camera = true;
  f.free_eye = eye;
  f.free_yaw_deg = yaw;
  f.free_pitch_deg = pitch;
  f.fov_deg = 68;
  return f;
}

inline glkit::Rgba pixel_of(const std::vector<glkit::Rgba>& img, const glkit::OffscreenTarget& t,
                            const ReplayViewportScene& frame, const Vec3f& world) {
  const ViewportCamera cam = compute_viewport_camera(frame);
  const auto proj = overlay_projection(cam.eye, cam.target, frame.fov_deg, {0, 0, float(t.width()), float(t.height())});
  const auto p = project_point(proj, world);
  EXPECT_TRUE(p);
  if (!p) return {};
  return glkit::pixel(img, t.width(), std::clamp(int((*p)[0]), 0, t.width() - 1),
                      std::clamp(int((*p)[1]), 0, t.height() - 1));
}

inline Mat4 translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

// A root and a limb joint 1 m up; the limb mesh is a box from 1 m to 2 m up, skinned to the limb.
// Its idle clip turns the limb 90° about Z, so the box lies along -X from 1 m up.
inline AnimatedRig limb_rig(uint32_t hero_id) {
  AnimatedRig rig;
  rig.hero_id = hero_id;
  rig.joints.resize(2);
  rig.joints[0].name = "root";
  rig.joints[1].name = "limb";
  rig.joints[1].parent = 0;
  rig.joints[1].translation = {0, 1, 0};
  RigSkin skin;
  skin.joints = {0, 1};
  skin.inverse_binds = {kIdentityMat4, translation(0, -1, 0)};
  rig.skins = {skin};
  SkinnedMesh mesh;
  mesh.skin = 0;
  mesh.node = 0;
  mesh.base_color = {1, 0.05f, 0.05f, 1};
  const float h = 0.2f;
  for (int i = 0; i < 8; ++i) {
    SkinnedVertex v{};
    v.position[0] = (i & 1) ? h : -h;
    v.position[1] = (i & 2) ? 2.0f : 1.0f;
    v.position[2] = (i & 4) ? h : -h;
    v.normal[2] = 1;
    for (float& c : v.color) c = 1;
    v.joints[0] = 1;
    v.weights[0] = 1;
    mesh.vertices.push_back(v);
  }
  mesh.indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                  2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
  mesh.double_sided = true;
  rig.meshes = {mesh};
  RigClip idle;
  idle.name = "stand_idle";
  idle.duration = 1.0f;
  RigChannel ch;
  ch.joint = 1;
  ch.rotation.times = {0.0f};
  ch.rotation.values = {{0, 0, std::sqrt(0.5f), std::sqrt(0.5f)}};
  idle.channels = {ch};
  rig.clips = {idle};
  rig.motion_slots[0] = 0;
  return rig;
}

}  // namespace vv::replay_viewport_gl_kit
