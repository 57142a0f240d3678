// The studio viewport drawn into a 320 x 240 offscreen target: set-up, uploads, the background
// and hero passes, and the GL state handed back to the GUI.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "src/render/studio_render.h"
#include "src/studio/hero_poser.h"
#include "src/studio/rig/stage_extras.h"
#include "src/studio/showcase.h"
#include "tests/support/files.h"
#include "tests/support/gl_kit/gl_kit.h"
#include "tests/support/gltf_builder/hero_fixture.h"

namespace vv::studio_gl_test {

constexpr int kW = 320, kH = 240;

// The hidden window and its GL context are shared by the whole suite, while target and viewport
// are new for each test. A test therefore starts with no programs or uploads, but inherits
// whatever context state the previous one left enabled.
class StudioGl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = glkit::HiddenGlWindow::open(error_); }
  // Closes the window at the end of the suite rather than leaving it to the destruction of static
  // objects.
  static void TearDownTestSuite() { window_.reset(); }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so the tests can use the window and
    // target unchecked.
    ASSERT_TRUE(window_) << error_;
    target_ = std::make_unique<glkit::OffscreenTarget>(kW, kH);
    ASSERT_TRUE(target_->complete());
    // A near-black that a test can recognise when the viewport has drawn nothing.
    target_->clear({7, 7, 7, 255});
    // 38 degree field of view, yaw 0, pitch 0, 4 m from the origin: the camera sits at z = 4
    // looking towards -z. The pixel sums below rely on the half angle of 19 degrees.
    v_.orbit_view = StudioViewParams{38.0f, 0.0f, 0.0f, 4.0f, {0, 0, 0}, 0.0f};
  }

  // One paint over the whole target; the image read back, top row first.
  std::vector<glkit::Rgba> paint() {
    target_->bind();
    const ScreenRect r{0, 0, float(kW), float(kH)};
    paint_studio_viewport(v_, PaintInfo{r, r, 1.0f, kW, kH});
    return target_->read();
  }

  static inline std::unique_ptr<glkit::HiddenGlWindow> window_;
  static inline std::string error_;
  std::unique_ptr<glkit::OffscreenTarget> target_;
  StudioViewport v_;
};

// A quad facing +z (the camera at yaw 0) centred at (x, y, z).
StudioMesh quad(float x, float y, float z, float half, std::array<float, 4> color) {
  // Each corner has 8 floats: position, normal +z and texture coordinates. The corners run
  // counter-clockwise as seen from +z.
  StudioMesh m;
  m.vertices = {x - half, y - half, z, 0, 0, 1, 0, 0, x + half, y - half, z, 0, 0, 1, 1, 0,
                x + half, y + half, z, 0, 0, 1, 1, 1, x - half, y + half, z, 0, 0, 1, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.base_color = color;
  m.metallic = 0.0f;
  m.roughness = 0.8f;
  return m;
}

// Unlit keeps shading out of the colours a test compares. Mode 1 cuts out by the cutoff and mode 2
// blends, as the stage test uses them.
StageMeshExtras unlit(uint8_t mode = 0, float cutoff = 0.5f) {
  StageMeshExtras e;
  e.unlit = true;
  e.alpha_mode = mode;
  e.alpha_cutoff = cutoff;
  return e;
}

// Moves the meshes into the chunk first and registers the extras against the chunk's own vector,
// since that is the one handed over. Extras go by position, one for each mesh.
std::unique_ptr<StageChunk> stage(std::vector<StudioMesh> meshes, std::vector<StageMeshExtras> extras) {
  auto chunk = std::make_unique<StageChunk>();
  chunk->meshes = std::move(meshes);
  auto e = std::make_shared<StageExtras>();
  e->mesh_extras = std::move(extras);
  register_stage_extras(chunk->meshes, e);
  return chunk;
}

// Returns a reference into the image, so the image must outlive it.
const glkit::Rgba& at(const std::vector<glkit::Rgba>& img, int x, int y) { return glkit::pixel(img, kW, x, y); }
int luma(const glkit::Rgba& p) { return p[0] + p[1] + p[2]; }

}  // namespace vv::studio_gl_test

