// The hero rig build over small GLBs from the glTF kit: skeleton and skins, skinned and rigid
// meshes, clips and motion slots, and the joint lookup by name.
#include "src/replays/models_cache/rig_build.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <numbers>

#include "src/replays/models_cache/gltf_model_convert.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv::rig_build_test {

namespace fs = std::filesystem;
using testkit::GltfBuilder;
using testkit::kFloat;
using testkit::kUnsignedByte;
using testkit::kUnsignedShort;

// A triangle mesh with the given extra attributes (POSITION added) and indices (none: -1).
int triangle_mesh(GltfBuilder& b, std::map<std::string, int> extra = {}, std::vector<double> indices = {0, 1, 2},
                  std::optional<int> mode = std::nullopt, size_t vertices = 3) {
  std::vector<double> p;
  // Vertex v sits at (v, v % 2, 0), so the default three are (0,0,0), (1,1,0) and (2,0,0), which
  // form a triangle with real area. The x coordinate equals the vertex number, which lets a check
  // recognise a vertex by its position.
  for (size_t v = 0; v < vertices; ++v) p.insert(p.end(), {double(v), double(v % 2), 0});
  extra["POSITION"] = b.add_values(kFloat, "VEC3", p);
  // An empty list stores no index accessor at all, which is different from an accessor with no
  // entries; the builder takes -1 as "not indexed".
  const int idx = indices.empty() ? -1 : b.add_values(kUnsignedShort, "SCALAR", indices);
  return b.add_mesh("part", {{.attributes = extra, .indices = idx, .mode = mode}});
}

// The rig starts as a failure, so a Built that was never filled cannot pass for a successful one.
// The path is kept because the expected error messages quote it.
struct Built {
  Result<AnimatedRig> rig = fail("not built");
  std::string path;
};

// Writes the builder's content to a GLB on disk and runs the real build on it. The directory is
// shared by all calls in the process, and the counter gives m0.glb, m1.glb and so on, so no build
// overwrites an earlier input. The hero id is always 42, which the matrix case checks.
Built build(const GltfBuilder& b) {
  static int counter = 0;
  static testkit::TempDir dir("vv_rig_build_");
  Built out;
  const fs::path p = dir.path() / ("m" + std::to_string(counter++) + ".glb");
  b.write_glb(p);
  out.path = p.string();
  out.rig = build_animated_rig(p, 42);
  return out;
}

// Compares component by component, so a quaternion and its negation count as different although
// they describe the same rotation. Expected values must therefore have the sign the build
// produces.
void expect_quat(const std::array<float, 4>& got, const std::array<float, 4>& want, const std::string& what) {
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " [" << k << "]";
}

// One table row: build fills an empty builder, and check receives the outcome, whether it
// succeeded or not. A check must test the rig before reading it.
struct Case {
  const char* name;
  std::function<void(GltfBuilder&)> build;
  std::function<void(const Built&)> check;
};

// Every case gets a fresh builder, so node, mesh and accessor numbers start again at 0. A fatal
// assertion inside a check only leaves that lambda, so later cases still run, and the trace adds
// the case name to each failure. The Built passed to check is a temporary that lives until the
// call returns.
void run_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GltfBuilder b;
    c.build(b);
    c.check(build(b));
  }
}

