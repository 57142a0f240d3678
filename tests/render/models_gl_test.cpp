// Models on Mesa: shared textures, replaced uploads deleting their objects, the hero mesh form,
// the figure and a placeholder unit in a frame, and a rig drawn skinned from a bone texture.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "src/render/gl_resources.h"
#include "src/render/model_upload.h"
#include "src/render/replay_renderer.h"
#include "src/replays/viewport/projection.h"
#include "src/replays/viewport/renderer_state.h"
#include "src/replays/viewport/viewport_camera.h"
#include "tests/render/viewport_gl_kit.h"
#include "tests/support/gl_kit/gl_kit.h"

namespace vv::replay_viewport_models_gl_test {
namespace {

using glkit::Rgba;
using replay_viewport_gl_kit::pixel_of;
using replay_viewport_gl_kit::whole;

// Clear colour the checks look for: a pixel that still equals it after a paint was not drawn on.
constexpr Rgba kMarker{255, 0, 255, 255};

class ModelsGl : public replay_viewport_gl_kit::GlContextSuite {};

// Binds the target before painting, so that the pass lands in the texture the test reads back, and
// covers the whole target. Options matter only on a state's first paint, when the shaders are
// built.
void paint(ViewportRendererState& s, const glkit::OffscreenTarget& t, const ReplayRendererOptions& options = {}) {
  t.bind();
  replay_viewport_paint(s, whole(t), options);
}

// Four corners of 12 floats each: position, normal +z, texture coordinates equal to the corner,
// and a white colour. The loops emit (0,0), (0,1), (1,0), (1,1), so the triangles 0 1 2 and 1 3 2
// meet along the diagonal from corner 1 to corner 2.
ModelMesh quad_mesh(const ModelTexture& texture) {
  ModelMesh m;
  for (float p : {0.f, 1.f})
    for (float q : {0.f, 1.f}) m.vertices.insert(m.vertices.end(), {p, q, 0, 0, 0, 1, p, q, 1, 1, 1, 1});
  m.indices = {0, 1, 2, 1, 3, 2};
  m.texture = texture;
  return m;
}

// 2 x 2 pixels of 4 bytes make the 16 bytes. Each call returns a new object, so two meshes share
// an image only when they hold the same pointer.
ModelTexture image() {
  return std::make_shared<const platform::RgbaImage>(platform::RgbaImage{2, 2, std::vector<uint8_t>(16, 200)});
}

TEST_F(ModelsGl, SharedImagesReplacedModelsAndTheHeroMeshForm) {
  const ModelTexture shared = image();
  const std::vector<ModelMesh> two{quad_mesh(shared), quad_mesh(shared)};
  GpuModel m = upload_model(two, 4096);
  ASSERT_EQ(m.meshes.size(), 2u);
  EXPECT_EQ(m.textures.size(), 1u) << "one texture for two meshes of one image";
  EXPECT_NE(m.meshes[0].texture, 0u);
  EXPECT_EQ(m.meshes[0].texture, m.meshes[1].texture);
  EXPECT_TRUE(m.meshes[0].has_vertex_color);
  // These meshes were uploaded outside a renderer state, so the test has to free them itself.
  delete_gpu_model(m);

  ModelMeshV1 v1;
  // Three vertices of 8 floats: position, normal +y and texture coordinates. There is no colour in
  // this form, hence has_vertex_color is false below.
  v1.vertices = {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1};
  v1.indices = {0, 1, 2};
  const auto hero = upload_v1_mesh(v1, 0);
  ASSERT_TRUE(hero);
  EXPECT_EQ(hero->alpha_mode, kAlphaMask);
  EXPECT_FLOAT_EQ(hero->alpha_cutoff, 0.2f);
  EXPECT_FALSE(hero->has_vertex_color);
  delete_mesh_objects(hero->vao, hero->vbo, hero->ebo);
  // Three vertices allow the indices 0 to 2, so 7 makes the upload return an empty result with
  // nothing to delete.
  v1.indices = {0, 1, 7};
  EXPECT_FALSE(upload_v1_mesh(v1, 0)) << "an index past the vertices is left out";

  glkit::OffscreenTarget t(16, 16);
  ViewportRendererState s;
  auto first = std::make_shared<const CachedModel>(CachedModel{{quad_mesh(image())}});
  s.pending_npc_models.emplace_back(3, first);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  // A copy, not a reference: the next paint replaces the entry, and the old object names are
  // needed afterwards to ask GL about them.
  const GpuModel old = s.npc_models.at(3);
  ASSERT_EQ(old.meshes.size(), 1u);
  ASSERT_EQ(old.textures.size(), 1u);
  EXPECT_TRUE(glIsBuffer(old.meshes[0].vbo));
  EXPECT_TRUE(glIsTexture(old.textures[0]));
  // The same key with a new image, so neither the mesh nor the texture can be carried over from
  // the first model.
  s.pending_npc_models.emplace_back(3, std::make_shared<const CachedModel>(CachedModel{{quad_mesh(image())}}));
  paint(s, t);
  // GL answers by name only. These checks hold because the old names are deleted and none of them
  // has been given to the replacement's objects.
  EXPECT_FALSE(glIsBuffer(old.meshes[0].vbo));
  EXPECT_FALSE(glIsBuffer(old.meshes[0].ebo));
  EXPECT_FALSE(glIsVertexArray(old.meshes[0].vao));
  EXPECT_FALSE(glIsTexture(old.textures[0])) << "the replaced entry's texture goes with it";
  EXPECT_TRUE(glIsTexture(s.npc_models.at(3).textures.at(0)));
  EXPECT_TRUE(s.pending_npc_models.empty());
  EXPECT_EQ(s.npc_placeholders.size(), 18u) << "with the plain figure of a unit of no listed kind";
  EXPECT_EQ(s.prop_placeholders.size(), 4u);
  EXPECT_EQ(s.orb_placeholders.size(), 4u);
  EXPECT_EQ(s.ability_placeholders.size(), 26u);
  EXPECT_FALSE(s.ability_placeholders.contains(0));
  EXPECT_TRUE(s.ground_plane_mesh && s.hero_proxy_mesh);
}

// The channels widen to int before the sum, so adding 35 cannot wrap at 255. For example {150,
// 120, 90} passes, as 150 >= 125 and 120 >= 115, while a grey never does.
bool gold(const Rgba& c) { return c[0] >= 120 && c[0] >= c[2] + 35 && c[1] >= c[2] + 25; }
bool blue(const Rgba& c) { return c[2] >= c[0] + 50; }
bool red(const Rgba& c) { return c[0] >= c[1] + 60 && c[0] >= c[2] + 60; }

// Sets a free camera from the eye and pitch alone and computes no direction to the origin; the
// caller must pick values that bring its subject into view.
ReplayViewportScene looking_at_origin(Vec3f eye, float pitch) {
  ReplayViewportScene f;
  f.free_camera = true;
  f.free_eye = eye;
  f.free_pitch_deg = pitch;
  f.fov_deg = 60;
  f.show_units = true;
  f.show_vfx = true;
  return f;
}

TEST_F(ModelsGl, FigureAndTrooperPlaceholderInAFrame) {
  glkit::OffscreenTarget t(160, 120);
  // At z = -2 the view centre is 10 units ahead and 10 * tan(10°), about 1.8, lower than the eye,
  // so near height 4.2. Both subjects stand at height 4, to the left and right of it.
  ReplayViewportScene f = looking_at_origin({0, 6, 8}, -10);
  f.heroes.push_back(ViewportHero{.hero_id = 7, .position = {-1.5f, 4, -2}, .slot = 3, .team = 3, .alive = true,
                               .selected = true});
  f.units.push_back(ViewportUnit{{1.5f, 4, -2}, 0, 1.8f, 3, 0, 1});
  ViewportRendererState s;
  s.scene = f;
  t.clear(kMarker);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  const auto img = t.read();
  const Rgba figure = pixel_of(img, t, f, {-1.5f, 5.0f, -2});
  EXPECT_TRUE(gold(figure)) << int(figure[0]) << "," << int(figure[1]) << "," << int(figure[2]);
  const Rgba trooper = pixel_of(img, t, f, {1.5f, 4.9f, -2});
  EXPECT_TRUE(blue(trooper)) << int(trooper[0]) << "," << int(trooper[1]) << "," << int(trooper[2]);
  uint32_t trooper_meshes = 0;
  // Adds one for each mesh that is not blended; the expected draw count leaves blended ones out.
  for (const GpuMesh& m : s.npc_placeholders.at(1).meshes) trooper_meshes += m.alpha_mode != kAlphaBlend;
  EXPECT_EQ(s.stats.draws, 4u + trooper_meshes)
      << "the figure's shadow, sky, ground grid, figure and the trooper's meshes";

  // The state holds its own copy of the scene, so the changed one must be assigned again. The hero
  // stays visible, which keeps the other four draws.
  f.show_units = false;
  s.scene = f;
  paint(s, t);
  EXPECT_EQ(s.stats.draws, 4u) << "units hidden";

  // A fresh state is needed, because the first one already has its programs and would not build
  // the broken shader.
  ViewportRendererState broken;
  broken.scene = f;
  t.clear(kMarker);
  paint(broken, t, {.break_lit_shader = true});
  EXPECT_EQ(broken.stats.draws, 0u);
  for (const Rgba& c : t.read()) ASSERT_EQ(c, kMarker) << "neither the figure nor the map";
}

// The value-initialised vertex has zeros in its other joints and weights, so the full weight on
// one joint makes it follow that joint alone. White leaves the mesh's base colour unchanged.
SkinnedVertex skinned_vertex(float x, float y, uint16_t joint) {
  SkinnedVertex v{};
  v.position[0] = x;
  v.position[1] = y;
  v.normal[2] = 1;
  std::fill(std::begin(v.color), std::end(v.color), 1.0f);
  v.joints[0] = joint;
  v.weights[0] = 1;
  return v;
}

// Two squares, the left one bound to joint 0 and the right one to joint 3 (through their skin).
AnimatedRig two_square_rig() {
  AnimatedRig rig;
  rig.joints.resize(4);
  rig.skins.resize(1);
  // Vertex joints index this list, and it maps every entry to itself, so joint 3 of a vertex is
  // joint 3 of the rig. With identity inverse binds the palette row is the joint's own matrix.
  rig.skins[0].joints = {0, 1, 2, 3};
  rig.skins[0].inverse_binds.assign(4, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  SkinnedMesh m;
  m.skin = 0;
  m.base_color = {1, 0, 0, 1};
  m.double_sided = true;
  // The squares span x -3 to -1 and 1 to 3, both with y 0 to 2, which puts their centres at (-2,
  // 1) and (2, 1), the points sampled later.
  for (auto [x0, joint] : {std::pair{-3.0f, uint16_t{0}}, std::pair{1.0f, uint16_t{3}}}) {
    // First vertex of this square, taken before its corners are added: 0 for the left, 4 for the
    // right, whose triangles become 4 5 6 and 4 6 7.
    const uint32_t b = static_cast<uint32_t>(m.vertices.size());
    for (auto [dx, dy] : {std::pair{0.f, 0.f}, {2.f, 0.f}, {2.f, 2.f}, {0.f, 2.f}})
      m.vertices.push_back(skinned_vertex(x0 + dx, dy, joint));
    m.indices.insert(m.indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  rig.meshes.push_back(m);
  return rig;
}

// Writes palette row 3 of a bone texture: a translation by `offset`.
void write_row3(uint32_t texture, const Vec3f& offset) {
  // Column-major 4 x 4 matrix, one column per RGBA texel, with the translation in the last texel.
  const float row[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, offset[0], offset[1], offset[2], 1};
  glBindTexture(GL_TEXTURE_2D, texture);
  // Overwrites 4 texels by 1 row starting at x 0, y 3; the other joints' rows stay as the paint
  // left them.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 3, 4, 1, GL_RGBA, GL_FLOAT, row);
}

TEST_F(ModelsGl, RigDrawnSkinnedFromTheBoneTexture) {
  glkit::OffscreenTarget t(160, 120);
  const ReplayViewportScene f = [] {
    ReplayViewportScene frame = looking_at_origin({0, 2, 9}, 0);
    // Yaw 180: the slot's pose matrix is the identity.
    frame.heroes.push_back(ViewportHero{.hero_id = 9, .yaw_deg = 180, .slot = 2, .team = 3, .alive = true});
    return frame;
  }();
  ViewportRendererState s;
  s.scene = f;
  // The rig is keyed by hero id 9, while the bone texture belongs to the hero's slot, 2.
  s.pending_hero_rigs.emplace_back(9, two_square_rig());
  t.clear(kMarker);
  paint(s, t);
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
  ASSERT_TRUE(s.hero_rigs.contains(9));
  EXPECT_EQ(s.hero_rigs.at(9).palette_rows, 5u);
  ASSERT_NE(s.bone_textures[2], 0u) << "the paint posed the hero";
  auto img = t.read();
  EXPECT_TRUE(red(pixel_of(img, t, f, {-2, 1, 0})));
  EXPECT_TRUE(red(pixel_of(img, t, f, {2, 1, 0})));
  // Checked empty first, so that red at this point after the second paint can come only from the
  // moved square.
  EXPECT_FALSE(red(pixel_of(img, t, f, {2, 4, 0})));

  // Unchanged pose inputs keep the texture as it is, so the next paint draws what it holds.
  write_row3(s.bone_textures[2], {0, 3, 0});
  // The offset of 3 lifts the right square from y 0..2 to y 3..5, with its centre at (2, 4). A
  // paint that wrote the pose again would undo row 3 and leave the square at (2, 1).
  paint(s, t);
  img = t.read();
  EXPECT_TRUE(red(pixel_of(img, t, f, {-2, 1, 0}))) << "joint 0 stays";
  EXPECT_FALSE(red(pixel_of(img, t, f, {2, 1, 0}))) << "joint 3 moved away";
  EXPECT_TRUE(red(pixel_of(img, t, f, {2, 4, 0}))) << "to where row 3 puts it";
  ASSERT_FALSE(s.setup_error) << *s.setup_error;
}

}  // namespace
}  // namespace vv::replay_viewport_models_gl_test