namespace vv {
using namespace studio_gl_test;

TEST_F(StudioGl, SetUpAndTheFloorPlate) {
  const auto img = paint();
  ASSERT_FALSE(v_.setup_error) << *v_.setup_error;
  EXPECT_TRUE(v_.lit_program && v_.shadow_program && v_.blur_program && v_.sky_program);
  EXPECT_TRUE(v_.white_texture && v_.flat_normal_texture && v_.shadow_framebuffer && v_.quad_vao);
  EXPECT_TRUE(v_.grid_mesh);
  // Nine tenths of the target on each side: 320 gives 288 and 240 gives 216.
  EXPECT_EQ(v_.scene_target.width, 288u);
  EXPECT_EQ(v_.scene_target.height, 216u);

  // From straight above: a metre line against the cell beside it, the faded, vignetted corner.
  v_.orbit_view = StudioViewParams{38.0f, 0.0f, 89.9f, 6.0f, {0, 0, 0}, 0.0f};
  const auto top = paint();
  // Half the height, 120 pixels, covers 6 * tan(19°), about 2.07 m, so a metre is about 58 pixels.
  // The line is then looked for near column 218 and the cell's middle at column 189, row 149.
  const float k = 120.0f / (6.0f * std::tan(19.0f * 0.017453292f));  // pixels per metre
  const int cx = kW / 2, cy = kH / 2, line_x = cx + int(std::lround(k)), cell_x = cx + int(std::lround(k * 0.5f));
  const int row = cy + int(std::lround(k * 0.5f));
  int line = 0;
  // Takes the brightest of five columns, because rounding and filtering can move a thin line by a
  // pixel or so.
  for (int dx = -2; dx <= 2; ++dx) line = std::max(line, int(at(top, line_x + dx, row)[0]));
  EXPECT_GT(line, at(top, cell_x, row)[0] + 20) << "a grid line is brighter than its cell";
  EXPECT_LT(luma(at(top, 1, 1)), luma(at(top, cell_x, row))) << "corner darker than the centre";
}

TEST_F(StudioGl, ABrokenLitProgramDrawsNothing) {
  // Has to be set before the first paint, which is when the programs are built.
  v_.lit_vertex_source_override = "#version 330 core\nvoid main() { broken }\n";
  const auto img = paint();
  ASSERT_TRUE(v_.setup_error);
  EXPECT_TRUE(v_.setup_error->starts_with("VS compile error: ")) << *v_.setup_error;
  EXPECT_EQ(at(img, kW / 2, kH / 2), (glkit::Rgba{7, 7, 7, 255}));
  paint();
  EXPECT_EQ(v_.shadow_program, 0u) << "the set-up is not tried again";
}

TEST_F(StudioGl, SkyAloneAndStageReplacement) {
  auto chunk = std::make_unique<StageChunk>();
  chunk->sky = platform::RgbaImage{4, 2, std::vector<uint8_t>(4 * 2 * 4, 0)};
  // An opaque orange with clearly separate channels, so the order red, green, blue can still be
  // checked after any tone change.
  for (size_t i = 0; i < chunk->sky->rgba.size(); i += 4) {
    chunk->sky->rgba[i] = 200, chunk->sky->rgba[i + 1] = 120, chunk->sky->rgba[i + 2] = 60, chunk->sky->rgba[i + 3] = 255;
  }
  // Stands for another stage's mesh whose extras are still waiting in the registry. The count must
  // not change when a chunk without meshes is drawn, and the test takes the entry out at the end
  // so later tests don't see it.
  StudioMesh other = quad(0, 0, 0, 1, {1, 1, 1, 1});
  register_stage_extras(std::span<const StudioMesh>(&other, 1), std::make_shared<StageExtras>());
  const size_t waiting = stage_extras_registry().size();
  deposit_stage(v_, std::move(chunk));
  // Without the sky rule the lower part of this view would show the floor plate, so similar
  // colours near the top and bottom rows mean the sky fills both.
  v_.orbit_view.pitch_deg = 30.0f;  // looking down past the horizon
  const auto img = paint();
  const uint32_t sky = v_.stage_sky_texture;
  ASSERT_NE(sky, 0u);
  EXPECT_EQ(stage_extras_registry().size(), waiting) << "an empty chunk takes nothing";
  const glkit::Rgba below = at(img, kW / 2, kH - 30), above = at(img, kW / 2, 30);
  EXPECT_GT(int(below[0]), int(below[1]));
  EXPECT_GT(int(below[1]), int(below[2]));
  EXPECT_NEAR(int(below[0]), int(above[0]), 12) << "sky, not floor, below the horizon";

  // This chunk brings no sky, so the old texture must be deleted and not merely hidden.
  deposit_stage(v_, std::make_unique<StageChunk>());
  paint();
  EXPECT_EQ(v_.stage_sky_texture, 0u);
  EXPECT_FALSE(glIsTexture(sky));
  (void)take_stage_extras(std::span<const StudioMesh>(&other, 1));
}

TEST_F(StudioGl, HeroOverTheStageMaskAndBlend) {
  // A green wall between the camera and a red hero; a mask quad under its cutoff; a blue blend
  // quad over a red opaque one.
  deposit_stage(v_, stage({quad(0, 0, 1.0f, 0.6f, {0, 1, 0, 1}), quad(-1.2f, 0, 0, 0.3f, {0, 1, 0, 0.3f}),
                           quad(1.2f, 0, -0.5f, 0.3f, {1, 0, 0, 1}), quad(1.2f, 0, 0, 0.3f, {0, 0, 1, 0.5f})},
                          {unlit(), unlit(1, 0.5f), unlit(), unlit(2)}));
  // The hero is at z 0, 4 m from the camera, and the wall at z 1 is only 3 m away and larger, so
  // an ordinary shared depth test would hide the hero.
  deposit_hero_meshes(v_, {quad(0, 0, 0, 0.3f, {1, 0, 0, 1})});
  const auto img = paint();
  ASSERT_EQ(v_.stage_meshes.size(), 4u);
  const glkit::Rgba hero = at(img, kW / 2, kH / 2);
  EXPECT_GT(int(hero[0]), 3 * hero[1]) << "the hero is never hidden by the stage";
  EXPECT_GT(int(hero[0]), 3 * hero[2]);
  // About 348 pixels. At depth 4 an offset of 1.2 m is 348 * 1.2 / 4, about 104 pixels, which
  // gives columns 56 and 264 for the two side samples.
  const float k = 120.0f / std::tan(19.0f * 0.017453292f);  // pixels per metre at depth 1
  const glkit::Rgba mask = at(img, kW / 2 - int(k * 1.2f / 4.0f), kH / 2);
  // The quad's alpha of 0.3 is under its cutoff of 0.5, so its green must not appear.
  EXPECT_LT(int(mask[1]), 60) << "the masked quad is cut away";
  const glkit::Rgba blend = at(img, kW / 2 + int(k * 1.2f / 4.0f), kH / 2);
  // The red quad lies half a metre behind the blue one but still covers this column, so both
  // channels must show: red through the blend, blue from its front quad.
  EXPECT_GT(int(blend[0]), 60);
  EXPECT_GT(int(blend[2]), 60);
}

TEST_F(StudioGl, UploadsShareTexturesAndSkipBadIndices) {
  auto tex = std::make_shared<const platform::RgbaImage>(platform::RgbaImage{1, 1, {255, 0, 0, 255}});
  StudioMesh a = quad(0, 0, 0, 0.3f, {1, 1, 1, 1}), b = quad(0.5f, 0, 0, 0.3f, {1, 1, 1, 1});
  // Both meshes hold the same pointer, which is what lets the upload make a single texture.
  a.base_color_texture = tex;
  b.base_color_texture = tex;
  StudioMesh bad = quad(0, 0, 0, 0.3f, {1, 1, 1, 1});
  // Four vertices allow the indices 0 to 3, so 4 rules out the whole mesh.
  bad.indices.push_back(4);
  deposit_hero_meshes(v_, {a, b, bad, StudioMesh{}});
  paint();
  ASSERT_EQ(v_.hero_meshes.size(), 2u) << "an index past the vertices and an empty mesh are left out";
  ASSERT_EQ(v_.hero_textures.size(), 1u);
  EXPECT_EQ(v_.hero_meshes[0].base_texture, v_.hero_meshes[1].base_texture);
  EXPECT_TRUE(glIsTexture(v_.hero_textures[0]));
  // The second uploaded mesh is b, centred at x 0.5; the refused meshes leave no gaps in the list.
  EXPECT_FLOAT_EQ(v_.hero_meshes[1].center[0], 0.5f);
}

TEST_F(StudioGl, APoseRewritesTheHeroInPlace) {
  auto tex = std::make_shared<const platform::RgbaImage>(platform::RgbaImage{1, 1, {255, 0, 0, 255}});
  // Captures the one texture by reference, so each pose carries the same image pointer as the
  // first upload.
  const auto hero = [&](float x) {
    StudioMesh m = quad(x, 0, 0, 0.3f, {1, 1, 1, 1});
    m.base_color_texture = tex;
    return m;
  };
  // About 87 pixels, so half a metre is 43 and the two sample columns are 117 and 203. The quad
  // reaches 26 pixels to either side, so it never covers both.
  const float k = 120.0f / (4.0f * std::tan(19.0f * 0.017453292f));  // pixels per metre at 4 m
  const int left = kW / 2 - int(k * 0.5f), right = kW / 2 + int(k * 0.5f);
  deposit_hero_meshes(v_, {hero(-0.5f)});
  const auto before = paint();
  ASSERT_EQ(v_.hero_meshes.size(), 1u);
  // A copy of the names, taken before the pose changes the entry it came from.
  const StudioGpuMesh first = v_.hero_meshes[0];
  EXPECT_GT(int(at(before, left, kH / 2)[0]), 2 * at(before, right, kH / 2)[0]);

  deposit_hero_pose(v_, {hero(0.5f)});
  const auto after = paint();
  ASSERT_EQ(v_.hero_meshes.size(), 1u);
  EXPECT_EQ(v_.hero_meshes[0].vao, first.vao) << "the same buffers, rewritten";
  EXPECT_EQ(v_.hero_meshes[0].vbo, first.vbo);
  EXPECT_EQ(v_.hero_meshes[0].base_texture, first.base_texture) << "no texture made again";
  EXPECT_EQ(v_.hero_textures.size(), 1u);
  EXPECT_FLOAT_EQ(v_.hero_meshes[0].center[0], 0.5f);
  EXPECT_GT(int(at(after, right, kH / 2)[0]), 2 * at(after, left, kH / 2)[0]) << "the hero moved";

  // A pose whose parts no longer match is uploaded whole.
  deposit_hero_pose(v_, {hero(0.5f), hero(-0.5f)});
  paint();
  EXPECT_EQ(v_.hero_meshes.size(), 2u);
  // A new hero drops a pose still waiting for the old one.
  deposit_hero_pose(v_, {hero(0.5f), hero(-0.5f)});
  deposit_hero_meshes(v_, {quad(0, 0, 0, 0.3f, {1, 1, 1, 1})});
  // Checked without a paint in between: the deposit itself must drop the pose, or the next paint
  // would put the old hero's shape on the new one.
  EXPECT_FALSE(v_.pending_hero_pose);
}

TEST_F(StudioGl, TheShowcaseHeroMovesInOneAndAHalfSeconds) {
  testkit::TempDir dir;
  testkit::write_hero_fixture(dir / "h.glb");
  const HeroPoser& poser = default_hero_poser();
  auto model = poser.load_skinned_hero_gltf(dir / "h.glb", "h");
  ASSERT_TRUE(model.has_value()) << model.error();
  ShowcasePlayback playback = showcase_playback(*model, studio_clip_list(*model));
  // Reads the playback by reference, so each call builds the rig at the time reached by then. The
  // eye (0, 2, 8) agrees with the orbit view below: 8 m from (0, 2, 0) at yaw 0.
  const auto pose = [&] {
    HeroPose p;
    p.clip_name = playback.clip_name;
    p.time = playback.time;
    p.animate = true;
    return poser.build_hero_rig(*model, p, {0, 2, 8});
  };
  v_.orbit_view = StudioViewParams{38.0f, 0.0f, 0.0f, 8.0f, {0, 2, 0}, 0.0f};
  advance_showcase_playback(playback, 0.2f);
  // The first rig goes in as a new hero, so that the later one can arrive as a pose of it.
  deposit_hero_meshes(v_, pose());
  const auto first = paint();
  // Six steps of 0.25 s give the 1.5 s between the pictures.
  for (int i = 0; i < 6; ++i) advance_showcase_playback(playback, 0.25f);
  deposit_hero_pose(v_, pose());
  const auto later = paint();
  int changed = 0;
  for (size_t i = 0; i < first.size(); ++i) changed += first[i] != later[i] ? 1 : 0;
  EXPECT_GT(changed, 20) << "two frames 1.5 s apart";
}

TEST_F(StudioGl, HandsBackTheGuiState) {
  target_->bind();
  const ScreenRect widget{40, 30, 240, 200}, clip{50, 40, 200, 180};
  paint_studio_viewport(v_, PaintInfo{widget, clip, 1.0f, kW, kH});
  // Program and vertex array start at -1, so the expected zeros can only come from the queries.
  GLint fb = 0, unit = 0, program = -1, vao = -1, box[4] = {};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(GLuint(fb), target_->framebuffer());
  EXPECT_EQ(unit, GL_TEXTURE0);
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(program, 0);
  EXPECT_EQ(vao, 0);
  // GL measures the scissor from the bottom: the clip's lower edge at 180 becomes 240 - 180 = 60.
  // Its width is 200 - 50 = 150 and its height 180 - 40 = 140.
  EXPECT_EQ((std::array<GLint, 4>{box[0], box[1], box[2], box[3]}), (std::array<GLint, 4>{50, 60, 150, 140}));
  // The context is shared by the suite and the scissor also limits glClear, so leaving it on would
  // keep the next test from clearing its whole target.
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace vv
