#pragma once
// The baked map atlas, one drawable mesh of a map layer, and one breakable prop or pickup.
// Positions are metres in the 3D view's frame (y up, x and z horizontal). The bake writes them
// into the atlas folder (atlas_folder.h); load_map_atlas reads them back; the replays view reads
// the atlas's bounds, tile grid, present cells and world props.
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/platform/gui_context.h"
#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

// Floats per vertex of a MapMesh: position xyz, normal xyz, texture uv, colour rgba.
inline constexpr size_t kMapVertexFloats = 12;

struct MapMesh {
  std::vector<float> vertices;    // kMapVertexFloats per vertex
  std::vector<uint32_t> indices;  // three per triangle, each below the vertex count
  std::optional<uint32_t> texture;  // index into MapAtlas::textures
  std::array<float, 4> base_color{1.0f, 1.0f, 1.0f, 1.0f};
  float metallic = 0.0f;
  float roughness = 1.0f;
  uint8_t alpha_mode = 0;  // 0 opaque, 1 mask (cut at alpha_cutoff), 2 blend
  float alpha_cutoff = 0.5f;
  bool double_sided = false;
  uint8_t surface_class = 0;  // 0 ground or structure, 2 metal trim, 3 prop

  bool operator==(const MapMesh&) const = default;
};

// A breakable or pickup placed in the map; kind 0 wooden crate, 1 tough crate, 2 item
// container, 3 floating health pickup (as WorldPropBreak's).
struct WorldProp {
  Vec3f origin{};
  float yaw_deg = 0.0f;
  float scale = 1.0f;
  uint8_t kind = 0;
  float initial_spawn_s = 0.0f;  // game time it first stands
  float respawn_s = 0.0f;        // time a broken one takes to stand again

  bool operator==(const WorldProp&) const = default;
};

struct MapAtlas {
  std::filesystem::path dir;  // the atlas folder; tile layers are requested from it
  float min_x = 0.0f, max_x = 0.0f, min_z = 0.0f, max_z = 0.0f;
  uint32_t grid_x = 1, grid_y = 1;  // grid_y counts the cells along z
  std::vector<TileCell> cells;      // the cells that have a tile layer, in manifest order
  std::optional<platform::RgbaImage> sky;
  // One image per texture table entry; every entry that does not decode shares one white 1 × 1.
  std::vector<std::shared_ptr<const platform::RgbaImage>> textures;
  std::vector<MapMesh> overview;
  std::vector<MapMesh> ropes;
  std::vector<MapMesh> ziplines;
  std::optional<platform::RgbaImage> rope_texture;
  std::vector<WorldProp> props;
};

}  // namespace vv
