/*
 * Writes a small stage into one folder: a GLB with a floor quad and a lamp triangle, a JSON list
 * with one light, and a plain sky picture. The GLB goes through GltfBuilder, while the other two
 * files are written directly.
 */
#include "tests/support/gltf_builder/stage_chunk_fixture.h"

#include "tests/support/files.h"
#include "tests/support/gltf_builder/gltf_builder.h"

namespace vv::testkit {

void write_stage_chunk_fixture(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  GltfBuilder b;
  const int floor_mat = b.add_material({.name = "floor", .base_color_factor = {{0.02, 0.01, 0.0, 0.5}}});
  const int quad_pos = b.add_values(kFloat, "VEC3", {-1, 0, -1, 1, 0, -1, 1, 0, 1, -1, 0, 1});
  const int quad_nrm = b.add_values(kFloat, "VEC3", {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
  // The winding makes the faces look up, like the normals: for 0, 2, 1 the edges (2, 0, 2) and (2,
  // 0, 0) have the cross product (0, 4, 0).
  const int quad_idx = b.add_values(kUnsignedShort, "SCALAR", {0, 2, 1, 0, 3, 2});
  const int line_idx = b.add_values(kUnsignedShort, "SCALAR", {0, 1});
  // Both primitives share the quad's positions; the second draws only the edge from corner 0 to
  // corner 1.
  const int floor = b.add_mesh("floor", {{.attributes = {{"POSITION", quad_pos}, {"NORMAL", quad_nrm}},
                                          .indices = quad_idx,
                                          .material = floor_mat},
                                         {.attributes = {{"POSITION", quad_pos}}, .indices = line_idx, .mode = 1}});
  const int lamp_mat = b.add_material({.name = "lamp", .alpha_mode = "BLEND"});
  b.json()["materials"][static_cast<size_t>(lamp_mat)]["extras"] = {{"unlit", true}};
  const int lamp_pos = b.add_values(kFloat, "VEC3", {0, 1, 0, 0.2, 1, 0, 0, 1.2, 0});
  // Four floats per vertex, with alpha going 0, 0.2, 1 across the triangle.
  const int lamp_col = b.add_values(kFloat, "VEC4", {0, 0, 0, 0, 0.5, 0.5, 0.5, 0.2, 1, 0, 0, 1});
  const int lamp = b.add_mesh("lamp", {{.attributes = {{"POSITION", lamp_pos}, {"COLOR_0", lamp_col}}, .material = lamp_mat}});
  const int floor_node = b.add_node({.name = "floor", .mesh = floor, .scale = {{2, 2, 2}}});
  const int lamp_node = b.add_node({.name = "lamp", .mesh = lamp});
  b.add_scene({floor_node, lamp_node});
  b.write_glb(dir / "chunk_high.glb");
  write_file(dir / "lights.json",
             R"([{"kind":"omni","pos":[0,2,0],"dir":[0,0,0],"color":[1,0.8,0.6],"intensity":1.5,"range":6,)"
             R"("cos_inner":-2,"cos_outer":-2}])");
  write_file(dir / "sky.png", png_bytes(8, 4, {40, 60, 120, 255}));
}

}  // namespace vv::testkit
