/*
 * Builds flat lists of draw items for the opaque and the blend pass from the frame's planes, eye,
 * focus and wanted tile order. Both passes share one routine that filters overview and tile meshes
 * by alpha family, then by culling, so a mesh never lands in both lists. The opaque plan then
 * appends ziplines and ropes. Nothing is stored between calls; items point into the input's
 * meshes, so those must outlive the list.
 */
#include "src/replays/viewport/map_pass_plan.h"

namespace vv {

uint32_t map_mesh_texture(const std::optional<uint32_t>& slot, std::span<const uint32_t> map_textures,
                          uint32_t white_texture) {
  // The range is tested before indexing, and a texture name of 0 counts as not made.
  if (slot && *slot < map_textures.size() && map_textures[*slot] != 0) return map_textures[*slot];
  return white_texture;
}

uint32_t rope_mesh_texture(const std::optional<uint32_t>& slot, uint32_t rope_texture, uint32_t white_texture) {
  // An empty slot compares unequal to 0, so a rope mesh without a slot gets white.
  return slot == 0u && rope_texture != 0 ? rope_texture : white_texture;
}

bool distance_class_allows(uint8_t distance_class, float distance_sq) {
  if (distance_class <= 1) return true;
  // Squared metres: 220² = 48,400 and 140² = 19,600.
  return distance_sq <= (distance_class == 2 ? 48'400.0f : 19'600.0f);
}

namespace {

// The overview and tile meshes of one alpha family, in drawing order.
void plan_overview_and_tiles(const MapPassInput& in, const FrameView& view, bool blend, bool shadow_pass_ran,
                             std::vector<MapDrawItem>& out) {
  // Stands in for a null tile map: no overview mesh is hidden and no tile is found.
  const TileMap empty;
  const TileMap& tiles = in.tiles ? *in.tiles : empty;
  const auto family = [blend](const GpuMapMesh& m) { return (m.alpha_mode == 2) == blend; };
  for (const GpuMapMesh& m : in.overview) {
    if (!family(m) || !aabb_in_frustum(view.planes, m.bounds_min, m.bounds_max)) continue;
    if (!tiles.empty() && visible_tile_range(m.bounds_min[0], m.bounds_min[2], m.bounds_max[0], m.bounds_max[2],
                                             in.grid, view.tile_order, tiles))
      continue;
    out.push_back({&m, map_mesh_texture(m.texture_slot, in.map_textures, in.white_texture), false, MapLayer::Overview});
  }
  for (const TileCell& cell : view.tile_order) {
    const auto it = tiles.find(cell);
    if (it == tiles.end()) continue;
    const GpuTile& tile = it->second;
    if (!aabb_in_frustum(view.planes, tile.bounds_min, tile.bounds_max)) continue;
    // 64² = 4,096. A cell beyond that spares its opaque meshes their own focus test.
    const bool cell_near_focus =
        shadow_pass_ran && box_distance_sq(view.focus, tile.bounds_min, tile.bounds_max) <= 4096.0f;
    for (const GpuMapMesh& m : tile.meshes) {
      if (!family(m)) continue;
      // Classes 0 and 1 have no limit, so their distance is not computed.
      if (m.distance_class >= 2 &&
          !distance_class_allows(m.distance_class, box_distance_sq(view.eye, m.bounds_min, m.bounds_max)))
        continue;
      if (!aabb_in_frustum(view.planes, m.bounds_min, m.bounds_max)) continue;
      // Blend meshes take shadows at whatever distance once the shadow pass ran; opaque ones must
      // also lie within 56 m (56² = 3,136) of the focus.
      const bool shadow = blend ? shadow_pass_ran
                                : cell_near_focus && box_distance_sq(view.focus, m.bounds_min, m.bounds_max) <= 3136.0f;
      out.push_back({&m, map_mesh_texture(m.texture_slot, in.map_textures, in.white_texture), shadow, MapLayer::Tile});
    }
  }
}

}  // namespace

std::vector<MapDrawItem> plan_opaque_map(const MapPassInput& in, const FrameView& view, bool shadow_pass_ran) {
  std::vector<MapDrawItem> out;
  plan_overview_and_tiles(in, view, false, shadow_pass_ran, out);
  // Ziplines and ropes skip the alpha-mode test, so they are planned here whatever their mode.
  for (const GpuMapMesh& m : in.ziplines)
    if (aabb_in_frustum(view.planes, m.bounds_min, m.bounds_max))
      out.push_back({&m, map_mesh_texture(m.texture_slot, in.map_textures, in.white_texture), false, MapLayer::Zipline});
  for (const GpuMapMesh& m : in.ropes)
    if (aabb_in_frustum(view.planes, m.bounds_min, m.bounds_max))
      out.push_back({&m, rope_mesh_texture(m.texture_slot, in.rope_texture, in.white_texture), false, MapLayer::Rope});
  return out;
}

std::vector<MapDrawItem> plan_blend_map(const MapPassInput& in, const FrameView& view, bool shadow_pass_ran) {
  std::vector<MapDrawItem> out;
  plan_overview_and_tiles(in, view, true, shadow_pass_ran, out);
  return out;
}

}  // namespace vv
