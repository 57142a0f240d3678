// Stage cropping on small worlds of the glTF kit: hidden surfaces, primitive and triangle
// selection, mirrored nodes, vertex colours, the floor search and material extensions.
#include "src/studio/stage/stage_crop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/gltf/gltf_accessors.h"
#include "src/gltf/gltf_buffers.h"
#include "src/gltf/gltf_document.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace stage_crop_test {

using namespace vv::studio;
namespace gltf = vv::gltf;
using vv::Vec3f;
using vv::Vec4f;
using vv::testkit::GltfBuilder;
using vv::testkit::kFloat;
using vv::testkit::TempDir;

// Kept as a double because the builder takes positions and texture coordinates as doubles.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A mesh of triangles (no indices) with optional colours and texture coordinates.
int add_triangles(GltfBuilder& b, std::string name, const std::vector<double>& positions, int material,
                  const std::vector<double>& colors = {}, std::optional<int> mode = std::nullopt,
                  const std::vector<double>& uvs = {}) {
  // The order of these calls fixes the accessor numbers. Without colours or texture coordinates a
  // mesh adds just one accessor, and the bounds test relies on that when it edits accessors 1 and
  // 2 by number.
  GltfBuilder::Primitive p{.attributes = {{"POSITION", b.add_values(kFloat, "VEC3", positions)}}, .material = material,
                           .mode = mode};
  if (!colors.empty()) p.attributes["COLOR_0"] = b.add_values(kFloat, "VEC4", colors);
  if (!uvs.empty()) p.attributes["TEXCOORD_0"] = b.add_values(kFloat, "VEC2", uvs);
  return b.add_mesh(std::move(name), {p});
}

// A 2 m floor triangle pair around (x, z) at height y, as flat positions.
std::vector<double> floor_at(double x, double y, double z) {
  // Both triangles have the same winding and share the diagonal. The centre (x, z) lies on that
  // diagonal, which is where the floor search looks for it.
  return {x - 1, y, z - 1, x - 1, y, z + 1, x + 1, y, z - 1, x + 1, y, z - 1, x - 1, y, z + 1, x + 1, y, z + 1};
}

// One output mesh, copied out of the GLB. Positions, normals, texture coordinates and colours run
// in parallel, one entry per vertex; colors stays empty when the mesh has no COLOR_0.
struct Mesh {
  std::string name;
  std::vector<Vec3f> positions, normals;
  std::vector<vv::Vec2f> texcoords;
  std::vector<Vec4f> colors;
  std::vector<uint32_t> indices;
};

// The result of one run. center holds the stage centre actually used or the error, and the other
// members are filled only after a success, so tests must check center first.
struct Crop {
  vv::Result<Vec3f> center = vv::fail("not run");
  std::vector<Mesh> meshes;
  tinygltf::Model model;
  std::string json_text;
};

