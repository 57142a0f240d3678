#pragma once
// The debug coordinates readout (F3): where the camera is and looks, in metres, game units and map
// tiles, the match and the renderer's statistics; one line of it goes to the clipboard.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/replays/viewport/projection.h"
#include "src/ui/components/colors.h"
#include "src/ui/replays/model/view_state.h"

namespace vv {

struct ReadoutHero {
  uint8_t slot = 0;
  std::string name;
  Vec3f position{};
};

struct CoordsReadout {
  std::string match_label;
  std::optional<ReadoutHero> hero;
  float time_s = 0.0f;   // replay time
  float clock_s = 0.0f;  // the match clock then (match_clock_at)
  Vec3f eye{}, look{};
  float yaw = 0.0f, pitch = 0.0f;
  Vec3f src{};
  ViewportFrameStats stats;  // drawn indices are tris x 3
  std::array<uint8_t, 2> eye_tile{}, look_tile{};
  bool free_cam = false;
  uint8_t followed_slot = 0;
  size_t loaded_tiles = 0;
};

CoordsReadout build_coords_readout(const ReplayViewState& view, const ReplayViewportScene& scene,
                                   const ReplayTimeline& timeline, const PlayerRows& rows,
                                   const std::map<uint32_t, HeroAsset>& heroes);
// Eye, look, their angles, the game-unit eye and both tiles.
void set_readout_camera(CoordsReadout& r, const Vec3f& eye, const Vec3f& look);
// The 12 × 12 tile of a point over x −380..380 and z −360..360.
std::array<uint8_t, 2> readout_tile(const Vec3f& p);

struct ReadoutLine {
  std::string text;
  ui::Rgba colour;
};
std::vector<ReadoutLine> coords_readout_lines(const CoordsReadout& r);
std::string coords_clipboard_line(const CoordsReadout& r);
// The window's top-left corner inside the viewport.
std::array<float, 2> coords_readout_origin(const ScreenRect& viewport);

// Draws the window; the copy button puts the clipboard line on the clipboard.
void draw_coords_readout(platform::GuiContext& gui, ReplayViewState& view, const CoordsReadout& readout,
                         const ScreenRect& viewport);

}  // namespace vv