TEST(RigSkeleton, JointsParentsAndSkins) {
  // Sine and cosine of half of 90 degrees: (0, s, 0, co) is a quarter turn about the y axis,
  // already of length 1.
  const float s = std::sin(std::numbers::pi_v<float> / 4), co = std::cos(std::numbers::pi_v<float> / 4);
  const Case cases[] = {
      {"no nodes", [](GltfBuilder& b) { triangle_mesh(b); },
       [](const Built& r) {
         ASSERT_FALSE(r.rig);
         EXPECT_EQ(r.rig.error(), "GLB " + r.path + " contains 0 nodes");
       }},
      {"a matrix node decomposes to its translation, rotation and scale",
       [&](GltfBuilder& b) {
         // The three scale factors differ, so swapped axes would show up in the decomposition. The
         // builder takes doubles, hence the copy out of the float matrix.
         const Mat4 m = mat4_from_trs({1, 2, 3}, {0, s, 0, co}, {2, 3, 4});
         std::array<double, 16> md;
         std::copy(m.begin(), m.end(), md.begin());
         b.add_node({.name = "Bone", .mesh = triangle_mesh(b), .matrix = md});
       },
       [&](const Built& r) {
         ASSERT_TRUE(r.rig) << r.rig.error();
         const RigJoint& j = r.rig->joints[0];
         EXPECT_EQ(j.name, "Bone");
         for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(j.translation[k], (std::array{1.f, 2.f, 3.f})[k], 1e-5f);
         for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(j.scale[k], (std::array{2.f, 3.f, 4.f})[k], 1e-5f);
         expect_quat(j.rotation, {0, s, 0, co}, "rotation");
         EXPECT_EQ(r.rig->hero_id, 42u);
         EXPECT_EQ(r.rig->reserved, 0.0f);
       }},
      {"rotations (0, 0, 0, 0) and (0, 0, 0, 2) become the identity; nodes outside any scene are joints",
       [](GltfBuilder& b) {
         // A zero quaternion has no direction to normalise and needs a fallback, while (0, 0, 0,
         // 2) divided by its length 2 gives (0, 0, 0, 1). Only the third node is put in a scene,
         // yet all three must come back as joints.
         b.add_node({.rotation = {{0, 0, 0, 0}}});
         b.add_node({.rotation = {{0, 0, 0, 2}}});
         b.add_scene({b.add_node({.mesh = triangle_mesh(b)})});
       },
       [](const Built& r) {
         ASSERT_TRUE(r.rig) << r.rig.error();
         ASSERT_EQ(r.rig->joints.size(), 3u);
         expect_quat(r.rig->joints[0].rotation, {0, 0, 0, 1}, "zero");
         expect_quat(r.rig->joints[1].rotation, {0, 0, 0, 1}, "length 2");
       }},
      {"a skin without inverse binds gets identities; 2 binds for 3 joints stay 2",
       [](GltfBuilder& b) {
         for (int i = 0; i < 3; ++i) b.add_node({});
         b.add_skin({0, 1, 2});
         // 32 floats are two 4x4 matrices, and elements 0 and 16 are the first entries of each.
         // That is why inverse_binds[1][0] is expected to be 5.
         std::vector<float> two(32, 0.0f);
         two[0] = two[16] = 5;
         b.add_skin({0, 1, 2}, two);
         // The cases need a mesh on some node even when only joints matter, because a GLB with no
         // drawable geometry is refused as a whole.
         b.add_node({.mesh = triangle_mesh(b), .skin = 0});
       },
       [](const Built& r) {
         ASSERT_TRUE(r.rig) << r.rig.error();
         ASSERT_EQ(r.rig->skins.size(), 2u);
         EXPECT_EQ(r.rig->skins[0].joints, (std::vector<uint32_t>{0, 1, 2}));
         EXPECT_EQ(r.rig->skins[0].inverse_binds, (std::vector<std::array<float, 16>>(3, kIdentityMat4)));
         EXPECT_EQ(r.rig->skins[1].joints.size(), 3u);
         ASSERT_EQ(r.rig->skins[1].inverse_binds.size(), 2u);
         EXPECT_EQ(r.rig->skins[1].inverse_binds[1][0], 5.0f);
       }},
      {"a child listed by nodes 2 and 5 takes parent 5; a parent may follow its child",
       [](GltfBuilder& b) {
         for (int i = 0; i < 6; ++i) b.add_node({.name = "n" + std::to_string(i)});
         // Node 0 is claimed twice, and the later claim, from node 5, replaces the one from node
         // 2. Nodes 0 and 1 also come before their parents, so the build may not assume that a
         // parent has a smaller index.
         b.add_child(2, 0);
         b.add_child(5, 0);
         b.add_child(3, 1);
         b.add_node({.mesh = triangle_mesh(b)});
       },
       [](const Built& r) {
         ASSERT_TRUE(r.rig) << r.rig.error();
         EXPECT_EQ(r.rig->joints[0].parent, 5u);
         EXPECT_EQ(r.rig->joints[1].parent, 3u);
         EXPECT_EQ(r.rig->joints[2].parent, std::nullopt);
       }},
      {"a cycle is refused",
       [](GltfBuilder& b) {
         b.add_node({.mesh = triangle_mesh(b)});
         b.add_node({});
         // Nodes 0 and 1 are each other's child, so a walk up the parents would never reach a
         // root. The check pins the start of the message and the words "own ancestor", not the
         // full wording.
         b.add_child(0, 1);
         b.add_child(1, 0);
       },
       [](const Built& r) {
         ASSERT_FALSE(r.rig);
         EXPECT_TRUE(r.rig.error().starts_with("Failed importing GLB " + r.path + ": ")) << r.rig.error();
         EXPECT_NE(r.rig.error().find("own ancestor"), std::string::npos) << r.rig.error();
       }},
  };
  run_cases(cases);
}

