#pragma once
// The opaque map pass's choices without GL: which map meshes are drawn, in which order, with
// which texture and whether they take shadows. The overview comes first (hidden where loaded,
// wanted tiles cover it), then the wanted tiles in drawing order (class 2 surfaces within 220 m
// of the eye, classes 3 and above within 140 m; shadows within 64 m of the focus for the cell and
// 56 m for the mesh), then ziplines and ropes. Blend-mode overview and tile meshes are left to
// the blend pass.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "src/replays/viewport/frame_view.h"
#include "src/replays/viewport/gpu_records.h"
#include "src/replays/viewport/tile_cache.h"

namespace vv {

enum class MapLayer : uint8_t { Overview, Tile, Zipline, Rope };

struct MapDrawItem {
  const GpuMapMesh* mesh = nullptr;
  uint32_t texture = 0;
  bool receive_shadow = false;
  MapLayer layer = MapLayer::Overview;
};

struct MapPassInput {
  std::span<const GpuMapMesh> overview;
  std::span<const GpuMapMesh> ziplines;
  std::span<const GpuMapMesh> ropes;
  const TileMap* tiles = nullptr;
  std::span<const uint32_t> map_textures;
  uint32_t rope_texture = 0;
  uint32_t white_texture = 0;
  std::optional<MapGrid> grid;
};

// The slot's texture when it names a made one, else the white texture.
uint32_t map_mesh_texture(const std::optional<uint32_t>& slot, std::span<const uint32_t> map_textures,
                          uint32_t white_texture);
// Slot 0 is the rope texture when there is one; any other slot, or none, is white.
uint32_t rope_mesh_texture(const std::optional<uint32_t>& slot, uint32_t rope_texture, uint32_t white_texture);
// Whether a mesh of the class is drawn at this squared distance from the eye.
bool distance_class_allows(uint8_t distance_class, float distance_sq);

std::vector<MapDrawItem> plan_opaque_map(const MapPassInput& in, const FrameView& view, bool shadow_pass_ran);

// The blend-mode overview meshes (never shadowed) and tile meshes (shadowed when the shadow pass
// ran) under the same culling, coverage and distance rules; no ziplines or ropes.
std::vector<MapDrawItem> plan_blend_map(const MapPassInput& in, const FrameView& view, bool shadow_pass_ran);

}  // namespace vv
