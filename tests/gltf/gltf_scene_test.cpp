// Node world matrices and material records.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "src/gltf/gltf.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace gltf_scene_test {

using vv::Mat4;
using vv::Vec3f;
using vv::testkit::GltfBuilder;
namespace gltf = vv::gltf;

// Goes from builder to document through text in memory, so the node tests need no files on disk.
gltf::GltfDocument parse(const GltfBuilder& b) {
  auto doc = gltf::parse_gltf_document(b.gltf_text("w.bin"));
  EXPECT_TRUE(doc) << doc.error();
  return std::move(*doc);
}

// Compares transformed points instead of matrix elements, with a tolerance because the quaternion
// built from sqrt(0.5) brings rounding. The caller's text and the axis number tell apart the many
// checks that share this line.
void expect_point(const Mat4& m, Vec3f p, Vec3f want, const char* what) {
  const Vec3f got = vv::transform_point(m, p);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << what << " axis " << k;
}

TEST(GltfNodes, WorldIsParentTimesLocalForEveryNode) {
  GltfBuilder b;
  // Parent: turned 90 degrees about y, scaled by 2, moved to (10, 0, 0). Child: one unit along x.
  const double s = std::sqrt(0.5);
  // The quaternion is in x, y, z, w order, and s is both sin 45 and cos 45, which gives the 90
  // degree turn. The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and then moved
  // to (10, 0, -2). Any other order of the three steps would miss the values expected below.
  const int parent = b.add_node({.name = "p", .translation = {{10, 0, 0}}, .rotation = {{0, s, 0, s}}, .scale = {{2, 2, 2}}});
  const int child = b.add_node({.name = "c", .translation = {{1, 0, 0}}});
  // glTF matrices are column-major, so the last four numbers are the translation column: five
  // units up y.
  const int grandchild = b.add_node({.name = "g", .matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1}}});
  const int loose = b.add_node({.name = "loose", .translation = {{0, 0, 3}}});  // in no scene
  b.add_child(child, grandchild);
  b.add_child(parent, child);
  const auto world = gltf::gltf_node_world_transforms(parse(b));
  ASSERT_EQ(world.size(), 4u);
  expect_point(world[parent], {0, 0, 0}, {10, 0, 0}, "parent origin");
  expect_point(world[parent], {1, 0, 0}, {10, 0, -2}, "parent x axis");
  expect_point(world[child], {0, 0, 0}, {10, 0, -2}, "child");
  // The five units up are doubled by the topmost node's scale, and a turn about y leaves them on
  // y, hence 10. The x and z values are those of the node between them.
  expect_point(world[grandchild], {0, 0, 0}, {10, 10, -2}, "grandchild under a matrix");
  expect_point(world[loose], {0, 0, 0}, {0, 0, 3}, "root");

  // The walk gives the same matrices whatever order the nodes are walked in.
  const auto doc = parse(b);
  const auto parents = gltf::gltf_node_parents(doc.model);
  std::vector<Mat4> locals;
  for (const auto& n : doc.model.nodes) locals.push_back(gltf::gltf_node_local_matrix(n));
  std::vector<Mat4> w(4, vv::kIdentityMat4);
  std::vector<bool> done(4, false);
  // Starts at the deepest node, whose ancestors are not done yet, so the walk has to settle them
  // first. The result is compared exactly, without a tolerance, so both routes must do the same
  // arithmetic.
  for (size_t i : {grandchild, loose, parent, child}) gltf::walk_gltf_nodes(i, parents, locals, w, done);
  EXPECT_EQ(w, world);
}

TEST(GltfNodes, LastParentWinsAndALoopEnds) {
  GltfBuilder b;
  const int a = b.add_node({.name = "a", .translation = {{1, 0, 0}}});
  const int c = b.add_node({.name = "c", .translation = {{0, 2, 0}}});
  const int child = b.add_node({.name = "child"});
  b.add_child(a, child);
  b.add_child(c, child);
  // The child has no transform of its own, so its position shows which parent was used: (1, 0, 0)
  // would mean the first and (1, 2, 0) both.
  expect_point(gltf::gltf_node_world_transforms(parse(b))[child], {0, 0, 0}, {0, 2, 0}, "last parent");

  // Parent links that loop (never in a validated document) still give every node a matrix.
  const std::vector<std::optional<uint32_t>> parents{1u, 2u, 0u};
  const std::vector<Mat4> locals(3, vv::mat4_from_trs({1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}));
  std::vector<Mat4> world(3);
  std::vector<bool> done(3, false);
  gltf::walk_gltf_nodes(0, parents, locals, world, done);
  EXPECT_EQ(done, std::vector<bool>(3, true));
}