// The parent chain runs 1 to 0 to 2, so neither a forward nor a backward pass over the list meets
// each parent before its child.
TEST(RigSkeleton, WorldMatricesFollowParentsInAnyOrder) {
  std::vector<RigJoint> joints(3);
  joints[0] = {.name = "child", .parent = 2, .translation = {0, 1, 0}};
  joints[2] = {.name = "root", .translation = {5, 0, 0}, .scale = {2, 2, 2}};
  joints[1] = {.name = "grandchild", .parent = 0, .translation = {1, 0, 0}};
  const auto world = rig_node_world_matrices(joints);
  // The grandchild's origin becomes (1, 0, 0) in the child and (1, 1, 0) in the root; the root
  // doubles it to (2, 2, 0) and moves it by 5 to (7, 2, 0).
  const Vec3f p = transform_point(world[1], {0, 0, 0});
  EXPECT_NEAR(p[0], 7, 1e-5f);
  EXPECT_NEAR(p[1], 2, 1e-5f);
  EXPECT_EQ(world[2], mat4_from_trs({5, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}));
}

// Joints of the 10-joint skin used by the skinned cases.
void ten_joints(GltfBuilder& b) {
  // The joints take node numbers 0 to 9, so in the cases that call this first the mesh node is
  // number 10.
  for (int i = 0; i < 10; ++i) b.add_node({});
  b.add_skin({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

// Returns a reference into the given Built, valid only as long as that object lives. An unexpected
// mesh count is recorded without stopping, and at() throws on an empty list rather than reading
// past its end.
const SkinnedMesh& only_mesh(const Built& r) {
  EXPECT_TRUE(r.rig) << r.rig.error();
  EXPECT_EQ(r.rig->meshes.size(), 1u);
  return r.rig->meshes.at(0);
}

TEST(RigMeshes, PrimitivesAttributesAndWinding) {
  const Case cases[] = {
      {"a strip is skipped, the triangles of the same mesh kept",
       [](GltfBuilder& b) {
         const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0});
         // In glTF mode 5 is a triangle strip and mode 0 is points, while a primitive without a
         // mode is a triangle list. Only the third primitive should remain, and without indices it
         // gets 0, 1, 2.
         const int mesh = b.add_mesh("m", {{.attributes = {{"POSITION", pos}}, .mode = 5},
                                           {.attributes = {{"POSITION", pos}}, .mode = 0},
                                           {.attributes = {{"POSITION", pos}}}});
         b.add_node({.mesh = mesh});
       },
       [](const Built& r) { EXPECT_EQ(only_mesh(r).indices, (std::vector<uint32_t>{0, 1, 2})); }},
      {"missing weights are zeros; skinned joints clamped to the skin's last joint",
       [](GltfBuilder& b) {
         ten_joints(b);
         // The skin's last joint is 9, so the 12 in the first vertex becomes 9 and the 9 beside it
         // stays. No WEIGHTS_0 is given, so the weights stay at zero instead of being invented.
         const int j = b.add_values(kUnsignedByte, "VEC4", {12, 1, 0, 9, 0, 0, 0, 0, 3, 3, 3, 3});
         b.add_node({.mesh = triangle_mesh(b, {{"JOINTS_0", j}}), .skin = 0});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(m.skin, 0u);
         EXPECT_EQ(m.node, 10u);
         EXPECT_EQ(m.vertices[0].joints[0], 9);
         EXPECT_EQ(m.vertices[0].joints[3], 9);
         for (float w : m.vertices[0].weights) EXPECT_EQ(w, 0.0f);
       }},
      {"weights (2, 2, 0, 0) become (0.5, 0.5, 0, 0); zeros stay zero",
       [](GltfBuilder& b) {
         ten_joints(b);
         // Each vertex is divided by the sum of its weights: 2 / 4 gives 0.5, and 4 / 4 gives 1.
         // The middle vertex sums to zero and must be left alone, since dividing by that sum would
         // give no usable number.
         const int w = b.add_values(kFloat, "VEC4", {2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4});
         b.add_node({.mesh = triangle_mesh(b, {{"WEIGHTS_0", w}}), .skin = 0});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(std::vector<float>(m.vertices[0].weights, m.vertices[0].weights + 4),
                   (std::vector<float>{0.5f, 0.5f, 0, 0}));
         EXPECT_EQ(m.vertices[1].weights[0], 0.0f);
         EXPECT_EQ(m.vertices[2].weights[3], 1.0f);
       }},
      {"a short weights accessor is padded with zeros, a short normal one with (0, 1, 0)",
       [](GltfBuilder& b) {
         ten_joints(b);
         // Both accessors hold one element for three vertices, so vertex 0 reads the file's values
         // while vertices 1 and 2 get the defaults.
         const int w = b.add_values(kFloat, "VEC4", {1, 0, 0, 0});
         const int n = b.add_values(kFloat, "VEC3", {1, 0, 0});
         b.add_node({.mesh = triangle_mesh(b, {{"WEIGHTS_0", w}, {"NORMAL", n}}), .skin = 0});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(m.vertices[0].weights[0], 1.0f);
         EXPECT_EQ(m.vertices[2].weights[0], 0.0f);
         EXPECT_EQ(m.vertices[0].normal[0], 1.0f);
         EXPECT_EQ(m.vertices[2].normal[1], 1.0f);
       }},
      {"a skin without joints gives a rigid mesh with joints and weights 0",
       [](GltfBuilder& b) {
         // The node does refer to skin 0, but that skin has no joint to clamp to. The mesh is then
         // placed by its own node, and the joint numbers 5 from the file are discarded.
         b.add_skin({});
         const int j = b.add_values(kUnsignedByte, "VEC4", {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5});
         b.add_node({.name = "prop", .mesh = triangle_mesh(b, {{"JOINTS_0", j}}), .skin = 0});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(m.skin, std::nullopt);
         EXPECT_EQ(m.node, 0u);
         EXPECT_EQ(m.vertices[1].joints[0], 0);
         EXPECT_EQ(m.vertices[1].weights[0], 0.0f);
       }},
      {"a rigid mesh under a mirrored parent has each triangle's second and third index swapped",
       [](GltfBuilder& b) {
         // The mirror sits on the parent, so the node's own scale does not reveal it; the world
         // matrix does, with a determinant of -1. Swapping turns (0, 1, 2) into (0, 2, 1) and (2,
         // 1, 3) into (2, 3, 1), which keeps the faces turned outwards after mirroring.
         const int child = b.add_node({.mesh = triangle_mesh(b, {}, {0, 1, 2, 2, 1, 3}, std::nullopt, 4)});
         b.add_node({.children = {child}, .scale = {{-1, 1, 1}}});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1, 2, 3, 1}));
         EXPECT_EQ(m.vertices[1].position[0], 1.0f);  // vertices are not transformed
       }},
      {"no indices give 0..n-1; 3 colours for 5 vertices are padded with white",
       [](GltfBuilder& b) {
         // Twelve numbers make three colours, so vertices 3 and 4 take the white padding. With
         // five vertices and no indices one whole triangle fits; the two left over stay in the
         // vertex list but no index uses them.
         const int c = b.add_values(kFloat, "VEC4", {0.2, 0.3, 0.4, 1, 0, 0, 0, 0, 0, 0, 0, 1});
         b.add_node({.mesh = triangle_mesh(b, {{"COLOR_0", c}}, {}, std::nullopt, 5)});
       },
       [](const Built& r) {
         const SkinnedMesh& m = only_mesh(r);
         EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 1, 2}));  // whole triangles only
         ASSERT_EQ(m.vertices.size(), 5u);
         EXPECT_NEAR(m.vertices[0].color[0], 0.2f, 1e-6f);
         EXPECT_EQ(m.vertices[1].color[0], 1.0f);  // (0, 0, 0, 0) becomes white
         EXPECT_EQ(m.vertices[2].color[0], 0.0f);  // (0, 0, 0, 1) stays black
         EXPECT_EQ(m.vertices[4].color[2], 1.0f);
       }},
      {"two nodes on one mesh give two records; only excluded parts leave no geometry",
       [](GltfBuilder& b) {
         // One mesh number is used by both nodes. The records are made per node, because each node
         // places the geometry differently.
         const int mesh = triangle_mesh(b);
         b.add_node({.mesh = mesh});
         b.add_node({.mesh = mesh});
       },
       [](const Built& r) {
         ASSERT_TRUE(r.rig) << r.rig.error();
         ASSERT_EQ(r.rig->meshes.size(), 2u);
         EXPECT_EQ(r.rig->meshes[1].node, 1u);
       }},
      {"no renderable geometry",
       [](GltfBuilder& b) {
         // The only primitive is a strip, so nothing is left after skipping it, and the build must
         // report an error instead of returning a rig without meshes.
         b.add_node({.mesh = triangle_mesh(b, {}, {0, 1, 2}, 5)});
       },
       [](const Built& r) {
         ASSERT_FALSE(r.rig);
         EXPECT_EQ(r.rig.error(), "No renderable geometry in " + r.path);
       }},
  };
  run_cases(cases);
}

