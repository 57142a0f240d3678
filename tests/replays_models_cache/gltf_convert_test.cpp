// The static model conversion over small GLBs from the glTF kit: idle pose, baking, defaults,
// filters and the malformed inputs it must survive.
#include "src/replays/models_cache/gltf_model_convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv::gltf_convert_test {

namespace fs = std::filesystem;
using testkit::GltfBuilder;
using testkit::kFloat;
using testkit::kUnsignedByte;
using testkit::kUnsignedShort;

// A vertex is 12 consecutive floats: position at 0 to 2, normal at 3 to 5, colour at 8 to 11.
// Vertex 2 therefore starts at float 24. These helpers check no bounds, so v must be below the
// mesh's vertex count.
Vec3f pos(const ModelMesh& m, size_t v) { return {m.vertices[v * 12], m.vertices[v * 12 + 1], m.vertices[v * 12 + 2]}; }
Vec3f normal(const ModelMesh& m, size_t v) {
  return {m.vertices[v * 12 + 3], m.vertices[v * 12 + 4], m.vertices[v * 12 + 5]};
}
Vec4f colour(const ModelMesh& m, size_t v) {
  return {m.vertices[v * 12 + 8], m.vertices[v * 12 + 9], m.vertices[v * 12 + 10], m.vertices[v * 12 + 11]};
}

// The tolerance is absolute and applies to each component by itself, because baked positions and
// normals pass through float trigonometry. The bracketed number in the message tells which axis
// was off.
void expect_near(const Vec3f& got, const Vec3f& want, const std::string& what) {
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5f) << what << " [" << k << "]";
}

// The triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) with the given extra attributes and indices.
int triangle(GltfBuilder& b, const std::string& name, std::map<std::string, int> extra = {}, int material = -1,
             std::vector<double> indices = {0, 1, 2}) {
  // The map is taken by value, so adding the positions leaves the caller's map alone. A POSITION
  // entry passed in would be replaced.
  extra["POSITION"] = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0});
  return b.add_mesh(name, {{.attributes = extra, .indices = b.add_values(kUnsignedShort, "SCALAR", indices),
                            .material = material}});
}

// A translation channel moving x from 0 to 10 over `duration` seconds.
GltfBuilder::Channel ramp(int node, float duration) {
  // Two keys of three floats each, so x at time t is 10 × t / duration. A 1 s ramp sampled at 0.15
  // s gives 1.5, and a 4 s ramp sampled at 0.25 s gives 10 × 0.25 / 4 = 0.625.
  return {.node = node, .path = "translation", .times = {0, duration}, .values = {0, 0, 0, 10, 0, 0}};
}
// Both keys hold the same x, so the sample time has no effect on the result. A case using this
// shows which animation was picked, not when it was sampled.
GltfBuilder::Channel hold_x(int node, float x) {
  return {.node = node, .path = "translation", .times = {0, 1}, .values = {x, 0, 0, x, 0, 0}};
}

// One table row: build fills a fresh builder, which the test writes to disk and converts, and
// check judges the result.
struct Case {
  const char* name;
  std::function<void(GltfBuilder&)> build;
  // The path is passed along because the error texts contain it and each case gets its own file
  // name.
  std::function<void(const Result<CachedModel>&, const std::string& path)> check;
};

// x of the first vertex of the only mesh: the pose's translation.
std::function<void(const Result<CachedModel>&, const std::string&)> first_x(float want) {
  // The wanted value is captured by copy because the returned function is called long after this
  // one has ended.
  return [want](const Result<CachedModel>& r, const std::string&) {
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->meshes.size(), 1u);
    EXPECT_NEAR(pos(r->meshes[0], 0)[0], want, 1e-5f);
  };
}

// Sine and cosine of half of 90 degrees, the parts of a quaternion in x, y, z, w order that turns
// by 90 degrees about one axis.
const float kS45 = std::sin(std::numbers::pi_v<float> / 4), kC45 = std::cos(std::numbers::pi_v<float> / 4);

