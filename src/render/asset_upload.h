#pragma once
// The paint's upload of what the result pump deposited: the map (replacing the previous one
// wholly), the glow image and the tile cells, in that order; the model stages follow with the
// models. Everything deposited is consumed, uploaded or not; a failure only leaves a piece out.
#include <optional>
#include <span>

#include "src/replays/map_tiles/map_records.h"
#include "src/replays/viewport/renderer_state.h"

namespace vv {

// One map mesh; none for a mesh without vertices or indices, outside the upload limits, or whose
// GL objects are not made.
std::optional<GpuMapMesh> upload_map_mesh(const MapMesh& mesh);

// Drains the upload inbox. `wanted` protects the scene's tile cells from eviction.
void upload_viewport_assets(ViewportRendererState& state, std::span<const TileCell> wanted);

}  // namespace vv