TEST(GltfMaterials, FlatRecordsNameExistingFilesInsideTheFolder) {
  vv::testkit::TempDir dir;
  GltfBuilder b;
  const int file_tex = b.add_texture(b.add_png_image("tex/base.png", 4, 4, {1, 1, 1, 255}));
  const int embedded = b.add_texture(b.add_embedded_png(2, 2, {1, 1, 1, 255}));
  const int missing = b.add_texture(b.add_png_image("tex/gone.png", 4, 4, {1, 1, 1, 255}));
  // This file lands beside the folder g, not in it. The later check that it exists proves that its
  // image is left out for its place and not for being absent.
  const int escaping = b.add_texture(b.add_png_image("../outside.png", 4, 4, {1, 1, 1, 255}));
  const int emissive = b.add_texture(b.add_png_image("tex/glow%20map.png", 4, 4, {1, 1, 1, 255}));
  b.add_material({.base_color_texture = file_tex, .normal_texture = embedded});
  b.add_material({.name = "lamp",
                  .alpha_mode = "MASK",
                  .base_color_factor = {{0.5, 0.25, 1, 0.75}},
                  .base_color_texture = missing,
                  .normal_texture = escaping,
                  .emissive_texture = emissive,
                  .emissive_factor = {{1, 0.5, 0}},
                  .metallic = 0.25,
                  .roughness = 0.5,
                  .alpha_cutoff = 0.3,
                  .double_sided = true});
  b.add_material({.name = "third", .emissive_factor = {{1, 1, 1}}});
  b.write_gltf(dir / "g/w.gltf");
  // Removed after writing, so the document still names a file that is gone.
  std::filesystem::remove(dir / "g/tex/gone.png");
  // The URI keeps its %20 while the file on disk gets a real space, so the image is found only if
  // the URI is decoded before the lookup.
  std::filesystem::rename(dir / "g/tex/glow%20map.png", dir / "g/tex/glow map.png");
  ASSERT_TRUE(std::filesystem::exists(dir / "outside.png"));
  auto doc = gltf::load_gltf_document(dir / "g/w.gltf");
  ASSERT_TRUE(doc) << doc.error();

  // Extras pair with materials by index. There are two for three materials, so the third has to
  // fall back to defaults instead of reading past the end.
  const gltf::GltfMaterialExtras extras[] = {{}, {.emissive_strength = 4, .unlit = true}};
  const auto mats = gltf::read_gltf_material(*doc, dir / "g", extras);
  ASSERT_EQ(mats.size(), 3u);
  // Material 0 sets nothing but textures, so its name, alpha values and factors below are
  // defaults.
  EXPECT_EQ(mats[0].name, "mat");
  ASSERT_TRUE(mats[0].base_color_image);
  EXPECT_EQ(mats[0].base_color_image->uri, "tex/base.png");
  EXPECT_EQ(mats[0].base_color_image->path, dir / "g/tex/base.png");
  EXPECT_FALSE(mats[0].normal_image);  // in a buffer view
  EXPECT_EQ(mats[0].alpha_mode, "OPAQUE");
  EXPECT_EQ(mats[0].alpha_cutoff, 0.5f);
  EXPECT_EQ(mats[0].base_color_factor, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(mats[0].metallic, 1.0f);

  EXPECT_EQ(mats[1].name, "lamp");
  EXPECT_FALSE(mats[1].base_color_image);  // file missing
  EXPECT_FALSE(mats[1].normal_image);      // outside the folder
  ASSERT_TRUE(mats[1].emissive_image);
  EXPECT_EQ(mats[1].emissive_image->path, dir / "g/tex/glow map.png");
  EXPECT_EQ(mats[1].alpha_mode, "MASK");
  EXPECT_EQ(mats[1].base_color_factor, (std::array<float, 4>{0.5f, 0.25f, 1, 0.75f}));
  EXPECT_EQ(mats[1].alpha_cutoff, 0.3f);
  EXPECT_TRUE(mats[1].double_sided);
  // The strength of 4 from the extras is multiplied into the factor (1, 0.5, 0).
  EXPECT_EQ(mats[1].emissive, (std::array<float, 3>{4, 2, 0}));
  EXPECT_TRUE(mats[1].unlit);
  EXPECT_EQ(mats[2].emissive, (std::array<float, 3>{1, 1, 1}));  // past the extras: strength 1
  EXPECT_FALSE(mats[2].unlit);
}

}  // namespace gltf_scene_test