const Case kCases[] = {
    {"rest pose without animations",
     [](GltfBuilder& b) { b.add_node({.mesh = triangle(b, "body"), .translation = {{2, 0, 0}}}); }, first_x(2)},
    {"IDLE chosen for the preference idle, sampled at 0.15 s of a 1 s clip",
     [](GltfBuilder& b) {
       // The walk clip comes first and holds x at 100, so falling back to the first animation
       // would be plainly visible against the expected 1.5.
       const int n = b.add_node({.mesh = triangle(b, "body")});
       b.add_animation("walk", {hold_x(n, 100)});
       b.add_animation("IDLE", {ramp(n, 1)});
     },
     first_x(1.5f)},
    {"idle_walk is no idle: the first animation is used",
     [](GltfBuilder& b) {
       // Here the ramp sits in the second clip and can only give values from 0 to 10. Matching
       // "idle" as a mere part of the name would pick it and give 1.5 instead of 100.
       const int n = b.add_node({.mesh = triangle(b, "body")});
       b.add_animation("walk", {hold_x(n, 100)});
       b.add_animation("idle_walk", {ramp(n, 1)});
     },
     first_x(100)},
    {"a 4 s clip is sampled at 0.25 s",
     [](GltfBuilder& b) { b.add_animation("idle", {ramp(b.add_node({.mesh = triangle(b, "body")}), 4)}); },
     first_x(0.625f)},
    {"a 0.001 s clip is sampled at 0",
     [](GltfBuilder& b) { b.add_animation("idle", {ramp(b.add_node({.mesh = triangle(b, "body")}), 0.001f)}); },
     first_x(0)},
    {"rotation keys with a negative dot product take the short arc",
     [](GltfBuilder& b) {
       const int n = b.add_node({.mesh = triangle(b, "body")});
       // 90 degrees about +y, stored negated.
       b.add_animation("idle", {{.node = n, .path = "rotation", .times = {0, 1}, .values = {0, 0, 0, 1, 0, -kS45, 0, -kC45}}});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       const float a = 0.15f * std::numbers::pi_v<float> / 2;  // 13.5 degrees
       // Vertex 1 starts at (1, 0, 0), and a positive turn about +y carries +x towards -z. The
       // sign of z thus tells the short arc from the long one.
       expect_near(pos(r->meshes[0], 1), {std::cos(a), 0, -std::sin(a)}, "rotated vertex");
     }},
    {"a node mirrored in x keeps its faces and normals outward",
     [](GltfBuilder& b) {
       // All three normals point to +z, the side from which the triangle runs counter-clockwise
       // before the mirroring.
       const int nrm = b.add_values(kFloat, "VEC3", {0, 0, 1, 0, 0, 1, 0, 0, 1});
       b.add_node({.mesh = triangle(b, "body", {{"NORMAL", nrm}}), .scale = {{-1, 1, 1}}});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       const ModelMesh& m = r->meshes[0];
       // A scale of -1 on one axis turns the triangle's orientation round, so the last two indices
       // must swap places to keep the front face in front.
       EXPECT_EQ(m.indices, (std::vector<uint32_t>{0, 2, 1}));
       expect_near(pos(m, 1), {-1, 0, 0}, "mirrored vertex");
       // Mirroring in x leaves a z normal alone. Negating normals along with the winding would
       // give (0, 0, -1) here.
       expect_near(normal(m, 0), {0, 0, 1}, "normal");
       // The emitted winding faces the normal's side.
       const Vec3f a = pos(m, m.indices[0]), b = pos(m, m.indices[1]), c = pos(m, m.indices[2]);
       // The corners come out as (0, 0, 0), (0, 1, 0) and (-1, 0, 0), so e1 is (0, 1, 0) and e2 is
       // (-1, 0, 0). The z of their cross product is 0 × 0 - 1 × (-1) = 1, which agrees with the
       // +z normal.
       const Vec3f e1{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2{c[0] - a[0], c[1] - a[1], c[2] - a[2]};
       EXPECT_GT(e1[0] * e2[1] - e1[1] * e2[0], 0.0f);
     }},
    {"a mirroring node matrix is decomposed into a mirrored pose",
     [](GltfBuilder& b) {
       // The matrix is stored column by column, so the 3 in the last group of four is the x
       // translation. Vertex 1 goes to -1 + 3 = 2. The negative determinant must survive the split
       // into translation, rotation and scale, or the winding would stay 0, 1, 2.
       b.add_node({.mesh = triangle(b, "body"), .matrix = {{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}}});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       expect_near(pos(r->meshes[0], 1), {2, 0, 0}, "mirrored vertex");
       EXPECT_EQ(r->meshes[0].indices, (std::vector<uint32_t>{0, 2, 1}));
     }},
    {"skinning: zero weights take the node matrix, a joint past the list the last joint",
     [](GltfBuilder& b) {
       const int j0 = b.add_node({.name = "root"});
       const int j1 = b.add_node({.name = "arm", .translation = {{5, 0, 0}}});
       // Four joint numbers per vertex. Vertex 1 names joint 7 although the skin has only joints 0
       // and 1, so it must fall back to joint 1.
       const int joints = b.add_values(kUnsignedByte, "VEC4", {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0});
       // Vertex 0 has no weight at all, which leaves no joint to follow. The other two put their
       // full weight on their first joint.
       const int weights = b.add_values(kFloat, "VEC4", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
       // Both inverse bind matrices are the identity, so a skinned vertex is moved by its joint's
       // own transform and nothing else.
       const int skin = b.add_skin({j0, j1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                             1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
       // The large z offset acts as a marker: it may show up only on the vertex without weights,
       // since skinned vertices do not take the mesh node's matrix.
       b.add_node({.mesh = triangle(b, "body", {{"JOINTS_0", joints}, {"WEIGHTS_0", weights}}), .skin = skin,
                   .translation = {{0, 0, 100}}});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       const ModelMesh& m = r->meshes[0];
       expect_near(pos(m, 0), {0, 0, 100}, "zero weights");
       // Joint 1 is moved by 5 in x, so vertex 1 goes from 1 to 6, and its z stays 0 because the
       // node's 100 is left out.
       expect_near(pos(m, 1), {6, 0, 0}, "joint 7 of 2");
       expect_near(pos(m, 2), {0, 1, 0}, "joint 0");
     }},
    {"no NORMAL: (0, 1, 0) through the node's matrix",
     [](GltfBuilder& b) { b.add_node({.mesh = triangle(b, "body"), .rotation = {{0, 0, kS45, kC45}}}); },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       // The node turns by 90 degrees about +z, which takes the default normal from +y to -x. A
       // default filled in after the transform would still read (0, 1, 0).
       expect_near(normal(r->meshes[0], 2), {-1, 0, 0}, "normal");
     }},
    {"colour (0, 0, 0, 0) becomes white, (0, 0, 0, 0.5) stays",
     [](GltfBuilder& b) {
       const int c = b.add_values(kFloat, "VEC4", {0, 0, 0, 0, 0, 0, 0, 0.5, 0.2, 0.3, 0.4, 1});
       const int mat = b.add_material({.name = "glass", .alpha_mode = "BLEND"});
       b.add_node({.mesh = triangle(b, "body", {{"COLOR_0", c}}, mat)});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       const ModelMesh& m = r->meshes[0];
       EXPECT_EQ(colour(m, 0), (Vec4f{1, 1, 1, 1}));
       // Black with some alpha is a real colour. Only a colour whose four parts are all zero is
       // replaced.
       EXPECT_EQ(colour(m, 1), (Vec4f{0, 0, 0, 0.5f}));
       EXPECT_EQ(m.alpha_mode, kAlphaBlend);
     }},
    {"a model 1.8 units tall is only moved onto y = 0",
     [](GltfBuilder& b) {
       // The height runs from -0.3 to 1.5, which is 1.8. The expected positions differ from these
       // by +0.3 in y alone, so no rescaling took place.
       const int p = b.add_values(kFloat, "VEC3", {0, -0.3, 0, 1, -0.3, 0, 0, 1.5, 0});
       b.add_node({.mesh = b.add_mesh("body", {{.attributes = {{"POSITION", p}}}})});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       expect_near(pos(r->meshes[0], 1), {1, 0, 0}, "bottom");
       expect_near(pos(r->meshes[0], 2), {0, 1.8f, 0}, "top");
     }},
    {"two nodes of one textured mesh: two meshes sharing one texture",
     [](GltfBuilder& b) {
       const int tex = b.add_texture(b.add_embedded_png(4, 4, {200, 20, 20, 255}));
       const int mesh = triangle(b, "body", {}, b.add_material({.name = "skin", .base_color_texture = tex}));
       b.add_node({.mesh = mesh});
       b.add_node({.mesh = mesh, .translation = {{0, 0, 3}}});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       ASSERT_EQ(r->meshes.size(), 2u);
       ASSERT_TRUE(r->meshes[0].texture);
       // This compares pointers, not pixels: both meshes must hold the very same image.
       EXPECT_EQ(r->meshes[0].texture, r->meshes[1].texture);
       EXPECT_EQ(r->meshes[0].texture->width, 4u);
       // The nodes share a mesh but not a pose, so the second one's translation has to be baked
       // into its own copy of the vertices.
       EXPECT_NEAR(pos(r->meshes[1], 0)[2], 3.0f, 1e-6f);
     }},
    {"lines and primitives without POSITION give nothing; filtered parts neither",
     [](GltfBuilder& b) {
       const int p = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0});
       // Mode 1 is a line list in glTF, which has no faces to draw.
       b.add_node({.mesh = b.add_mesh("wire", {{.attributes = {{"POSITION", p}}, .mode = 1}})});
       b.add_node({.mesh = b.add_mesh("empty", {{.attributes = {{"NORMAL", p}}}})});
       // This triangle is complete, so only its name can be the reason it is left out. If it were
       // kept, the conversion would succeed and the case would fail.
       b.add_node({.mesh = triangle(b, "Grenade_Projectile")});
     },
     [](const Result<CachedModel>& r, const std::string& path) {
       ASSERT_FALSE(r);
       EXPECT_EQ(r.error(), "No renderable geometry in " + path);
     }},
    {"a node cycle is refused at import",
     [](GltfBuilder& b) {
       const int a = b.add_node({.mesh = triangle(b, "body")});
       const int c = b.add_node({.name = "other"});
       // Each of the two nodes becomes the other's child, so a walk down the tree without a check
       // would never end.
       b.add_child(a, c);
       b.add_child(c, a);
     },
     [](const Result<CachedModel>& r, const std::string& path) {
       ASSERT_FALSE(r);
       EXPECT_TRUE(r.error().starts_with("Failed importing GLB " + path + ": ")) << r.error();
       EXPECT_NE(r.error().find("own ancestor"), std::string::npos) << r.error();
     }},
    {"a short NORMAL accessor is padded with (0, 1, 0)",
     [](GltfBuilder& b) {
       // One normal for three vertices: vertex 0 reads it, and vertices 1 and 2 are past its end.
       const int nrm = b.add_values(kFloat, "VEC3", {0, 0, 1});
       b.add_node({.mesh = triangle(b, "body", {{"NORMAL", nrm}})});
     },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       expect_near(normal(r->meshes[0], 0), {0, 0, 1}, "read");
       expect_near(normal(r->meshes[0], 2), {0, 1, 0}, "padded");
     }},
    {"a triangle with an index past the vertices is dropped",
     [](GltfBuilder& b) { b.add_node({.mesh = triangle(b, "body", {}, -1, {0, 1, 2, 0, 1, 9})}); },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       // The second triangle (0, 1, 9) goes as a whole because 9 is not below the vertex count of
       // 3. The first one stays untouched.
       EXPECT_EQ(r->meshes[0].indices, (std::vector<uint32_t>{0, 1, 2}));
     }},
    {"a node with a zero scale gets zero normals",
     [](GltfBuilder& b) { b.add_node({.mesh = triangle(b, "body"), .scale = {{1, 1, 0}}}); },
     [](const Result<CachedModel>& r, const std::string&) {
       ASSERT_TRUE(r) << r.error();
       // A zero scale makes the matrix singular, so no inverse exists to carry normals through.
       // The answer has to be a plain zero vector, as a NaN would fail this comparison.
       expect_near(normal(r->meshes[0], 0), {0, 0, 0}, "normal");
     }},
};

