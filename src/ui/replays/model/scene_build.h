#pragma once
// The viewport scene of the playback moment: built from the view state and the sampled rows each
// frame, used for the renderer, the marks over it, the map tiles to load and entering the free
// camera. No GUI code.
#include <cstdint>
#include <span>
#include <vector>

#include "src/replays/analytics/player_state_at.h"
#include "src/replays/map_tiles/map_records.h"
#include "src/replays/viewport/viewport_scene.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// Units whose NPC kind is outside 0..16 are left out.
ReplayViewportScene build_viewport_scene(const ReplayViewState& view, const PlayerRows& rows,
                                         std::span<const TimelineUnit> entities);
// Switches to the free camera, starting from what the camera shows now; a free camera stays.
void init_free_camera_from_view(ReplayViewState& view);
// Cells of the current scene not yet in requested_tiles, in scene order.
std::vector<TileCell> scene_tiles_to_load(const ReplayViewState& view, const PlayerRows& rows);
// Present cells within two columns and rows of the point's cell, nearest centre first.
std::vector<TileCell> tile_cells_near(const MapAtlas& atlas, float x, float z);
// Props within the radius of (cx, cz) that stand at game time g.
std::vector<ViewportWorldProp> visible_world_props(std::span<const WorldProp> props, float cx, float cz,
                                                   float radius_sq, std::span<const WorldPropBreak> breaks, float g);
// Shortest-arc blend of two yaws, result in (-180, 180].
float blend_yaw(float a, float b, float f);

}  // namespace vv
