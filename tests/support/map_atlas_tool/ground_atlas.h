#pragma once
// A complete atlas folder of plain ground for tests, runs and benchmarks, written with the atlas
// writers: a manifest of all 144 cells without sky or textures; an overview quad over the whole
// extent at y = 0 in green (0.05, 0.6, 0.05); per cell a tile of its own quad in that green and a
// grey 4 x 6 x 4 m box standing at its centre; empty ropes, ziplines and world props. Also the
// quad and box builders, for GL tests.
#include <array>
#include <filesystem>

#include "src/core/result.h"
#include "src/replays/map_tiles/map_records.h"

namespace vv::testkit {

inline constexpr std::array<float, 4> kGroundGreen{0.05f, 0.6f, 0.05f, 1.0f};
inline constexpr std::array<float, 4> kBoxGrey{0.5f, 0.5f, 0.5f, 1.0f};

// A horizontal quad from (x0, z0) to (x1, z1) at height y facing +Y, in the vertex colour.
MapMesh ground_quad_mesh(float x0, float z0, float x1, float z1, float y, const std::array<float, 4>& color);
// A closed box of the given size standing on `base` (its bottom face's centre), outward faces.
MapMesh box_mesh(const std::array<float, 3>& base, const std::array<float, 3>& size,
                 const std::array<float, 4>& color);

Status write_ground_atlas(const std::filesystem::path& atlas_dir);

}  // namespace vv::testkit