TEST(GltfConvert, Cases) {
  testkit::TempDir dir;
  size_t i = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    GltfBuilder b;
    c.build(b);
    const fs::path path = dir / ("case" + std::to_string(i++) + ".glb");
    b.write_glb(path);
    // A fatal assertion inside check returns from that function alone, so the remaining cases
    // still run.
    c.check(convert_gltf_model(path), path.string());
  }
}

TEST(GltfConvert, BoxFixtureInInches) {
  testkit::TempDir dir;
  testkit::write_box_fixture(dir / "box.glb");
  auto r = convert_gltf_model(dir / "box.glb");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->meshes.size(), 1u);
  const ModelMesh& m = r->meshes[0];
  // Four corners for each of six faces, since corners shared between faces would need different
  // normals.
  EXPECT_EQ(m.vertex_count(), 24u);
  float lo = INFINITY, hi = -INFINITY;
  for (size_t v = 0; v < m.vertex_count(); ++v) {
    lo = std::min(lo, pos(m, v)[1]);
    hi = std::max(hi, pos(m, v)[1]);
  }
  EXPECT_EQ(lo, 0.0f);
  // The fixture is 180 inches tall, and 180 × 0.0254 = 4.572 metres. The same factor turns x = 15
  // into 0.381 below.
  EXPECT_NEAR(hi, 4.572f, 1e-5f);
  EXPECT_NEAR(pos(m, 0)[0], 15 * 0.0254f, 1e-6f);
  ASSERT_TRUE(m.texture);
  EXPECT_EQ(m.texture->width, 4u);
}

