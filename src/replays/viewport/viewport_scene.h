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

struct ViewportUnit {
  Vec3f position{};
  float yaw_deg = 0.0f;
  float scale = 1.0f;
  uint8_t team = 0;
  uint8_t neutral_kind = 0;
  uint8_t npc_kind = 0;
};

struct ViewportWorldProp {
  Vec3f position{};
  float yaw_deg = 0.0f;
  float scale = 1.0f;
  uint8_t kind = 0;  // 0..3
};

struct ViewportOrb {
  Vec3f position{};
  float scale = 1.0f;
  float phase = 0.0f;  // 0..1 over the orb's flight
  uint8_t team = 0;
  uint8_t kind = 0;  // 0..3
};

struct ViewportAbilityObject {
  Vec3f position{};
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float scale = 1.0f;
  uint8_t team = 0;
  uint8_t kind = 0;  // 0 none, 1..26
};

inline constexpr uint8_t kCastHasTarget = 1;

struct ViewportAbilityCast {
  uint8_t flags = 0;  // kCastHasTarget
  Vec3f target{};
  Vec3f origin{};  // the caster's side
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float progress = 0.0f;
  uint8_t timing_class = 0;  // 2 long flight
  uint8_t kind = 0;          // ability-object kind, 0 none
  uint8_t team = 0;
  // Read by the effects builder.
  uint8_t shape = 0;
  uint8_t lobbed = 0;
  EffectColor colour;
  float size = 0.0f;
  float range = 0.0f;
};

struct ViewportTracer {
  Vec3f start{};
  Vec3f end{};
  float phase = 0.0f;
  uint8_t team = 0;
  uint8_t special = 0;
};

struct ReplayViewportScene {
  std::vector<ViewportHero> heroes;
  std::vector<ViewportUnit> units;
  std::vector<ViewportWorldProp> world_props;
  std::vector<ViewportOrb> orbs;
  std::vector<ViewportAbilityObject> ability_objects;
  std::vector<ViewportAbilityCast> ability_casts;
  std::vector<ViewportTracer> tracers;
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

// Every list of the frame; units whose NPC kind is outside 0..16 are left out.
ReplayViewportScene to_viewport_scene(const ReplaySceneFrame& frame);

// The scene frame drawn before the overlay stores one: free eye (10.4, 24, 73.6), yaw 0, pitch -18,
// fov 68, follow camera on slot 0, nothing else.
ReplaySceneFrame initial_scene_frame();

}  // namespace vv
