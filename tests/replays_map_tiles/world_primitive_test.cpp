// World primitives: transforms, skinning, bounds, dropped primitives and accessor caching.
#include "src/replays/map_tiles/world_primitive.h"

#include <gtest/gtest.h>

#include "src/gltf/gltf_accessors.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace world_primitive_test {

using vv::Mat4;
using vv::Vec3f;
using vv::testkit::GltfBuilder;
using vv::testkit::kFloat;
using vv::testkit::kUnsignedByte;
using vv::testkit::kUnsignedInt;
namespace gltf = vv::gltf;
using namespace vv::map_tiles;

// Builds small glTF files, reads their mesh primitives through a WorldPrimitiveReader and checks
// the positions, normals, bounds, indices and materials that come out. The open function fills a
// World in a fixed order, first the document, then its buffers and its material table, as the
// later steps need the document. A reader is then made on that World and asked for one primitive
// with one transform at a time. The World's buffer files count accessor reads, which lets a test
// show that a second instance of a mesh reads nothing again.
Mat4 translate(float x, float y, float z) { return vv::mat4_from_trs({x, y, z}, {0, 0, 0, 1}, {1, 1, 1}); }

// A primitive that was read points into the materials held here, so the World has to stay alive
// and its table unchanged while that primitive is in use.
struct World {
  vv::testkit::TempDir dir;
  gltf::GltfDocument doc;
  gltf::GltfBufferFiles files;
  WorldMaterialTable materials;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. The builder has to be
// complete by now, as it is written to disk here and later additions would not be seen.
void open(World& w, const GltfBuilder& b) {
  b.write_gltf(w.dir / "world.gltf");
  auto doc = gltf::load_gltf_document(w.dir / "world.gltf");
  ASSERT_TRUE(doc) << doc.error();
  w.doc = std::move(*doc);
  auto files = gltf::load_gltf_buffer_file(w.doc, w.dir.path());
  ASSERT_TRUE(files) << files.error();
  w.files = std::move(*files);
  w.materials = build_world_material_table(w.doc, w.dir / "world.gltf");
}

// Four vertices on two joints: v0 half on each (u8 weights 128, 128), v1 on joint 70000 (read
// as 65535, outside the palette), v2 with weights all zero (its first joint, 0, alone), v3 on
// joint 0 with a weight of 1. The
// index list also names vertex 10, which does not exist.
GltfBuilder skinned_quad() {
  GltfBuilder b;
  // v0 lies at the origin and v1, v2 and v3 one unit along x, y and z, so a moved position shows
  // directly which matrix was used.
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
  // The normals have length 2, so the tests can see that they are brought to length 1.
  const int nrm = b.add_values(kFloat, "VEC3", {0, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0});
  const int joints = b.add_values(kUnsignedInt, "VEC4", {0, 1, 0, 0, 70000, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0});
  // Stored as bytes, 128 and 128 add up to 256/255, slightly more than 1, so v0 comes out right
  // only if the weights are divided by their sum.
  const int weights = b.add_values(kUnsignedByte, "VEC4", {128, 128, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0});
  const int colours = b.add_values(kUnsignedByte, "VEC4", {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 1, 1, 1, 1});
  const int idx = b.add_values(kUnsignedByte, "SCALAR", {0, 1, 2, 2, 1, 3, 3, 1, 10});
  const int mat = b.add_material({.name = "skin_mat"});
  // No primitive uses this material. It is there so that the vertex colour marks have an entry
  // that must stay 0.
  b.add_material({.name = "other"});
  b.add_mesh("quad", {{.attributes = {{"POSITION", pos}, {"NORMAL", nrm}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights},
                                      {"COLOR_0", colours}},
                       .indices = idx,
                       .material = mat}});
  b.add_node({.name = "body", .mesh = 0});
  return b;
}

void expect_vec(const Vec3f& got, const Vec3f& want, const std::string& what) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1e-5) << what << " axis " << k;
}

