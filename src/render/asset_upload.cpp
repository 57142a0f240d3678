/*
 * Moves map, glow, tile and model data that waits in the renderer state into GL objects.
 * upload_viewport_assets is the entry point and takes each pending item out of the state before
 * uploading it. A GL context must be current throughout.
 */
#include "src/render/asset_upload.h"

#include <epoxy/gl.h>

#include <utility>

#include "src/render/gl_resources.h"
#include "src/render/model_upload.h"
#include "src/replays/viewport/upload_caps.h"

namespace vv {
namespace {

// Meshes that upload_map_mesh refuses are left out, so positions in the result need not match
// those in the input.
std::vector<GpuMapMesh> upload_layer(const std::vector<MapMesh>& meshes) {
  std::vector<GpuMapMesh> out;
  for (const MapMesh& m : meshes)
    if (auto up = upload_map_mesh(m)) out.push_back(*up);
  return out;
}

// Streamed tiles go along with the map, since they belong to its grid.
void release_map(ViewportRendererState& s) {
  for (uint32_t& t : s.map_textures) delete_texture(t);
  s.map_textures.clear();
  for (auto* layer : {&s.overview_meshes, &s.zipline_meshes, &s.rope_meshes}) {
    for (const GpuMapMesh& m : *layer) delete_map_mesh(m);
    layer->clear();
  }
  delete_texture(s.rope_texture);
  for (const auto& [cell, tile] : s.tile_meshes)
    for (const GpuMapMesh& m : tile.meshes) delete_map_mesh(m);
  s.tile_meshes.clear();
  delete_texture(s.sky_texture);
}

void upload_map(ViewportRendererState& s, MapUpload map, int64_t max_texture) {
  release_map(s);
  s.map_grid = map.grid;
  s.map_textures.reserve(map.textures.size());
  // A missing image still takes a slot, holding 0, so the textures after it keep the positions
  // that meshes refer to by number.
  for (const auto& image : map.textures) s.map_textures.push_back(image ? create_gl_texture(*image, max_texture) : 0);
  if (map.sky) s.sky_texture = create_sky_texture(*map.sky, max_texture);
  s.overview_meshes = upload_layer(map.overview);
  s.zipline_meshes = upload_layer(map.ziplines);
  if (map.rope_image) s.rope_texture = create_gl_texture(*map.rope_image, max_texture);
  s.rope_meshes = upload_layer(map.ropes);
}

// The old glow is deleted first, so a failed upload leaves none. The wrap calls act on the bound
// texture and rely on create_gl_texture leaving the new one bound.
void upload_glow(ViewportRendererState& s, const platform::RgbaImage& image, int64_t max_texture) {
  delete_texture(s.glow_texture);
  const uint32_t tex = create_gl_texture(image, max_texture);
  if (tex == 0) return;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  s.glow_texture = tex;
}

// Each tile is stamped with the current frame and bounded by the meshes that did upload. Its
// source meshes are cleared before the next tile, which keeps memory down during a large batch.
void upload_tiles(ViewportRendererState& s, std::vector<PendingTile> tiles, std::span<const TileCell> wanted) {
  for (PendingTile& t : tiles) {
    // Cells outside the map's grid are dropped; before the first map they are kept until it comes.
    if (s.map_grid && !cell_in_grid(t.cell, *s.map_grid)) continue;
    GpuTile tile;
    tile.meshes = upload_layer(t.meshes);
    tile.last_used = s.frame_counter;
    const Bounds b = tile_bounds(tile.meshes);
    tile.bounds_min = b.min;
    tile.bounds_max = b.max;
    insert_tile(s.tile_meshes, t.cell, std::move(tile), wanted, s.evicted_tiles, delete_map_mesh);
    t.meshes = {};
  }
}

}  // namespace

// Empty and oversized meshes are turned away before any GL object exists, so those paths have
// nothing to free.
std::optional<GpuMapMesh> upload_map_mesh(const MapMesh& mesh) {
  if (mesh.vertices.empty() || mesh.indices.empty()) return std::nullopt;
  if (!mesh_fits_caps(mesh.vertices.size(), mesh.indices, kStaticVertexFloats)) return std::nullopt;
  const Bounds b = vertex_bounds(mesh.vertices);
  const auto objects = create_mesh_vao(mesh.vertices, mesh.indices);
  if (!objects) return std::nullopt;
  GpuMapMesh g;
  g.texture_slot = mesh.texture;
  g.vao = objects->vao;
  g.vbo = objects->vbo;
  g.ebo = objects->ebo;
  g.index_count = static_cast<uint32_t>(mesh.indices.size());
  g.base_color = mesh.base_color;
  g.alpha_cutoff = mesh.alpha_cutoff;
  g.bounds_min = b.min;
  g.bounds_max = b.max;
  g.double_sided = mesh.double_sided;
  g.alpha_mode = mesh.alpha_mode;
  g.distance_class = mesh.surface_class;
  return g;
}

void upload_viewport_assets(ViewportRendererState& s, std::span<const TileCell> wanted) {
  if (!s.pending_map && !s.pending_glow_image && s.pending_tiles.empty() && !models_pending(s)) return;
  const int64_t max_texture = gl_max_texture_size();
  // The map must come before the tiles: upload_map releases every tile held and sets the grid that
  // upload_tiles filters by. std::exchange empties the slot, whereas a moved-from optional would
  // still count as pending next time.
  if (auto map = std::exchange(s.pending_map, std::nullopt)) upload_map(s, std::move(*map), max_texture);
  if (auto glow = std::exchange(s.pending_glow_image, std::nullopt)) upload_glow(s, *glow, max_texture);
  if (!s.pending_tiles.empty()) upload_tiles(s, std::exchange(s.pending_tiles, {}), wanted);
  upload_model_stages(s, max_texture);
}

}  // namespace vv
