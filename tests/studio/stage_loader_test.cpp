// The stage chunk loader on small kit-built chunks: what is kept, world-space vertices, material
// values, vertex colours, shared textures, the sky and the hand-off of extras and lights.
#include "src/studio/rig/stage_loader.h"

#include <gtest/gtest.h>

#include "src/core/mat4.h"

#include <cmath>

#include "src/studio/hero_poser.h"
#include "src/studio/rig/stage_extras.h"
#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"
#include "tests/support/gltf_builder/stage_chunk_fixture.h"

namespace stage_loader_test {

using namespace vv;
using testkit::GltfBuilder;
using testkit::kFloat;
using testkit::kUnsignedShort;

// The triangle lies flat in the XZ plane with a corner at the origin. Vertex 1 at (1, 0, 0) is the
// one the tests follow, since its x shows a node's scale directly.
const std::vector<double> kTriangle{0, 0, 0, 1, 0, 0, 0, 0, 1};

// Adds the positions as a new accessor and returns its index, so several primitives of one file
// can name the same accessor.
int triangle(GltfBuilder& b) { return b.add_values(kFloat, "VEC3", kTriangle); }

// Loads `b` as chunk_high.glb in `dir` (with lights.json text when given) and takes its extras.
struct Loaded {
  // May hold an error instead of a chunk; extras then stays null, so tests check this one first.
  Result<StageChunk> chunk;
  SharedStageExtras extras;
};
// The extras can be taken only once per chunk, and this helper takes them, so a test reads them
// from the returned struct. No sky path is passed, which leaves these chunks without a sky.
Loaded load(const GltfBuilder& b, const testkit::TempDir& dir, std::optional<std::string> lights = std::nullopt) {
  b.write_glb(dir / "chunk_high.glb");
  if (lights) testkit::write_file(dir / "lights.json", *lights);
  Loaded out{load_stage_chunk(dir / "chunk_high.glb", std::nullopt), nullptr};
  if (out.chunk) out.extras = take_stage_extras(out.chunk->meshes);
  return out;
}

// A vertex is eight floats: position at 0 to 2, normal at 3 to 5, uv at 6 and 7. For v = 1 the
// normal is therefore read from floats 11, 12 and 13.
Vec3f normal_of(const StudioMesh& m, size_t v) { return {m.vertices[v * 8 + 3], m.vertices[v * 8 + 4], m.vertices[v * 8 + 5]}; }

// A chunk file that is absent counts as an empty stage and still brings its sky, while one that
// exists but cannot be parsed is an error even when the sky is good.
TEST(StageLoader, MissingAndBrokenChunks) {
  testkit::TempDir dir;
  testkit::write_file(dir / "sky.png", testkit::png_bytes(8, 4, {1, 2, 3, 255}));
  testkit::write_file(dir / "lights.json", "[]");
  // The registry is shared by the whole process, so the test compares with the size found here
  // instead of expecting zero.
  const size_t before = stage_extras_registry().size();
  auto missing = load_stage_chunk(dir / "none.glb", dir / "sky.png");
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_TRUE(missing->meshes.empty());
  ASSERT_TRUE(missing->sky.has_value());
  EXPECT_EQ(missing->sky->width, 8u);
  // Four bytes per pixel whatever the source held: 8 x 4 pixels give 128 bytes.
  EXPECT_EQ(missing->sky->rgba.size(), 8u * 4 * 4);
  EXPECT_EQ(stage_extras_registry().size(), before);

  // Six bytes: the magic is right, but the file ends inside the 12-byte GLB header.
  testkit::write_file(dir / "bad.glb", "glTFxx");
  auto bad = load_stage_chunk(dir / "bad.glb", dir / "sky.png");
  ASSERT_FALSE(bad.has_value());
  // Only the prefix with the full path is fixed; the parser's reason after the colon may change
  // freely.
  EXPECT_TRUE(bad.error().starts_with("Failed loading map chunk " + (dir / "bad.glb").string() + ": ")) << bad.error();

  // Sky images that do not decode, or whose extension is not one of the decoders', are no sky.
  testkit::write_file(dir / "sky.tga", testkit::png_bytes(8, 4, {1, 2, 3, 255}));
  // The bytes are a good PNG, so only the mismatch between name and content can cost the sky here.
  testkit::write_file(dir / "sky.jpg", testkit::png_bytes(8, 4, {1, 2, 3, 255}));
  testkit::write_file(dir / "broken.png", "\x89PNG");
  // A sky that fails does not fail the load: the result is still dereferenced and just its sky is
  // empty.
  for (const char* sky : {"sky.tga", "sky.jpg", "broken.png", "absent.png"})
    EXPECT_FALSE(load_stage_chunk(dir / "none.glb", dir / sky)->sky.has_value()) << sky;
}

TEST(StageLoader, PrimitivesVerticesAndMends) {
  GltfBuilder b;
  const int pos = triangle(b);
  const int x_normals = b.add_values(kFloat, "VEC3", {1, 0, 0, 1, 0, 0, 1, 0, 0});
  // One normal for three vertices: the loader has to fill in the other two without reading past
  // the accessor.
  const int short_normals = b.add_values(kFloat, "VEC3", {1, 0, 0});
  const int short_uvs = b.add_values(kFloat, "VEC2", {0.5, 0.5});
  // With three vertices the valid indices are 0 to 2, so the second triangle (0, 1, 3) points
  // outside the mesh.
  const int bad_index = b.add_values(kUnsignedShort, "SCALAR", {0, 1, 2, 0, 1, 3});
  // Seven primitives, of which three survive. Modes 0, 1 and 5 are points, lines and a triangle
  // strip, which are skipped; a primitive without a mode is a triangle list.
  const int mesh = b.add_mesh("m", {{.attributes = {{"POSITION", pos}}, .mode = 0},
                                    {.attributes = {{"POSITION", pos}}, .mode = 1},
                                    {.attributes = {{"POSITION", pos}}, .mode = 5},
                                    {.attributes = {{"POSITION", pos}, {"NORMAL", x_normals}}},
                                    {.attributes = {{"POSITION", pos}}},
                                    {.attributes = {{"NORMAL", x_normals}}},  // no positions: left out
                                    {.attributes = {{"POSITION", pos}, {"NORMAL", short_normals}, {"TEXCOORD_0", short_uvs}},
                                     .indices = bad_index}});
  // Scale applies before translation: vertex 1 goes from (1, 0, 0) to (2, 0, 0) and then to (2, 1,
  // 0).
  const int scaled = b.add_node({.name = "scaled", .mesh = mesh, .translation = {{0, 1, 0}}, .scale = {{2, 2, 2}}});
  // An all-zero quaternion has no direction and cannot be normalised, so used as it stands it
  // would spoil the vertices.
  b.add_node({.name = "zero_rotation", .mesh = mesh, .rotation = {{0, 0, 0, 0}}});
  b.add_scene({scaled});
  testkit::TempDir dir;
  const auto got = load(b, dir);
  ASSERT_TRUE(got.chunk.has_value()) << got.chunk.error();
  // Three TRIANGLES primitives with positions per node, in order; the second node (outside
  // the scene) still counts, its zero rotation read as none.
  ASSERT_EQ(got.chunk->meshes.size(), 6u);
  const StudioMesh& x = got.chunk->meshes[0];
  EXPECT_EQ(x.vertices[8], 2.0f);    // vertex 1 at (1, 0, 0) scaled by 2
  EXPECT_EQ(x.vertices[8 + 1], 1.0f);      // moved up by 1
  // The node scales by 2, so a normal sent through the matrix without being normalised again would
  // not have length 1.
  const Vec3f n = normal_of(x, 0);
  EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0f, 1e-6f);
  EXPECT_EQ(x.indices, (std::vector<uint32_t>{0, 1, 2}));  // no index accessor: 0 ... n - 1

