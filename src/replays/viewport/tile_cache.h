#pragma once
// The renderer's tile cache without GL: which tiles cover a coarse mesh's footprint, the bounds
// of uploaded meshes and tiles, and insertion with least-recently-wanted eviction. GL objects are
// released through the deleter the caller passes.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "src/replays/viewport/gpu_records.h"

namespace vv {

inline constexpr size_t TILE_CACHE_CAPACITY = 96;

using TileMap = std::map<TileCell, GpuTile>;
using MeshDeleter = std::function<void(const GpuMapMesh&)>;

// True when every cell under the footprint (shrunk by 2 m a side, never past its centre) is both
// wanted and loaded. False without a grid, for an inverted footprint, a cell outside the grid, an
// empty tile map or any cell not wanted or not loaded.
bool visible_tile_range(float min_x, float min_z, float max_x, float max_z, const std::optional<MapGrid>& grid,
                        std::span<const TileCell> wanted, const TileMap& tiles);

// Whether a cell lies inside the grid.
bool cell_in_grid(const TileCell& cell, const MapGrid& grid);

struct Bounds {
  Vec3f min{}, max{};
};
// The box of 12-float vertex positions; a NaN coordinate leaves its axis alone; all zero when any
// result is not finite (no vertex, infinite coordinates).
Bounds vertex_bounds(std::span<const float> vertices);
// The union of the meshes' boxes, all zero when not finite (no mesh).
Bounds tile_bounds(std::span<const GpuMapMesh> meshes);

// Puts the tile under its cell, replacing (and deleting) an older entry; then evicts while more
// than TILE_CACHE_CAPACITY remain: the least recently used unwanted tile, else the least recently
// used of all. Evicted cells are appended to `evicted`.
void insert_tile(TileMap& tiles, const TileCell& cell, GpuTile tile, std::span<const TileCell> wanted,
                 std::vector<TileCell>& evicted, const MeshDeleter& delete_mesh);

// Stamps every wanted cell that is cached with the frame counter.
void stamp_wanted_tiles(TileMap& tiles, std::span<const TileCell> wanted, uint64_t frame_counter);

}  // namespace vv