TEST(RigMeshes, TexturesAreSharedAndSmall) {
  GltfBuilder b;
  // The longer side is brought down to 256 and the ratio kept: 300 * 256 / 600 = 128.
  const int tex = b.add_texture(b.add_embedded_png(600, 300, {10, 200, 30, 255}));
  const int mat = b.add_material({.name = "skin", .base_color_texture = tex});
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0});
  const int mesh = b.add_mesh("body", {{.attributes = {{"POSITION", pos}}, .material = mat}});
  b.add_node({.mesh = mesh});
  b.add_node({.mesh = mesh});
  const Built r = build(b);
  ASSERT_TRUE(r.rig) << r.rig.error();
  ASSERT_TRUE(r.rig->meshes[0].texture);
  // The two records come from two nodes over one mesh, and so over one material, and must carry an
  // equal texture.
  EXPECT_EQ(r.rig->meshes[0].texture, r.rig->meshes[1].texture);
  EXPECT_EQ(r.rig->meshes[0].texture->width, 256u);
  EXPECT_EQ(r.rig->meshes[0].texture->height, 128u);
}

// Makes a rotation channel. The values are flat, with four floats (x, y, z, w) for every entry in
// times.
GltfBuilder::Channel rot(int node, std::vector<float> times, std::vector<float> values) {
  return {.node = node, .path = "rotation", .times = std::move(times), .values = std::move(values)};
}