  const StudioMesh& defaults = got.chunk->meshes[1];
  // Without a NORMAL accessor each vertex points straight up, and the node's scale must not
  // stretch that default.
  EXPECT_EQ(normal_of(defaults, 2), (Vec3f{0, 1, 0}));
  EXPECT_EQ(defaults.vertices[6], 0.0f);
  EXPECT_EQ(defaults.vertices[7], 0.0f);

  const StudioMesh& mended = got.chunk->meshes[2];
  // 3 vertices x 8 floats: the position count sets the vertex count, and a shorter normal or uv
  // accessor does not cut it down.
  ASSERT_EQ(mended.vertices.size(), 24u);
  EXPECT_EQ(normal_of(mended, 0), (Vec3f{1, 0, 0}));
  EXPECT_EQ(normal_of(mended, 1), (Vec3f{0, 1, 0}));  // padded
  EXPECT_EQ(mended.vertices[8 + 6], 0.0f);            // padded uv
  EXPECT_EQ(mended.vertices[6], 0.5f);
  EXPECT_EQ(mended.indices, (std::vector<uint32_t>{0, 1, 2}));  // the triangle naming vertex 3 dropped

  // Each node contributes three meshes, so index 3 is the first one of the second node.
  EXPECT_EQ(got.chunk->meshes[3].vertices[8], 1.0f);  // identity node
  ASSERT_TRUE(got.extras);
  // The extras run parallel to the meshes: entry i belongs to mesh i, which the other tests rely
  // on when they index both.
  EXPECT_EQ(got.extras->mesh_extras.size(), 6u);
}

