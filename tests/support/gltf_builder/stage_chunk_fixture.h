#pragma once
// The "stage_chunk" fixture of gltf_fixture, in `dir`:
//   chunk_high.glb: node "floor" (scale 2) with a TRIANGLES quad (-1, 0, -1) to (1, 0, 1),
//     normals (0, 1, 0), base colour (0.02, 0.01, 0, 0.5) without texture, and a LINES
//     primitive; node "lamp" with the triangle (0, 1, 0), (0.2, 1, 0), (0, 1.2, 0), float COLOR_0
//     (0, 0, 0, 0), (0.5, 0.5, 0.5, 0.2), (1, 0, 0, 1), a BLEND material with extras
//     {"unlit": true};
//   lights.json: one omni light; sky.png: 8 x 4.
#include <filesystem>

namespace vv::testkit {

void write_stage_chunk_fixture(const std::filesystem::path& dir);

}  // namespace vv::testkit