TEST(GltfConvert, FilesThatAreNoModel) {
  testkit::TempDir dir;
  // The text starts with the four magic bytes of a real GLB, so a look at those alone would not
  // refuse it.
  testkit::write_file(dir / "junk.glb", "glTF but not really");
  auto junk = convert_gltf_model(dir / "junk.glb");
  ASSERT_FALSE(junk);
  EXPECT_TRUE(junk.error().starts_with("Failed importing GLB " + (dir / "junk.glb").string() + ": ")) << junk.error();
  auto missing = convert_gltf_model(dir / "missing.glb");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed importing GLB ")) << missing.error();
}

TEST(GltfConvert, PoseTrackSampling) {
  // Three keys at 0, 1 and 3 s with three floats each: (0, 0, 0), (2, 0, 0) and (6, 4, 0). The
  // gaps differ in length, so a blend factor not divided by the gap would show.
  PoseTrack t{.node = 0, .property = PoseProperty::Translation, .times = {0, 1, 3}, .values = {0, 0, 0, 2, 0, 0, 6, 4, 0}};
  // Times outside the track hold the nearest end key instead of extending the line: x = 0 at -1 s
  // and x = 6 at 9 s.
  EXPECT_EQ(sample_pose_track(t, -1)[0], 0.0f);
  EXPECT_FLOAT_EQ(sample_pose_track(t, 0.5f)[0], 1.0f);
  // 2 s lies halfway between the keys at 1 and 3 s, so x is halfway from 2 to 6 and y halfway from
  // 0 to 4.
  EXPECT_FLOAT_EQ(sample_pose_track(t, 2.0f)[0], 4.0f);
  EXPECT_FLOAT_EQ(sample_pose_track(t, 2.0f)[1], 2.0f);
  EXPECT_EQ(sample_pose_track(t, 9)[0], 6.0f);
  // A value list shorter than the times: only whole keys count.
  t.values.resize(6);
  // Six floats fill two keys of three, so the time at 3 s has no value any more. Sampling at 9 s
  // must then stop at the second key, where x is 2, and not read past the list.
  EXPECT_EQ(t.key_count(), 2u);
  EXPECT_EQ(sample_pose_track(t, 9)[0], 2.0f);
  // Nearly equal rotations blend linearly, and stay unit.
  const Vec4f q = slerp_shortest({0, 0, 0, 1}, {0, 1e-4f, 0, 1}, 0.5f);
  // A straight blend of two unit quaternions comes out slightly short, so the result has to be
  // brought back to length 1.
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
  EXPECT_EQ(normalize_rotation({0, 0, 0, 1e-5f}), (Vec4f{0, 0, 0, 1}));
}

}  // namespace vv::gltf_convert_test