TEST(StageLoader, MaterialsColoursAndFlags) {
  GltfBuilder b;
  const int pos = triangle(b);
  const int tex = b.add_texture(b.add_embedded_png(4, 4, {9, 9, 9, 255}));
  // Vertex 0 is black with alpha 0, which the loader turns into opaque white. Vertex 1 carries the
  // alpha that depends on the material's mode.
  const int colors = b.add_values(kFloat, "VEC4", {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.2, 1, 0, 0, 1});
  // The first two members go into the file; the others are what the loader must make of them.
  struct Case {
    GltfBuilder::Material material;
    std::optional<nlohmann::ordered_json> extras;
    std::array<float, 4> base;
    // Only the JSON boolean true sets the flag. The number 1 and the string "true" in the rows
    // below leave it false.
    bool unlit;
    // 0 without a mode in the material, 1 for MASK and 2 for BLEND.
    uint8_t alpha_mode;
    // Rows without an alpha mode expect 1, because vertex alpha is dropped there; MASK and BLEND
    // keep the 0.2.
    float second_alpha;  // of the COLOR_0 (0.5, 0.5, 0.5, 0.2)
  };
  // The factor (0.02, 0.01, 0) is nearly black: without a texture it becomes 0.18 grey, with one
  // it becomes white so that the texture shows. The alpha of 0.5 stays in both rows, and 0.05 red
  // is left alone.
  const std::vector<Case> cases = {
      {{.base_color_factor = {{0.02, 0.01, 0, 0.5}}}, nlohmann::ordered_json{{"unlit", true}}, {0.18f, 0.18f, 0.18f, 0.5f}, true, 0, 1.0f},
      {{.base_color_factor = {{0.02, 0.01, 0, 0.5}}, .base_color_texture = tex}, nlohmann::ordered_json{{"unlit", 1}}, {1, 1, 1, 0.5f}, false, 0, 1.0f},
      {{.alpha_mode = "BLEND", .base_color_factor = {{0.05, 0, 0, 1}}}, nlohmann::ordered_json{{"unlit", "true"}}, {0.05f, 0, 0, 1}, false, 2, 0.2f},
      {{.alpha_mode = "MASK", .alpha_cutoff = 0.3, .double_sided = true}, std::nullopt, {1, 1, 1, 1}, false, 1, 0.2f},
  };
  std::vector<GltfBuilder::Primitive> primitives;
  for (const Case& c : cases) {
    const int m = b.add_material(c.material);
    // Written straight into the JSON so that each row can give the flag a different type.
    if (c.extras) b.json()["materials"][static_cast<size_t>(m)]["extras"] = *c.extras;
    primitives.push_back({.attributes = {{"POSITION", pos}, {"COLOR_0", colors}}, .material = m});
  }
  primitives.push_back({.attributes = {{"POSITION", pos}}});  // the default material, no colours
  b.add_node({.mesh = b.add_mesh("m", primitives)});
  testkit::TempDir dir;
  // The loader gets no path for the lights, so it has to find lights.json beside the chunk by
  // itself.
  const auto got = load(b, dir, R"([{"kind":"omni","pos":[1,2,3],"dir":[0,0,0],"color":[1,1,1],"intensity":2,"range":4,"cos_inner":-2,"cos_outer":-2}])");
  ASSERT_TRUE(got.chunk.has_value()) << got.chunk.error();
  ASSERT_TRUE(got.extras);
  ASSERT_EQ(got.chunk->meshes.size(), cases.size() + 1);
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& mesh = got.chunk->meshes[i];
    const auto& e = got.extras->mesh_extras[i];
    EXPECT_EQ(mesh.base_color, cases[i].base) << i;
    EXPECT_EQ(e.unlit, cases[i].unlit) << i;
    EXPECT_EQ(e.alpha_mode, cases[i].alpha_mode) << i;
    ASSERT_TRUE(e.vertex_colors.has_value()) << i;
    EXPECT_EQ((*e.vertex_colors)[0], (Vec4f{1, 1, 1, 1})) << i;
    EXPECT_EQ((*e.vertex_colors)[1][3], cases[i].second_alpha) << i;
  }
  EXPECT_EQ(got.extras->mesh_extras[3].alpha_cutoff, 0.3f);
  EXPECT_TRUE(got.extras->mesh_extras[3].double_sided);
  // Row 0 sets no cutoff and gets 0.5, the glTF default.
  EXPECT_EQ(got.extras->mesh_extras[0].alpha_cutoff, 0.5f);
  // A primitive without COLOR_0 has no colour array at all, not an array of white.
  EXPECT_FALSE(got.extras->mesh_extras.back().vertex_colors.has_value());
  EXPECT_EQ(got.chunk->meshes.back().metallic, 1.0f);
  EXPECT_EQ(got.chunk->meshes.back().roughness, 1.0f);
  ASSERT_EQ(got.extras->lights.size(), 1u);
  EXPECT_EQ(got.extras->lights[0].pos, (std::array<float, 3>{1, 2, 3}));
}