// Writes the world, crops it and reads chunk_high.glb back.
Crop crop(const GltfBuilder& b, Vec3f center, float radius, bool auto_floor = false, float yaw = 0) {
  // The folder lives only as long as this call. Everything the tests need is therefore copied into
  // the result before it returns.
  TempDir dir;
  b.write_gltf(dir / "w/world.gltf");
  Crop out;
  out.center = crop_stage_chunk(dir / "w/world.gltf", center, yaw, radius, auto_floor, dir / "c/chunk_high.glb",
                                dir / "c/chunk_low.glb");
  // After an error there is no file to read back; the caller gets the error in center and an empty
  // mesh list.
  if (!out.center) return out;
  const std::string bytes = vv::testkit::read_file(dir / "c/chunk_high.glb");
  if (bytes.size() >= 20) {
    uint32_t json_length = 0;
    // The length is stored lowest byte first, so the loop runs from byte 15 down to 12. The cast
    // keeps a byte above 127 from being sign-extended where char is signed.
    for (int i = 3; i >= 0; --i) json_length = json_length << 8 | static_cast<uint8_t>(bytes[12 + i]);
    out.json_text = bytes.substr(20, json_length);
  }
  auto doc = gltf::load_gltf_document(dir / "c/chunk_high.glb");
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : doc.error());
  if (!doc) return out;
  gltf::GltfBufferFiles files;
  // One empty entry per buffer: the data is in the GLB itself, so there is no outside file to
  // load.
  files.files.resize(doc->model.buffers.size());
  for (const auto& mesh : doc->model.meshes) {
    // Only the first primitive is read, as the chunk writer gives each mesh just one.
    const auto& prim = mesh.primitives.at(0);
    Mesh m{mesh.name};
    m.positions = *gltf::read_vec3_accessor(*doc, files, prim.attributes.at("POSITION"));
    // at() throws when an attribute is absent, so normals and texture coordinates must be in every
    // output mesh, even though most worlds here supply neither. Only colours are optional.
    m.normals = *gltf::read_vec3_accessor(*doc, files, prim.attributes.at("NORMAL"));
    m.texcoords = *gltf::read_texcoord_accessor(*doc, files, prim.attributes.at("TEXCOORD_0"));
    if (prim.attributes.contains("COLOR_0")) m.colors = *gltf::read_color_accessor(*doc, files, prim.attributes.at("COLOR_0"));
    m.indices = *gltf::read_index_accessor(*doc, files, prim.indices);
    out.meshes.push_back(std::move(m));
  }
  // The move comes last because the accessor reads above still need the document.
  out.model = std::move(doc->model);
  return out;
}

TEST(StageCrop, HiddenSurfacesAndOtherModesAreDropped) {
  GltfBuilder b;
  const int ground = b.add_material({.name = "ground"});
  // The marker sits in the middle of the name and in capitals. The nodes below carry it once in
  // the node name, once in the mesh name and once through this material, and any one of them is
  // enough to hide the surface.
  const int clip = b.add_material({.name = "dev/TOOLSNODRAW_x"});
  b.add_node({.name = "Brush_ToolsNoDraw", .mesh = add_triangles(b, "a", floor_at(0, 0, 0), ground)});
  b.add_node({.name = "b", .mesh = add_triangles(b, "mesh_toolsNODRAW", floor_at(0, 0, 0), ground)});
  b.add_node({.name = "c", .mesh = add_triangles(b, "c", floor_at(0, 0, 0), clip)});
  b.add_node({.name = "d", .mesh = add_triangles(b, "d", {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1}, ground, {}, 1)});  // LINES
  b.add_node({.name = "kept", .mesh = add_triangles(b, "e", floor_at(0, 0, 0), ground)});
  b.add_node({.name = "untyped", .mesh = add_triangles(b, "f", floor_at(0, 0, 0), -1)});
  const Crop c = crop(b, {0, 0, 0}, 10);
  ASSERT_TRUE(c.center) << c.center.error();
  ASSERT_EQ(c.meshes.size(), 2u);
  EXPECT_EQ(c.meshes[0].name, "ground");
  // Six indices are a single floor pair: of the five nodes with a named material only "kept" has
  // got through. Had a hidden one slipped in, it would have been merged into this mesh and raised
  // the count.
  EXPECT_EQ(c.meshes[0].indices.size(), 6u);
  EXPECT_EQ(c.meshes[1].name, "default");  // the fallback comes last
  EXPECT_EQ(c.model.materials[1].pbrMetallicRoughness.roughnessFactor, 0.85f);
}