TEST(WorldPrimitive, SkinnedQuadUsesWeightsJointsAndTheRootFallback) {
  World w;
  open(w, skinned_quad());
  // Worked through for v0 at the origin: half of (0, 10, 0) plus half of (5, 0, 0) gives (2.5, 5,
  // 0). The root's shift of 100 is not added, so the joint matrices stand for the whole movement
  // of a skinned vertex.
  const std::vector<JointTransform> palette{{translate(0, 10, 0), vv::kIdentityMat3}, {translate(5, 0, 0), vv::kIdentityMat3}};
  const PrimitiveTransform skinned{translate(100, 0, 0), vv::kIdentityMat3, false, 1.0f, palette};
  WorldPrimitiveReader reader(w.doc, w.files);
  auto p = reader.read(w.doc.model.meshes[0].primitives[0], w.materials, skinned, "body", "quad");
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(*p);
  ASSERT_EQ((*p)->vertex_count, 4u);
  expect_vec((*p)->positions[0], {2.5f, 5, 0}, "weights 128, 128 normalised by their sum");
  // v1 starts at (1, 0, 0), and the root matrix moves it by 100 to x = 101.
  expect_vec((*p)->positions[1], {101, 0, 0}, "joint 70000 reads as 65535, outside: the root matrix");
  // v2 names the joints 0, 1, 1, 1, but with no weight at all only the first counts: (0, 1, 0)
  // moves by 10 to (0, 11, 0).
  expect_vec((*p)->positions[2], {0, 11, 0}, "weights all zero: joint 0 alone");
  expect_vec((*p)->positions[3], {0, 10, 1}, "joint 0");
  for (int i = 0; i < 4; ++i) expect_vec((*p)->normals[i], {0, 1, 0}, "normal " + std::to_string(i));
  EXPECT_EQ((*p)->indices.size(), 9u);
  EXPECT_EQ((*p)->indices[8], 10u);  // kept, though no vertex 10 is moved or bounded
  // The box is taken after skinning: its largest x comes from v1, its largest y from v2 and its
  // largest z from v3.
  expect_vec((*p)->bounds_min, {0, 0, 0}, "bounds min");
  expect_vec((*p)->bounds_max, {101, 11, 1}, "bounds max");
  ASSERT_TRUE((*p)->colors);
  EXPECT_EQ((*p)->colors->size(), 4u);
  EXPECT_EQ((*p)->material, &w.materials.materials[0]);
  EXPECT_EQ(w.materials.has_vertex_colors, (std::vector<uint8_t>{1, 0}));
  EXPECT_FALSE((*p)->texcoords);

  // One joint is no skin: every vertex takes the root matrix.
  const PrimitiveTransform one_joint{translate(100, 0, 0), vv::kIdentityMat3, false, 1.0f,
                                     std::span<const JointTransform>(palette).first(1)};
  auto q = reader.read(w.doc.model.meshes[0].primitives[0], w.materials, one_joint, "body", "quad");
  ASSERT_TRUE(q && *q);
  expect_vec((*q)->positions[0], {100, 0, 0}, "single joint v0");
  // With joint 0's matrix v3 would land at (0, 10, 1), so this result can only come from the root.
  expect_vec((*q)->positions[3], {100, 0, 1}, "single joint v3");
}

TEST(WorldPrimitive, JointAndWeightReaders) {
  World w;
  GltfBuilder b = skinned_quad();
  const int vec3_joints = b.add_values(kUnsignedByte, "VEC3", {1, 2, 3});
  const int u16_weights = b.add_values(vv::testkit::kUnsignedShort, "VEC4", {65535, 0, 0, 32768});
  const int float_joints = b.add_values(kFloat, "VEC4", {1, 2, 3, 4});
  open(w, b);
  // Accessors are numbered in the order they were added, so 2 is the joint list of skinned_quad.
  // Its 70000 is held at the largest 16-bit value; wrapping would give 4464.
  auto joints = read_joints_accessor(w.doc, w.files, 2);
  ASSERT_TRUE(joints);
  EXPECT_EQ((*joints)[1], (std::array<uint16_t, 4>{65535, 0, 0, 0}));
  // Joints in a shape or type that cannot be used are no error: they read as joint 0.
  EXPECT_EQ(read_joints_accessor(w.doc, w.files, vec3_joints).value()[0], (std::array<uint16_t, 4>{0, 0, 0, 0}));
  EXPECT_EQ(read_joints_accessor(w.doc, w.files, float_joints).value()[0], (std::array<uint16_t, 4>{0, 0, 0, 0}));
  auto weights = read_weights_accessor(w.doc, w.files, u16_weights);
  ASSERT_TRUE(weights);
  EXPECT_FLOAT_EQ((*weights)[0][0], 1.0f);
  // Integer weights are divided by the largest value of their type, so 32768 becomes about
  // 0.50001.
  EXPECT_FLOAT_EQ((*weights)[0][3], 32768.0f / 65535.0f);
  // The fallback weight is 1 on the first joint. Together with the joint fallback of 0, such a
  // vertex follows joint 0 fully.
  EXPECT_EQ(read_weights_accessor(w.doc, w.files, vec3_joints).value()[0], (vv::Vec4f{1, 0, 0, 0}));
  // Float weights pass through as they are, even above 1. Dividing by their sum is left to the
  // skinning step.
  EXPECT_EQ(read_weights_accessor(w.doc, w.files, float_joints).value()[0], (vv::Vec4f{1, 2, 3, 4}));
}