TEST(StageLoader, TexturesSharedAndSizeLimited) {
  GltfBuilder b;
  const int pos = triangle(b);
  // Used both as base colour and as normal map, two roles with different size limits.
  const int big = b.add_embedded_png(2048, 8, {200, 100, 50, 255});
  const int normal_only = b.add_embedded_png(1024, 4, {128, 128, 255, 255});
  // Referred to only by a line primitive, which yields no mesh.
  const int unused = b.add_embedded_png(4, 4, {1, 1, 1, 255});
  const int base_mat = b.add_material({.base_color_texture = b.add_texture(big)});
  const int normal_mat = b.add_material({.normal_texture = b.add_texture(big), .emissive_texture = b.add_texture(normal_only)});
  const int normal_mat2 = b.add_material({.normal_texture = b.add_texture(normal_only)});
  const int unused_mat = b.add_material({.base_color_texture = b.add_texture(unused)});
  b.add_node({.mesh = b.add_mesh("m", {{.attributes = {{"POSITION", pos}}, .material = base_mat},
                                       {.attributes = {{"POSITION", pos}}, .material = normal_mat},
                                       {.attributes = {{"POSITION", pos}}, .material = normal_mat2},
                                       {.attributes = {{"POSITION", pos}}, .material = unused_mat, .mode = 1}})});
  testkit::TempDir dir;
  const auto got = load(b, dir);
  ASSERT_TRUE(got.chunk.has_value()) << got.chunk.error();
  const auto& meshes = got.chunk->meshes;
  ASSERT_EQ(meshes.size(), 3u);
  ASSERT_TRUE(meshes[0].base_color_texture);
  // Compares the shared handles, not the pixels: two materials that name one image must not hold
  // two copies of it.
  EXPECT_EQ(meshes[0].base_color_texture, meshes[1].normal_texture);  // one image, one texture
  // Base colour allows 1024 and normal maps 512. The larger one wins, so 2048 x 8 is halved to
  // 1024 x 4.
  EXPECT_EQ(meshes[0].base_color_texture->width, 1024u);              // the larger limit of its roles
  EXPECT_EQ(meshes[0].base_color_texture->height, 4u);
  // An image used as emissive (1024) and as normal map (512) keeps 1024.
  ASSERT_TRUE(got.extras->mesh_extras[1].emissive_texture);
  EXPECT_EQ(got.extras->mesh_extras[1].emissive_texture, meshes[2].normal_texture);
  EXPECT_EQ(meshes[2].normal_texture->width, 1024u);
}

// Extras are registered for meshes, so a chunk that ends up with none must leave no entry behind
// that nobody could take.
TEST(StageLoader, NothingRegisteredWithoutMeshes) {
  GltfBuilder b;
  b.add_node({.mesh = b.add_mesh("m", {{.attributes = {{"NORMAL", triangle(b)}}}})});
  testkit::TempDir dir;
  const size_t before = stage_extras_registry().size();
  const auto got = load(b, dir, "[]");
  ASSERT_TRUE(got.chunk.has_value()) << got.chunk.error();
  EXPECT_TRUE(got.chunk->meshes.empty());
  EXPECT_EQ(stage_extras_registry().size(), before);

  // The kit's stage chunk through the job seam: the extras come back for the very meshes, once.
  testkit::write_stage_chunk_fixture(dir / "s");
  auto chunk = run_stage_chunk_load_job(dir / "s" / "chunk_high.glb", dir / "s" / "sky.png");
  ASSERT_TRUE(chunk.has_value()) << chunk.error();
  // The chunk is moved before its extras are taken: the lookup has to work through the moved
  // meshes as well.
  StageChunk moved = std::move(*chunk);
  const auto extras = take_stage_extras(moved.meshes);
  ASSERT_TRUE(extras);
  EXPECT_EQ(extras->lights.size(), 1u);
  EXPECT_EQ(extras->mesh_extras.size(), moved.meshes.size());
  // The first take removed the entry, so a second one finds nothing.
  EXPECT_FALSE(take_stage_extras(moved.meshes));
}

}  // namespace stage_loader_test