TEST(StageCrop, PrimitiveBoundsAndTriangleTests) {
  GltfBuilder b;
  const int mat = b.add_material({.name = "m"});
  b.add_node({.name = "no_min", .mesh = add_triangles(b, "a", floor_at(0, 0, 0), mat)});
  const int two_entry = add_triangles(b, "b", floor_at(0, 0, 0), mat);
  const int far_bounds = add_triangles(b, "c", floor_at(0, 0, 0), mat);
  // Accessor 1 belongs to the second mesh and accessor 2 to the third, because each mesh so far
  // has added one. A min of two entries is not a usable box for a three-component position.
  b.json()["accessors"][1]["min"] = {-1, -1};
  b.json()["accessors"][1]["max"] = {1, 1, 1};
  b.json()["accessors"][2]["min"] = {500, 0, 500};  // the bounds decide, not the data
  b.json()["accessors"][2]["max"] = {501, 0, 501};
  b.add_node({.name = "two_entry_min", .mesh = two_entry});
  b.add_node({.name = "far_bounds", .mesh = far_bounds});
  // Radius 10 (fine 11.5): corners and centroid outside, only the box reaches in; then centroid
  // only; then nothing.
  b.add_node({.name = "box_only", .mesh = add_triangles(b, "d", {-30, 0, 5, 40, 0, 5, 40, 0, 5.1}, mat)});
  // The corners are 20 m or more away, but the centroid is at (0, -6.67), well inside 11.5. For
  // box_only it is the other way round: its centroid is about 17 m off, while its box passes 5 m
  // from the centre.
  b.add_node({.name = "centroid_only", .mesh = add_triangles(b, "e", {-20, 0, -20, 20, 0, -20, 0, 0, 20}, mat)});
  b.add_node({.name = "far", .mesh = add_triangles(b, "f", floor_at(40, 0, 40), mat)});
  const Crop c = crop(b, {0, 0, 0}, 10);
  ASSERT_TRUE(c.center) << c.center.error();
  ASSERT_EQ(c.meshes.size(), 1u);
  // One floor pair, box_only and centroid_only make twelve indices. The next line shows that the
  // kept triangles follow node order, since vertex 6 is the first corner of box_only.
  EXPECT_EQ(c.meshes[0].indices.size(), 6u + 3u + 3u);
  EXPECT_EQ(c.meshes[0].positions[6], (Vec3f{-30, 0, 5}));

  // A whole-map radius keeps every visible triangle.
  const Crop whole = crop(b, {0, 0, 0}, 2000);
  ASSERT_TRUE(whole.center);
  EXPECT_EQ(whole.meshes[0].indices.size(), 3u * 6u + 3u + 3u + 6u);
}

TEST(StageCrop, StageFrameMirroredNodesAndYaw) {
  GltfBuilder b;
  const int mat = b.add_material({.name = "m"});
  const int mesh = add_triangles(b, "t", {1, 0, 0, 2, 0, 0, 1, 0, 1}, mat);
  // A negative scale on one axis turns the triangles inside out, so the crop swaps two corners to
  // keep them facing the same way. World x is 10 - x here: corners at 1 and 2 land on 9 and 8.
  b.add_node({.name = "mirrored", .mesh = mesh, .translation = {{10, 0, 0}}, .scale = {{-1, 1, 1}}});
  const Crop c = crop(b, {10, 0, 0}, 10, false, 90);
  ASSERT_TRUE(c.center);
  ASSERT_EQ(c.meshes.size(), 1u);
  const auto& p = c.meshes[0].positions;
  ASSERT_EQ(p.size(), 3u);
  // World (9, 0, 0), (9, 0, 1), (8, 0, 0) in the swapped order, less the centre, turned by 90
  // degrees: (x, z) -> (z, -x).
  const Vec3f want[] = {{0, 0, 1}, {1, 0, 1}, {0, 0, 2}};
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 3; ++a) EXPECT_NEAR(p[i][a], want[i][a], 1e-5) << i << " " << a;
  // No normals: up, through the mirror's inverse transpose and the yaw.
  EXPECT_NEAR(c.meshes[0].normals[0][1], 1, 1e-6);
}