// Puts one file through the whole clip path: names are cleaned, duplicates settled, redundant or
// malformed channels dropped, and slots filled. Clips that no slot picks are left out of the rig.
TEST(RigClips, NamesChannelsAndMotionSlots) {
  GltfBuilder b;
  const int root = b.add_node({.name = "root", .mesh = triangle_mesh(b), .translation = {{0, 1, 0}}});
  const int arm = b.add_node({.name = "arm", .rotation = {{0, 0, 0, 1}}});
  // A rotation of 0.6 radians about x, far enough from the arm's rest pose that these keys are not
  // dropped as redundant.
  const float s = std::sin(0.3f), c = std::cos(0.3f);
  b.add_animation("Characters/Hero/Weapon_Stand_Idle ",
                  {rot(arm, {0, 2}, {0, 0, 0, 1, s, 0, 0, c}),
                   // a single key equal to the rest translation adds nothing
                   {.node = root, .path = "translation", .times = {0}, .values = {0, 1, 0}}});
  // This name and the next are empty once the folder and the spaces are removed, so neither clip
  // can match a slot.
  b.add_animation("", {rot(arm, {0, 1}, {0, 0, 0, 1, s, 0, 0, c})});
  b.add_animation("anims/   ", {rot(arm, {0, 1}, {0, 0, 0, 1, s, 0, 0, c})});
  // Three with one name: the one with more channels wins, the first on a tie.
  b.add_animation("Hero/jump_forced", {rot(arm, {0, 1}, {0, 0, 0, 1, s, 0, 0, c})});
  // Two channels beat the single one above, and the next animation ties with two. The last key
  // times 2 to 9 apart tell the candidates apart: the kept clip must last 3 seconds, not 1 or 9.
  b.add_animation("JUMP_FORCED",
                  {rot(arm, {0, 3}, {0, 0, 0, 1, s, 0, 0, c}),
                   {.node = root, .path = "translation", .times = {0, 1}, .values = {0, 1, 0, 0, 1, 0}}});
  b.add_animation("jump_forced", {rot(arm, {0, 9}, {0, 0, 0, 1, s, 0, 0, c}),
                                  {.node = root, .path = "scale", .times = {0, 1}, .values = {1, 1, 1, 2, 2, 2}}});
  // A negated rest rotation as the single key is dropped; a cubic-spline sampler is dropped by
  // the count test but its last time counts toward the duration; weights channels are ignored.
  b.add_animation("aim_weapon_idle_up",
                  {rot(arm, {0}, {0, 0, 0, -1}),
                   {.node = arm, .path = "rotation", .interpolation = "CUBICSPLINE", .times = {0, 4},
                    .values = std::vector<float>(24, 0.5f)}});
  // Six floats are only two translations for three times, so the channel is dropped. The clip
  // still fills its slot and takes its duration from the last time, 1.
  b.add_animation("run_n", {{.node = root, .path = "translation", .times = {0, 0.5f, 1}, .values = {0, 0, 0, 1, 0, 0}}});
  b.add_animation("run_ne", {rot(arm, {0, 1}, {0, 0, 0, 1, s, 0, 0, c})});
  b.add_animation("aim", {});
  // This name is accepted for slot 0, but only as a fallback, so here it loses to
  // weapon_stand_idle and is not kept.
  b.add_animation("ui_hero_select", {rot(arm, {0, 0}, {0, 0, 0, 1, s, 0, 0, c})});
  const Built r = build(b);
  ASSERT_TRUE(r.rig) << r.rig.error();
  const AnimatedRig& rig = *r.rig;

  // Kept clips in order of first use by slots 0..34.
  std::vector<std::string> names;
  for (const RigClip& clip : rig.clips) names.push_back(clip.name);
  // The order follows the slots, not the file: run_n was added after jump_forced but is needed by
  // slot 1, before slot 9 asks for the jump.
  EXPECT_EQ(names, (std::vector<std::string>{"weapon_stand_idle", "run_n", "jump_forced", "aim_weapon_idle_up"}));
  EXPECT_EQ(rig.motion_slots[0], 0);
  EXPECT_EQ(rig.motion_slots[1], 1);  // run_n for slot 1; run_ne is no candidate
  EXPECT_EQ(rig.motion_slots[2], std::nullopt);
  EXPECT_EQ(rig.motion_slots[9], 2);
  EXPECT_EQ(rig.motion_slots[10], 2);  // both jump slots share one clip
  EXPECT_EQ(rig.motion_slots[25], 3);
  EXPECT_EQ(rig.motion_slots[24], std::nullopt);

  const RigClip& idle = rig.clips[0];
  EXPECT_FLOAT_EQ(idle.duration, 2.0f);
  EXPECT_FALSE(idle.is_aim);
  // Only the arm's channel is left, because the root's single key repeated its rest translation.
  ASSERT_EQ(idle.channels.size(), 1u);
  EXPECT_EQ(idle.channels[0].joint, static_cast<uint32_t>(arm));
  EXPECT_EQ(idle.channels[0].rotation.times, (std::vector<float>{0, 2}));
  expect_quat(idle.channels[0].rotation.values[1], {s, 0, 0, c}, "key");

  const RigClip& run = rig.clips[1];
  EXPECT_TRUE(run.channels.empty()) << "3 times and 2 values";
  EXPECT_FLOAT_EQ(run.duration, 1.0f);

  const RigClip& jump = rig.clips[2];
  ASSERT_EQ(jump.channels.size(), 2u);  // the first of the two-channel ones
  EXPECT_FLOAT_EQ(jump.duration, 3.0f);
  // The arm's channel was listed first in the file, but the root is the lower joint number and
  // must come out first.
  EXPECT_EQ(jump.channels[0].joint, static_cast<uint32_t>(root));  // ascending by joint
  EXPECT_EQ(jump.channels[0].translation.values.size(), 2u);       // two equal keys are a track

  // The cubic sampler has 24 floats, or six quaternions, for two times, because such a sampler
  // stores two tangents with every value. Both channels are gone, yet the clip is kept and lasts 4
  // seconds.
  const RigClip& aim = rig.clips[3];
  EXPECT_TRUE(aim.is_aim);
  EXPECT_TRUE(aim.channels.empty());
  EXPECT_FLOAT_EQ(aim.duration, 4.0f);
}

