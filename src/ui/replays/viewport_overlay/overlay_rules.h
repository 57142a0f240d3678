#pragma once
// The viewport overlay's rules without the GUI: the shared text and stroke helpers, camera
// steering by drag, wheel and keys, hit-point bars and the aim reticle.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/replays/painter/painter.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

// (p − min) / max(size, 1), each coordinate within [0, 1].
std::array<float, 2> normalize_in_rect(const ScreenRect& rect, std::array<float, 2> p);
// The slot's hero as the minimap, the HUD and the 3D cards name it (replay_hero_name: "Hero
// {id}" for one the lists do not name, never the player's name); "Player {slot + 1}" for a slot
// no player holds.
std::string slot_hero_name(const std::vector<ReplayPlayer>& players, uint8_t slot,
                           const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);
// The first n characters (n at least 1), and "…" when the text had more.
std::string truncate_with_ellipsis(std::string_view text, size_t n);
// An open polyline through points in [0, 1]² of rect; nothing for fewer than 2 points, a width
// of 0 or less, or a fully transparent colour.
void paint_normalized_stroke(ui::Painter& painter, const ScreenRect& rect, const std::vector<std::array<float, 2>>& points,
                             ui::Rgba color, float width);

// A look drag of (dx, dy) points: enters the free camera, turns and tilts it.
void apply_look_drag(ReplayViewState& view, float dx, float dy);
// A wheel step: speed in the free camera, field of view when following.
void apply_wheel(ReplayViewState& view, float wy);
struct FlightKeys {
  bool w = false, a = false, s = false, d = false, e = false, q = false;
  bool shift = false, ctrl = false;
};
// One frame of flight; true when the eye moved.
bool apply_flight(ReplayViewState& view, const FlightKeys& keys, float frame_time);

struct BarRect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// Whether a hero gets a hit-point bar: only over a body the renderer drew, whose head point lies
// at most 12 points outside the viewport and which stands at least kMinBarBodyHeight points
// tall on screen (a speck in the distance gets none).
inline constexpr float kMinBarBodyHeight = 8.0f;
bool hero_bar_shown(bool body_drawn, const std::optional<std::array<float, 2>>& head, float body_height,
                    const ScreenRect& r);
// The 56 × 7 bar 8 points above the head point, kept inside the viewport's margins.
BarRect hero_bar_rect(std::array<float, 2> head, const ScreenRect& r);
// min(hp / max(max_hp, hp, 1), 1).
float bar_fill_fraction(uint16_t hp, uint16_t max_hp);

struct UnitBarKind {
  float height_m;
  float width, bar_height;
  bool large;
};
UnitBarKind unit_bar_kind(uint8_t unit_kind);
// Indexes of the entities within 62 m of the eye, large kinds first, then nearest; at most 28.
std::vector<size_t> unit_bar_candidates(const std::vector<TimelineUnit>& entities, const Vec3f& eye);

// The aim point 36 m along the followed hero's view, or none.
std::optional<Vec3f> reticle_aim_point(const PlayerFrame& row);
// Snapped to the middle of a device pixel.
std::array<float, 2> snap_to_pixel(std::array<float, 2> p, float pixels_per_point);

}  // namespace vv
