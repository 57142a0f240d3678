/*
 * Gathers the parts of a map atlas that the GPU needs into one upload record, with its extent and
 * grid size.
 */
#include "src/replays/viewport/gpu_records.h"

#include <algorithm>

namespace vv {

MapUpload map_upload_from_atlas(const MapAtlas& atlas) {
  MapUpload up;
  up.textures = atlas.textures;
  up.overview = atlas.overview;
  up.ziplines = atlas.ziplines;
  up.ropes = atlas.ropes;
  up.sky = atlas.sky;
  up.rope_image = atlas.rope_texture;
  up.grid.extent = atlas_extent(atlas);
  // Capped before narrowing, since a plain cast would wrap 300 to 44.
  up.grid.grid = {static_cast<uint8_t>(std::min<uint32_t>(atlas.grid_x, 255)),
                  static_cast<uint8_t>(std::min<uint32_t>(atlas.grid_y, 255))};
  return up;
}

std::array<float, 4> atlas_extent(const MapAtlas& atlas) { return {atlas.min_x, atlas.max_x, atlas.min_z, atlas.max_z}; }

}  // namespace vv
