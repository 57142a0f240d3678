// Animated heroes on Mesa: the slot bone textures' sizes and contents, and one painted frame of a
// rig whose clip turns its limb, read back from an offscreen target.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#include "src/replays/viewport/hero_animation.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/render/bone_texture.h"
#include "src/render/replay_renderer.h"
#include "src/render/gl_resources.h"
#include "tests/render/viewport_gl_kit.h"
#include "tests/support/gl_kit/gl_kit.h"

namespace vv::replay_viewport_hero_skinning_gl_test {
namespace {

using glkit::Rgba;

using HeroSkinningGl = replay_viewport_gl_kit::GlContextSuite;

Mat4 row_matrix(size_t r) {
  Mat4 m;
  for (size_t k = 0; k < 16; ++k) m[k] = float(r * 16 + k);
  return m;
}

// Height and contents (as matrices) of a bone texture.
std::pair<int, std::vector<float>> read_back(uint32_t texture) {
  glBindTexture(GL_TEXTURE_2D, texture);
  GLint w = 0, h = 0, format = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(format, GL_RGBA32F);
  std::vector<float> texels(size_t(w) * size_t(h) * 4);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  return {h, texels};
}

TEST_F(HeroSkinningGl, BoneTexturesGrowAndHoldColumnMajorRows) {
  BoneTexture slot;
  std::vector<float> staging;
  struct Step {
    size_t rows;
    int height;
    bool same_texture;
  };
  uint32_t previous = 0;
  for (const Step& step : {Step{40, 64, false}, Step{100, 100, false}, Step{80, 100, true}}) {
    std::vector<Mat4> palette;
    for (size_t r = 0; r < step.rows; ++r) palette.push_back(row_matrix(r + step.rows));
    upload_bone_texture(slot, palette, staging);
    ASSERT_NE(slot.texture, 0u);
    EXPECT_EQ(slot.rows, uint64_t(step.height));
    EXPECT_EQ(slot.texture == previous, step.same_texture) << step.rows;
    previous = slot.texture;
    const auto [height, texels] = read_back(slot.texture);
    EXPECT_EQ(height, step.height);
    // Texel (c, r) is column c of row r: the floats of row r in the palette's own order.
    for (size_t r : {size_t(0), step.rows - 1})
      for (size_t k = 0; k < 16; ++k) ASSERT_EQ(texels[r * 16 + k], palette[r][k]) << r << " " << k;
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(active, GL_TEXTURE0);
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  delete_texture(slot.texture);
}

TEST_F(HeroSkinningGl, ClipPosesTheSkinnedLimb) {
  glkit::OffscreenTarget t(160, 120);
  ViewportRendererState s;
  ReplayViewportScene f;
  f.free_camera = true;
  f.free_eye = {0, 11, 5};
  f.free_pitch_deg = 0;
  f.fov_deg = 68;
  f.time_s = 3.0f;
  ViewportHero hero;
  hero.hero_id = 11;
  hero.slot = 2;
  hero.position = {0, 10, 0};
  hero.eye_height = 1.65f;
  hero.alive = true;
  f.heroes = {hero};
  s.scene = f;
  s.pending_hero_rigs.emplace_back(11, replay_viewport_gl_kit::limb_rig(11));
  t.bind();
  replay_viewport_paint(s, replay_viewport_gl_kit::whole(t), {});
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  ASSERT_TRUE(s.hero_rigs.contains(11));
  ASSERT_NE(s.bone_textures[2], 0u);
  ASSERT_TRUE(s.slot_poses[2]);

  const auto img = t.read();
  const auto at = [&](const Vec3f& model) {
    return replay_viewport_gl_kit::pixel_of(img, t, f, transform_point(*s.slot_poses[2], model));
  };
  const auto red = [](const Rgba& c) { return c[0] >= c[1] + 60 && c[0] >= c[2] + 60; };
  const Rgba posed = at({-0.6f, 1.0f, 0.0f}), rest = at({0.0f, 1.75f, 0.0f});
  EXPECT_TRUE(red(posed)) << int(posed[0]) << " " << int(posed[1]) << " " << int(posed[2]);
  EXPECT_FALSE(red(rest)) << "the rest pose's place shows the background";

  // A paused replay keeps the pose key: the next paint draws from the bone texture as it is.
  t.clear({0, 0, 0, 255});
  replay_viewport_paint(s, replay_viewport_gl_kit::whole(t), {});
  EXPECT_TRUE(red(replay_viewport_gl_kit::pixel_of(t.read(), t, f,
                                                   transform_point(*s.slot_poses[2], {-0.6f, 1.0f, 0.0f}))));

  // A rig arriving empties every slot's pose key, so each slot is posed again with it.
  s.hero_posing.pose_cache[7].motion_kind = 0;
  s.pending_hero_rigs.emplace_back(12, replay_viewport_gl_kit::limb_rig(12));
  replay_viewport_paint(s, replay_viewport_gl_kit::whole(t), {});
  EXPECT_EQ(s.hero_posing.pose_cache[7].motion_kind, kEmptyPoseKind);
  EXPECT_NE(s.hero_posing.pose_cache[2].motion_kind, kEmptyPoseKind) << "the hero in view is posed again";
}

}  // namespace
}  // namespace vv::replay_viewport_hero_skinning_gl_test