TEST(RigClips, SlotPreferencesAndRemap) {
  // The less preferred names come first on purpose, so a search that took the first match in the
  // list would fail.
  const std::vector<std::string> names = {"idle", "ui_hero_select", "idle_01", "weapon_run_n", "run_n", "mantle_64"};
  const auto slots = find_motion_slots(names);
  EXPECT_EQ(slots[0], 2u);  // idle_01 before idle and ui_hero_select
  EXPECT_EQ(slots[1], 3u);  // weapon_run_n before run_n
  // One mantle clip serves several slots, so different slots may hold the same index.
  EXPECT_EQ(slots[31], 5u);
  EXPECT_EQ(slots[32], 5u);
  EXPECT_EQ(slots[34], 5u);
  EXPECT_EQ(find_motion_slots(std::vector<std::string>{"ui_hero_select"})[0], 0u);
  EXPECT_EQ(find_motion_slots({}), (std::array<std::optional<size_t>, MOTION_SLOT_COUNT>{}));

  std::vector<RigClip> full(3), kept;
  for (size_t i = 0; i < full.size(); ++i) full[i].name = "c" + std::to_string(i);
  std::unordered_map<size_t, uint16_t> map;
  // The result is a position in kept, not in full. The first request for 2 copies c2 to position
  // 0, the request for 0 copies c0 to position 1, and the second request for 2 finds its entry in
  // map and adds nothing. An empty slot passes through unchanged, and c1 is never copied because
  // nobody asks for it.
  EXPECT_EQ(remap_motion_slot(2, full, kept, map), 0);
  EXPECT_EQ(remap_motion_slot(std::nullopt, full, kept, map), std::nullopt);
  EXPECT_EQ(remap_motion_slot(0, full, kept, map), 1);
  EXPECT_EQ(remap_motion_slot(2, full, kept, map), 0);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "c2");

  EXPECT_EQ(clip_name_of("Characters/Hero/Weapon_Stand_Idle "), "weapon_stand_idle");
  // Nothing follows the last slash, so the name is empty, not "anims".
  EXPECT_EQ(clip_name_of("anims/"), "");
}