// Covers how colours survive merging by material: the two opaque primitives end up in one mesh,
// the blended one in another.
TEST(StageCrop, VertexColours) {
  GltfBuilder b;
  const int opaque = b.add_material({.name = "opaque"});
  const int blend = b.add_material({.name = "blend", .alpha_mode = "BLEND"});
  const std::vector<double> tri = {0, 0, 0, 1, 0, 0, 0, 0, 1};
  b.add_node({.name = "plain", .mesh = add_triangles(b, "a", tri, opaque)});
  b.add_node({.name = "colored", .mesh = add_triangles(b, "b", tri, opaque, {0, 0, 0, 0, 0.2, 0.1, 0, 0.3, 1, 0, 0, 1})});
  b.add_node({.name = "blended", .mesh = add_triangles(b, "c", tri, blend, {0.2, 0.1, 0, 0.3, 0, 0, 0, 0, 1, 1, 1, 1})});
  const Crop c = crop(b, {0, 0, 0}, 10);
  ASSERT_TRUE(c.center);
  ASSERT_EQ(c.meshes.size(), 2u);
  auto near4 = [](const Vec4f& got, const Vec4f& want) {
    // Colours are stored as bytes, so a value can be off by half a step, about 0.002. The
    // tolerance lies just above that.
    for (int i = 0; i < 4; ++i)
      if (std::fabs(got[i] - want[i]) > 0.003f) return false;
    return true;
  };
  const auto& merged = c.meshes[0].colors;  // the plain primitive's vertices come first, white
  // A mesh has colours for all of its vertices or for none. One coloured primitive is therefore
  // enough to make the plain one need three white entries.
  ASSERT_EQ(merged.size(), 6u);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(near4(merged[i], {1, 1, 1, 1})) << i;
  EXPECT_TRUE(near4(merged[3], {1, 1, 1, 1}));          // (0, 0, 0, 0)
  // An opaque material ignores alpha, so 0.3 becomes 1; the blended mesh below keeps it. All-zero
  // colours turn white in both.
  EXPECT_TRUE(near4(merged[4], {0.2f, 0.1f, 0, 1}));    // opaque: alpha 1
  const auto& blended = c.meshes[1].colors;
  EXPECT_TRUE(near4(blended[0], {0.2f, 0.1f, 0, 0.3f}));
  EXPECT_TRUE(near4(blended[1], {1, 1, 1, 1}));
}

TEST(StageCrop, FloorSnap) {
  struct Case {
    const char* what;
    std::vector<double> floors;  // heights of floors under the centre (x, z) = (0, 0)
    float want_y;
  };
  // A floor below the centre is preferred, and the highest of those wins: with -3, -1 and 3 the
  // result is -1. A raised floor counts only when there is none below. A shift as small as 0.00005
  // is ignored, and a floor 12.5 below is out of reach, so both leave y at 0.
  const Case cases[] = {
      {"0.5 below", {-0.5}, -0.5f},
      {"within 0.0001", {-0.00005}, 0.0f},
      {"only a raised one 2.5 above", {2.5}, 2.5f},
      {"highest floor wins over a raised one", {-3, -1, 3}, -1.0f},
      {"too far below", {-12.5}, 0.0f},
  };
  for (const Case& c : cases) {
    GltfBuilder b;
    const int mat = b.add_material({.name = "m"});
    for (size_t i = 0; i < c.floors.size(); ++i)
      b.add_node({.name = "floor", .mesh = add_triangles(b, "f" + std::to_string(i), floor_at(0, c.floors[i], 0), mat)});
    // This one covers x from 4 to 6 at height 1. Were it counted, it would change the result of
    // the cases without a usable floor. It is added last, so vertex 0 still belongs to the first
    // floor in the list.
    b.add_node({.name = "beside", .mesh = add_triangles(b, "g", floor_at(5, 1, 0), mat)});  // not under the centre
    const Crop crop_result = crop(b, {0, 0, 0}, 20, true);
    ASSERT_TRUE(crop_result.center) << c.what;
    EXPECT_NEAR((*crop_result.center)[1], c.want_y, 1e-6) << c.what;
    // The geometry is measured from the snapped centre, not the requested one: for floors -3, -1
    // and 3 the first lies at -3 - (-1) = -2.
    EXPECT_NEAR(crop_result.meshes[0].positions[0][1], c.floors[0] - c.want_y, 1e-5) << c.what;
  }
}

