/*
 * Pure checks on sizes and indices that need no GL context; the caller passes in the driver's
 * texture limit.
 */
#include "src/replays/viewport/upload_caps.h"

#include <algorithm>

namespace vv {

bool image_fits_caps(uint32_t width, uint32_t height, size_t byte_count, int64_t gl_max_texture_size) {
  const int64_t side = std::min<int64_t>(gl_max_texture_size, kMaxTextureSide);
  if (width < 1 || height < 1 || int64_t{width} > side || int64_t{height} > side) return false;
  // Both sides are at most 4096 here, so the product stays within 67,108,864.
  return byte_count == size_t{width} * height * 4;
}

bool mesh_fits_caps(size_t float_count, std::span<const uint32_t> indices, size_t floats_per_vertex) {
  if (floats_per_vertex == 0 || float_count % floats_per_vertex != 0) return false;
  const size_t vertices = float_count / floats_per_vertex;
  if (vertices > kMaxMeshVertices || indices.size() > kMaxMeshIndices) return false;
  // With 36 floats at 12 each there are 3 vertices, so index 3 fails; an empty index list passes.
  return std::all_of(indices.begin(), indices.end(), [&](uint32_t i) { return i < vertices; });
}

}  // namespace vv