// Missing animations are no error: every motion slot stays empty while the joint slots are still
// filled. "Pelvis" is found for slot 1 although the lookup names are in lower case.
TEST(RigClips, ExportWithoutAnimationsHasNoClips) {
  GltfBuilder b;
  b.add_node({.name = "Pelvis", .mesh = triangle_mesh(b)});
  const Built r = build(b);
  ASSERT_TRUE(r.rig) << r.rig.error();
  EXPECT_TRUE(r.rig->clips.empty());
  EXPECT_EQ(r.rig->motion_slots, (std::array<std::optional<uint16_t>, MOTION_SLOT_COUNT>{}));
  EXPECT_EQ(r.rig->joint_slots[1], 0u);
}

TEST(JointLookup, FindJointByNames) {
  using Names = std::vector<std::string>;
  // slot picks the candidate list in JOINT_SLOT_NAMES, and want is the index of the expected
  // joint, or nothing when no joint may match.
  struct Row {
    const char* what;
    Names joints;
    size_t slot;
    std::optional<uint32_t> want;
  };
  // Exact names win first, in candidate order, so spine_0 beats spine wherever it stands.
  // Otherwise a name ending in _ plus a candidate counts, ranked by the prefix baba_, then rider_,
  // then by shorter length. In that second step the candidates have no order among themselves:
  // a_spine beats long_name_spine_0 by length alone.
  const Row rows[] = {
      {"lower-cased Pelvis", {"pelvis"}, 1, 0},
      {"spine_0 over spine in either order", {"spine", "spine_0"}, 2, 1},
      {"spine alone", {"x", "spine"}, 2, 1},
      {"baba_ prefix first", {"a", "b", "c", "hero_pelvis", "d", "e", "f", "baba_pelvis"}, 1, 7},
      {"rider_ over other prefixes", {"hero_pelvis", "rider_pelvis"}, 1, 1},
      {"shorter name", {"hero_pelvis", "ab_pelvis"}, 1, 1},
      {"all candidates compared together", {"long_name_spine_0", "a_spine"}, 2, 1},
      {"exactly _ plus the candidate", {"_head"}, 7, 0},
      {"helpers never", {"pelvis_ik", "spine_0_twist", "head_end", "neck_helper", "neckhelper"}, 1, std::nullopt},
      {"helper spine", {"spine_0_twist"}, 2, std::nullopt},
      {"helper head", {"head_end"}, 7, std::nullopt},
      {"helper neck", {"neck_helper", "neckhelper"}, 6, std::nullopt},
      {"no names", {"", ""}, 0, std::nullopt},
  };
  for (const Row& row : rows)
    EXPECT_EQ(find_joint_by_names(row.joints, JOINT_SLOT_NAMES[row.slot]), row.want) << row.what;
  // The marker may stand in the middle of a name or make up all of it, but its leading underscore
  // is required, so a plain "ik" is an ordinary joint.
  EXPECT_TRUE(is_helper_joint("foot_hlp_x"));
  EXPECT_TRUE(is_helper_joint("_ik"));
  EXPECT_FALSE(is_helper_joint("ik"));
}

