#pragma once
// Stand-alone drawing routines of the minimap: the schematic map, both teams' lane routes, the
// camera's view cone, a note's pin, the diamond and ring-sector gauges. They keep no state, so
// the annotation previews draw with them as well.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/replays/analytics/match_state_at.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/replays/painter/painter.h"

namespace vv {

using Uv = std::array<float, 2>;

// uv placed in rect: each component within [0, 1], a non-finite one taken as 0.5.
ui::Point2 minimap_point(const ScreenRect& rect, Uv uv);

struct LaneAnchor {
  Uv uv{0.5f, 0.5f};
  uint8_t lane = 0;  // 0: no lane
  bool operator==(const LaneAnchor&) const = default;
};

struct LaneAnchors {
  Uv base{0.5f, 0.5f};
  std::vector<LaneAnchor> base_guardians;
  std::vector<LaneAnchor> walkers;
  std::vector<LaneAnchor> lane_guardians;
};

// A team's Patron, paired base guardians, walkers and lane guardians, each list sorted by u.
LaneAnchors collect_lane_anchors(const std::vector<MinimapObjective>& objectives, uint8_t team);
// For each entry of `a` an entry of `b` (each used once): same lane first, then the nearest in u
// within 0.25.
std::vector<std::optional<Uv>> match_lane_anchors(const std::vector<LaneAnchor>& a, const std::vector<LaneAnchor>& b);
// The uniform Catmull-Rom curve through the points: six samples per segment and the last point.
std::vector<ui::Point2> catmull_rom_points(const std::vector<ui::Point2>& points);
// The routes of both teams' lanes, from base to the middle line, each a list of uv.
struct LaneRoutes {
  std::vector<std::vector<Uv>> amber;
  std::vector<std::vector<Uv>> sapphire;
};
LaneRoutes lane_routes(const std::vector<MinimapObjective>& objectives);

struct CameraMarker {
  Uv uv{0.5f, 0.5f};
  Uv direction{0.0f, -1.0f};  // unit vector on the map
  float half_angle = 0.0f;    // radians
  bool free_camera = false;
};

// A note's label: the text up to 22 characters, else its first 21 and "…".
std::string note_pin_label(const std::string& text);

// dl_midtown's drawn stand-in while its picture is not there.
void paint_schematic_map(ui::Painter& painter, const ScreenRect& rect);
// A map the program has no picture for: a plain box with a faint grid and the map's name in its
// top-left corner.
void paint_plain_map(ui::Painter& painter, const ScreenRect& rect, std::string_view map_name);
void paint_lane_routes(ui::Painter& painter, const ScreenRect& map, const std::vector<MinimapObjective>& objectives,
                       float s);
void paint_lane_splines(ui::Painter& painter, const ScreenRect& map, float s, uint8_t team,
                        const std::vector<std::vector<Uv>>& routes);
void paint_camera_cone(ui::Painter& painter, const ScreenRect& map, const CameraMarker& marker, float s);
void paint_note_pin(ui::Painter& painter, const ScreenRect& map, const TextNoteAnnotation& note, bool compact);
// A diamond filled from the bottom up to fraction f, then outlined in #0E1014.
void paint_diamond_gauge(ui::Painter& painter, ui::Point2 c, float r, float f, ui::Rgba fill, ui::Rgba background,
                         float outline_width);
struct SectorOutline {
  ui::Rgba color{};
  float width = 0.0f;
};
// A ring between two radii from angle a0 to a1 (clockwise on screen), filled and/or outlined.
void paint_ring_sector(ui::Painter& painter, ui::Point2 c, float r_in, float r_out, float a0, float a1, ui::Rgba fill,
                       bool outline, SectorOutline stroke);

}  // namespace vv
