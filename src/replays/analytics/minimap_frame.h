#pragma once
// The ground the minimap shows, and where a position falls on it. The minimap is square: its box
// (the timeline's frame, metres; the horizontal axes x and z) maps z to u, left to right, and x to
// v, top down, the larger x at the top.
//
// dl_midtown has a picture of its own, whose bounds are the game's minimap box there (game
// -10752 .. 10752 inches on both axes); a unit past them is held at the edge. Any other map is
// drawn as a plain box that holds every unit: the game rules' box where the recording sends one,
// widened by every building that stands outside it and by every body of the replay, then given a
// margin and made square about its centre.
#include <array>
#include <string_view>

#include "src/replays/analytics/replay_timeline.h"

namespace vv {

// A place on the minimap: u left to right, v top down, each 0 .. 1.
struct MinimapUv {
  float u = 0.5f;
  float v = 0.5f;
  bool operator==(const MinimapUv&) const = default;
};

struct MinimapFrame {
  TimelineBox box;       // square in x and z
  bool picture = false;  // the map's own picture fills the box
  bool operator==(const MinimapFrame&) const = default;
};

// Half the side of dl_midtown's picture: 10752 inches.
inline constexpr float kMidtownMinimapHalfSide = 273.1008f;
// The margin a plain box keeps around what it holds (room for a base's marker), as a share of
// its side, and its smallest side.
inline constexpr float kPlainMinimapMargin = 0.08f;
inline constexpr float kPlainMinimapMinSide = 40.0f;

// dl_midtown's picture and bounds.
MinimapFrame midtown_minimap_frame();
// The map the program has a picture for: dl_midtown (and a timeline without a map name, which the
// program reads as dl_midtown everywhere).
bool map_has_minimap_picture(std::string_view map_name);
// The frame the open replay's minimap uses (above). Reads every frame of the timeline: worked out
// once per replay.
MinimapFrame replay_minimap_frame(const ReplayTimeline& timeline);

// Minimap coordinates of a position in `box`, each held to [0, 1]; (0.5, 0.5) when x or z is not
// finite.
MinimapUv minimap_uv(const TimelineBox& box, const TimelineVec3& position);
// The ground point (x, z) at minimap coordinates (u, v) of `box`.
std::array<float, 2> minimap_ground(const TimelineBox& box, MinimapUv uv);

}  // namespace vv