TEST(StageCrop, MaterialExtensionsAndNonFiniteInput) {
  GltfBuilder b;
  for (const char* name : {"strong", "negative", "unlit_extras", "unlit_text", "huge_metallic"})
    b.add_material({.name = name, .emissive_factor = {{1, 1, 1}}});
  auto& mats = b.json()["materials"];
  // The strength is multiplied into the emissive factor, and the product is limited: 1 x 10 comes
  // out as 6, and 1 x -1.5 as 0.
  mats[0]["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"] = 10;
  mats[1]["extensions"]["KHR_materials_emissive_strength"]["emissiveStrength"] = -1.5;
  // Only a real boolean switches a material to unlit; the text "true" in the next one does not.
  mats[2]["extras"]["unlit"] = true;
  mats[3]["extras"]["unlit"] = "true";
  // The value is finite as a double but too large for a 32-bit float. The crop writes 0 instead of
  // passing the infinity on.
  mats[4]["pbrMetallicRoughness"]["metallicFactor"] = 1e39;  // infinite as f32
  // Every material gets its own copy of the same mesh, since one without geometry would not reach
  // the output.
  for (int m = 0; m < 5; ++m) {
    // The second triangle has a NaN corner and is dropped; a NaN texture coordinate becomes (0, 0).
    std::vector<double> pos = {0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, kNan, 0, 0, 0, 0, 1};
    b.add_node({.name = "n", .mesh = add_triangles(b, "t", pos, m, {}, std::nullopt,
                                                   {kNan, 0.5, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0})});
  }
  const Crop c = crop(b, {0, 0, 0}, 10);
  ASSERT_TRUE(c.center) << c.center.error();
  ASSERT_EQ(c.model.materials.size(), 5u);
  EXPECT_EQ(c.model.materials[0].emissiveFactor[0], 6.0);
  EXPECT_EQ(c.model.materials[1].emissiveFactor, (std::vector<double>{0, 0, 0}));
  EXPECT_TRUE(c.model.materials[2].extensions.contains("KHR_materials_unlit"));
  EXPECT_FALSE(c.model.materials[3].extensions.contains("KHR_materials_unlit"));
  EXPECT_EQ(c.model.materials[4].pbrMetallicRoughness.metallicFactor, 0.0);
  // The chunk writer spells a non-finite number as null, so a text without that word shows that
  // the crop removed them all beforehand.
  EXPECT_EQ(c.json_text.find("null"), std::string::npos) << c.json_text;
  for (const auto& m : c.meshes) {
    EXPECT_EQ(m.indices.size(), 3u);
    // The whole pair is reset, not just the NaN half: the input was (NaN, 0.5). The next vertex
    // keeps its (1, 0).
    EXPECT_EQ(m.texcoords[0], (vv::Vec2f{0, 0}));
    EXPECT_EQ(m.texcoords[1], (vv::Vec2f{1, 0}));
  }
}

TEST(StageCrop, Errors) {
  // A bare file name has no folder part and is refused with a message of its own, before anything
  // is read.
  EXPECT_EQ(crop_stage_chunk("world.gltf", {0, 0, 0}, 0, 10, false, "h.glb", "l.glb").error(), "Invalid world.gltf path");
  TempDir dir;
  auto missing = crop_stage_chunk(dir / "none/world.gltf", {0, 0, 0}, 0, 10, false, dir / "h.glb", dir / "l.glb");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Failed parsing " + (dir / "none/world.gltf").string() + ": ")) << missing.error();
  // A failed run must leave no high chunk behind, or a later look at the folder could take it for
  // a finished one.
  EXPECT_FALSE(std::filesystem::exists(dir / "h.glb"));
}

}  // namespace stage_crop_test
