/*
 * Produces five named byte strings for a glTF fuzzer, from ordinary documents to ones with broken
 * structure. Each block fills a fresh GltfBuilder, so its indices and buffer offsets start again
 * at 0, and the finished JSON and buffer are joined into one string. No block calls add_scene, so
 * every seed has nodes but no scene list.
 */
#include "tests/support/gltf_builder/fuzz_seeds.h"

#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv::testkit {
namespace {

// The separator is built by count because a "\0" literal would append as an empty C string. The
// JSON writer escapes control characters, so the first NUL byte ends the text even though the
// buffer may hold more zeros.
std::string seed(const GltfBuilder& b) { return b.gltf_text("buffer.bin") + std::string(1, '\0') + b.bin(); }

}  // namespace

std::vector<std::pair<std::string, std::string>> world_gltf_fuzz_seeds() {
  std::vector<std::pair<std::string, std::string>> out;
  {  // two instances of a textured grid, vmat extras, a blended window
    GltfBuilder b;
    // Only the image's URI reaches the seed; the PNG bytes stay in the builder.
    const int tex = b.add_texture(b.add_png_image("textures/a.png", 2, 2, {1, 2, 3, 255}));
    const int mat = b.add_material({.name = "asphalt_01", .base_color_texture = tex,
                                    .vmat = nlohmann::ordered_json{{"ShaderName", "generic_parallax.vfx"},
                                                                   {"TextureParams", {{"g_tColor", "materials\\a.vtex"}}},
                                                                   {"VectorParams", {{"g_vColorTint", "[255 128 0 0]"}}}}});
    b.add_material({.name = "Window_Glass_01", .alpha_mode = "BLEND"});
    const int mesh = add_ground_grid(b, "ground", mat);
    b.add_node({.name = "a", .mesh = mesh, .translation = {{1, 0, 2}}});
    b.add_node({.name = "b", .mesh = mesh, .rotation = {{0, 0.7071, 0, 0.7071}}});
    out.emplace_back("grid_instances", seed(b));
  }
  {  // a skinned quad: u32 joints, u8 weights, two joints with inverse binds, an animation
    GltfBuilder b;
    const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // Joint 70000 does not fit in 16 bits and lies outside the two-joint skin, but that vertex has
    // four zero weights.
    const int joints = b.add_values(kUnsignedInt, "VEC4", {0, 1, 0, 0, 70000, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0});
    const int weights = b.add_values(kUnsignedByte, "VEC4", {128, 128, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0});
    // The six index bytes occupy offsets 128 to 133, so the colour view that follows is padded to
    // start at 136.
    const int idx = b.add_values(kUnsignedByte, "SCALAR", {0, 1, 2, 2, 1, 3});
    const int col = b.add_values(kUnsignedShort, "VEC3", {65535, 0, 0, 0, 65535, 0, 0, 0, 65535, 1, 1, 1});
    const int mesh = b.add_mesh("quad", {{.attributes = {{"POSITION", pos}, {"JOINTS_0", joints}, {"WEIGHTS_0", weights},
                                                         {"COLOR_0", col}},
                                          .indices = idx}});
    const int j0 = b.add_node({.name = "j0", .translation = {{0, 1, 0}}});
    const int j1 = b.add_node({.name = "j1", .scale = {{2, 2, 2}}});
    b.add_child(j0, j1);
    const int skin = b.add_skin({j0, j1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                           1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1});
    b.add_node({.name = "body", .mesh = mesh, .skin = skin});
    // Two keys with in-tangent, value and out-tangent of four numbers each make 2 * 3 * 4 = 24
    // values.
    b.add_animation("idle", {{.node = j1, .path = "rotation", .interpolation = "CUBICSPLINE", .times = {0, 1},
                              .values = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}}});
    out.emplace_back("skinned_quad", seed(b));
  }
  {  // strided and offset views, a matrix node, an accessor without a view
    GltfBuilder b;
    // Each 12-byte position is padded to 16 except the last, giving 16 + 16 + 12 = 44 bytes.
    const int pos = b.add_values(kFloat, "VEC3", {0, 0, 0, 1, 0, 0, 0, 0, 1}, 16);
    const int uv = b.add_values(kUnsignedShort, "VEC2", {0, 0, 65535, 0, 0, 65535});
    const int empty = b.add_accessor(-1, kFloat, "VEC3", 3);
    const int mesh = b.add_mesh("tri", {{.attributes = {{"POSITION", pos}, {"TEXCOORD_0", uv}, {"NORMAL", empty}}}});
    b.add_node({.name = "m", .mesh = mesh, .matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}}});
    out.emplace_back("strided_matrix", seed(b));
  }
  {  // refused: a node cycle; and a buffer that leaves the folder
    GltfBuilder b;
    b.add_values(kFloat, "SCALAR", {1});
    const int a = b.add_node({.name = "a"});
    const int c = b.add_node({.name = "c", .children = {a}});
    // The cycle needs add_child, because c had no index yet when a was added.
    b.add_child(a, c);
    out.emplace_back("node_cycle", seed(b));
    GltfBuilder e;
    e.add_values(kFloat, "VEC3", {1, 2, 3});
    // seed() fixes the URI to "buffer.bin", so this one is assembled by hand.
    out.emplace_back("escaping_buffer", e.gltf_text("../buffer.bin") + std::string(1, '\0') + e.bin());
  }
  return out;
}

}  // namespace vv::testkit