TEST(JointLookup, SlotsAndRiders) {
  // No plain spine_0: rider_spine_0 fills slot 2 and is not added as a rider; only the first
  // rider_head counts.
  const std::vector<std::string> names = {"rider_spine_0", "rider_head", "rider_neck_0_twist", "rider_head",
                                          "rider_spine_1", "head", "spine_1"};
  const auto slots = find_joint_slots(names);
  EXPECT_EQ(slots[2], 0u);
  // The plain spine_1 and head win their slots over the rider_ versions, which leaves
  // rider_spine_1 and the first rider_head free to be added as riders.
  EXPECT_EQ(slots[3], 6u);
  EXPECT_EQ(slots[7], 5u);
  // The result follows the body, spine before head, and not the joint numbers, hence 4 before 1.
  // Joint 0 already fills a slot, joint 2 is a twist helper and joint 3 repeats a name.
  EXPECT_EQ(find_rider_joints(names, slots), (std::vector<uint32_t>{4, 1}));
  // Four unnamed joints must match nothing, so neither the slots nor the rider list may treat an
  // empty name as a hit.
  const auto none = find_joint_slots(std::vector<std::string>(4));
  EXPECT_EQ(none, (std::array<std::optional<uint32_t>, JOINT_SLOT_COUNT>{}));
  EXPECT_TRUE(find_rider_joints(std::vector<std::string>(4), none).empty());
}

}  // namespace vv::rig_build_test
