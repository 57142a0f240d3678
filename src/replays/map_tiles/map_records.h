#pragma once
// The baked map atlas and one mesh of a tile layer. The bake fills them; the replays view reads
// the atlas's bounds, tile grid, present cells and world props.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "src/replays/viewport/scene_frame.h"

namespace vv {

// A breakable or pickup placed in the map; kind 0..3 as WorldPropBreak's.
struct WorldProp {
  Vec3f origin{};
  float yaw_deg = 0.0f;
  float scale = 1.0f;
  uint8_t kind = 0;
  float initial_spawn_s = 0.0f;  // game time it first stands
  float respawn_s = 0.0f;        // time a broken one takes to stand again
};

struct MapAtlas {
  std::filesystem::path dir;
  float min_x = 0.0f, max_x = 0.0f, min_z = 0.0f, max_z = 0.0f;
  uint32_t grid_x = 1, grid_y = 1;
  std::vector<TileCell> cells;  // the cells that have meshes
  std::vector<WorldProp> props;
};
struct MapMesh {};

}  // namespace vv
