#pragma once
// The scene one paint draws, converted from the stored scene frame: the heroes, the wanted tile
// cells in drawing order, the camera inputs and the scene switches. Metres, +Y up, degrees.
#include <cstdint>
#include <vector>

#include "src/replays/viewport/scene_frame.h"

namespace vv {

struct ViewportHero {
  uint32_t hero_id = 0;
  Vec3f position{};
  Vec3f velocity{};
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float eye_height = 0.0f;
  uint8_t slot = 0;
  uint8_t team = 0;
  uint8_t motion_kind = 0;
  uint8_t visible = 1;
  uint8_t first_highlight = 0;   // the player chosen in the replays view
  uint8_t second_highlight = 0;  // the player's own flag of the replay
};

struct ReplayViewportScene {
  std::vector<ViewportHero> heroes;
  std::vector<TileCell> wanted_tiles;
  Vec3f free_eye{10.4f, 24.0f, 73.6f};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = -18.0f;
  float fov_deg = 68.0f;
  float time_s = 0.0f;
  uint8_t camera_mode = 0;  // 0 follow camera, 1 free camera
  uint8_t wireframe = 0;
  uint8_t followed_slot = 0;
  uint8_t show_units = 0;
  uint8_t show_casts = 0;
};

ReplayViewportScene to_viewport_scene(const ReplaySceneFrame& frame);

// The scene frame drawn before the overlay stores one: free eye (10.4, 24, 73.6), yaw 0, pitch -18,
// fov 68, follow camera on slot 0, nothing else.
ReplaySceneFrame initial_scene_frame();

}  // namespace vv
