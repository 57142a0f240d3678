#pragma once
// What the 3D renderer keeps of uploaded geometry, programs and map data, without any GL header:
// GL object names are uint32_t (0 = not made), uniform locations optional int32_t (absent when GL
// answered -1).
//
// Vertex formats, in bytes (all floats GL_FLOAT, not normalised):
//   static lit (12 floats, stride 48): position 0, normal 12, uv 24, colour RGBA 32 -> locations 0..3
//   legacy model (8 floats, stride 32): position 0, normal 12, uv 24; location 3 disabled
//   skinned (stride 72): the static 48 bytes, joints 4 x u16 at 48 (integer attribute 4), weights
//     4 floats at 56 (location 5)
//   effect (9 floats, stride 36): position 0, uv 12, colour 20; uv.x >= 1.5 marks a glow sprite
//   sky quad (4 floats, stride 16): clip position 0, uv 8
// Indices are u32 triangles.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "src/core/mat4.h"
#include "src/platform/gui_context.h"
#include "src/replays/map_tiles/map_records.h"
#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

using UniformLocation = std::optional<int32_t>;

inline constexpr size_t kStaticVertexFloats = 12;
inline constexpr size_t kLegacyVertexFloats = 8;
inline constexpr size_t kEffectVertexFloats = 9;

// A vertex array with its one buffer (sky quad, effects).
struct VertexArrayBuffer {
  uint32_t vao = 0;
  uint32_t vbo = 0;
};

// The objects of one static mesh, as create_mesh_vao makes them.
struct MeshObjects {
  uint32_t vao = 0;
  uint32_t vbo = 0;
  uint32_t ebo = 0;
};

// One uploaded static model mesh.
struct GpuMesh {
  std::array<float, 4> base_color{1, 1, 1, 1};
  uint32_t index_count = 0;
  float alpha_cutoff = 0.5f;
  uint32_t texture = 0;  // 0: drawn with the white texture
  uint32_t vao = 0, vbo = 0, ebo = 0;
  uint8_t alpha_mode = 0;  // 0 opaque, 1 mask, 2 blend
  bool has_vertex_color = false;
  bool double_sided = false;
};

// One uploaded model: its meshes and the textures made for it, deleted with it.
struct GpuModel {
  std::vector<GpuMesh> meshes;
  std::vector<uint32_t> textures;
};
using GpuModelMap = std::map<uint8_t, GpuModel>;

// One uploaded mesh of a map layer or tile.
struct GpuMapMesh {
  std::optional<uint32_t> texture_slot;  // index into map_textures, resolved when drawing
  uint32_t vao = 0, vbo = 0, ebo = 0;
  uint32_t index_count = 0;
  std::array<float, 4> base_color{1, 1, 1, 1};
  float alpha_cutoff = 0.5f;
  Vec3f bounds_min{}, bounds_max{};  // all zero when a bound is not finite
  bool double_sided = false;
  uint8_t alpha_mode = 0;
  // The map mesh's surface class: 0 or 1 no distance limit, 2 within 220 m, 3 and above 140 m.
  uint8_t distance_class = 0;
};

// One uploaded skinned mesh of a hero rig.
struct GpuSkinnedMesh {
  std::array<float, 4> base_color{1, 1, 1, 1};
  uint32_t index_count = 0;
  int32_t bone_offset = -1;  // first palette row of its skin; -1 without a skin
  uint32_t rigid_fallback_index = 0;
  float alpha_cutoff = 0.5f;
  uint32_t texture = 0;
  uint32_t vao = 0, vbo = 0, ebo = 0;
  uint8_t alpha_mode = 0;
  bool double_sided = false;
};

// One cached tile cell.
struct GpuTile {
  std::vector<GpuMapMesh> meshes;
  uint64_t last_used = 0;  // frame_counter when inserted or last wanted
  Vec3f bounds_min{}, bounds_max{};
};

// Map extent (min x, max x, min z, max z) and grid (columns, rows) of the uploaded map.
struct MapGrid {
  std::array<float, 4> extent{};
  std::array<uint8_t, 2> grid{};
  bool operator==(const MapGrid&) const = default;
};

// The part of a MapAtlas that reaches the GPU.
struct MapUpload {
  std::vector<std::shared_ptr<const platform::RgbaImage>> textures;
  std::vector<MapMesh> overview;
  std::vector<MapMesh> ziplines;
  std::vector<MapMesh> ropes;
  std::optional<platform::RgbaImage> sky;
  std::optional<platform::RgbaImage> rope_image;
  MapGrid grid;
};
// Copies of the atlas's layers and images; the textures are shared, not duplicated. Grid counts
// above 255 read as 255.
MapUpload map_upload_from_atlas(const MapAtlas& atlas);
// The atlas's ground rectangle as MapGrid holds it: min x, max x, min z, max z.
std::array<float, 4> atlas_extent(const MapAtlas& atlas);

// A tile cell's meshes waiting for the next paint.
struct PendingTile {
  TileCell cell;
  std::vector<MapMesh> meshes;
};

struct LitUniforms {
  UniformLocation vp, model, light_vp, cam_pos, base_color, team_rim, is_grid, shadow_enabled, has_vertex_color,
      alpha_mode, alpha_cutoff, tex, shadow_map;
};
struct SkinnedLitUniforms {
  LitUniforms lit;
  UniformLocation bone_offset, rigid_fallback_idx, bone_tex;
};
struct DepthUniforms {
  UniformLocation light_vp, model;
};
struct SkinnedDepthUniforms {
  UniformLocation light_vp, model, bone_tex, bone_offset, rigid_fallback_idx;
};
struct SkyUniforms {
  UniformLocation has_sky, cam_fwd, cam_right, cam_up, tan_half_fov, aspect, sky_tex;
};
struct EffectsUniforms {
  UniformLocation vp, glow_tex, has_glow_tex;
};

}  // namespace vv