TEST(WorldPrimitive, InstancesReadAccessorsOnceAndTransformAlone) {
  World w;
  GltfBuilder b;
  // The index list stops at vertex 2, so the vertices at (2, 2, 2) and (3, 3, 3) are moved but
  // must not widen the bounds.
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 2, 2, 3, 3, 3});
  const int nrm = b.add_values(kFloat, "VEC3", {0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0});
  const int uv = b.add_values(kFloat, "VEC2", {0, 0, 1, 0, 0, 1, 1, 1, 0.5, 0.5});
  const int idx = b.add_values(kUnsignedByte, "SCALAR", {0, 1, 2});
  const int mesh = b.add_mesh("tri", {{.attributes = {{"POSITION", pos}, {"NORMAL", nrm}, {"TEXCOORD_0", uv}}, .indices = idx}});
  b.add_node({.name = "a", .mesh = mesh});
  b.add_node({.name = "b", .mesh = mesh});
  open(w, b);
  WorldPrimitiveReader reader(w.doc, w.files);
  const auto& prim = w.doc.model.meshes[0].primitives[0];

  auto first = reader.read(prim, w.materials, PrimitiveTransform{}, "a", "tri");
  ASSERT_TRUE(first && *first) << (first ? "" : first.error());
  const uint64_t reads = w.files.accessor_reads;
  // One read each for positions, normals, texture coordinates and indices.
  EXPECT_EQ(reads, 4u);
  expect_vec((*first)->positions[1], {1, 0, 0}, "identity copies positions");
  expect_vec((*first)->normals[1], {0, 1, 0}, "identity normalises normals");
  expect_vec((*first)->bounds_max, {1, 0, 1}, "only the referenced vertices are bounded");
  EXPECT_EQ((*first)->material, &DEFAULT_WORLD_MATERIAL);
  EXPECT_EQ((*first)->material_index, -1);

  // The palette is empty, so the vertices are moved by the root matrix alone.
  const PrimitiveTransform moved{translate(0, 50, 0), vv::kIdentityMat3, false, 1.0f, {}};
  auto second = reader.read(prim, w.materials, moved, "b", "tri");
  ASSERT_TRUE(second && *second);
  // The count must not move: the second instance works from the values already read. Its expected
  // y of 50 also shows that it starts from the untouched positions and not from another instance's
  // result.
  EXPECT_EQ(w.files.accessor_reads, reads);
  expect_vec((*second)->positions[1], {1, 50, 0}, "second instance");
  expect_vec((*second)->bounds_min, {0, 50, 0}, "second instance bounds");
  EXPECT_EQ((*second)->node_name, "b");
  ASSERT_TRUE((*second)->texcoords);
  // Texture coordinates are kept for all five vertices, including the two that no index names, so
  // they still line up with the positions.
  EXPECT_EQ((*second)->texcoords->size(), 5u);
}

TEST(WorldPrimitive, ShortIndexListsDropAndReadErrorsEnd) {
  World w;
  GltfBuilder b;
  const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Two indices cannot form a triangle, which is why this primitive is dropped.
  const int two = b.add_values(kUnsignedByte, "SCALAR", {0, 1});
  const int bad_index = b.add_values(kFloat, "SCALAR", {0, 1, 2});
  b.add_mesh("m", {{.attributes = {{"POSITION", pos}}, .indices = two},
                   {.attributes = {{"POSITION", pos}}, .indices = bad_index},
                   {.attributes = {{"POSITION", pos}}}});
  b.add_accessor(-1, kFloat, "VEC3", 3);
  open(w, b);
  WorldPrimitiveReader reader(w.doc, w.files);
  const auto& prims = w.doc.model.meshes[0].primitives;
  auto dropped = reader.read(prims[0], w.materials, {}, "n", "m");
  ASSERT_TRUE(dropped);
  // A dropped primitive is a success with an empty optional, so a caller has to check both levels
  // before using it.
  EXPECT_FALSE(*dropped);
  EXPECT_EQ(reader.read(prims[1], w.materials, {}, "n", "m").error(), "Unsupported index accessor data type");
  // Without an index accessor the vertices are taken in order. The same reader goes on working
  // after the error above.
  auto sequential = reader.read(prims[2], w.materials, {}, "n", "m");
  ASSERT_TRUE(sequential && *sequential);
  EXPECT_EQ(std::vector<uint32_t>((*sequential)->indices.begin(), (*sequential)->indices.end()),
            (std::vector<uint32_t>{0, 1, 2}));

  World broken;
  GltfBuilder c;
  c.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1});
  c.add_mesh("m", {{.attributes = {{"POSITION", 0}}}});
  // Three vertices of 12 bytes fill 36 bytes, while 1000 would need 12000. Opening the file still
  // succeeds, and the error appears only when the primitive is read.
  c.json()["accessors"][0]["count"] = 1000;
  open(broken, c);
  WorldPrimitiveReader r2(broken.doc, broken.files);
  EXPECT_EQ(r2.read(broken.doc.model.meshes[0].primitives[0], broken.materials, {}, "n", "m").error(),
            "Buffer read failed: failed to fill whole buffer");
}

}  // namespace world_primitive_test
