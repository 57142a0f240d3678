#pragma once
// The scene of one moment of a replay as the 3D viewport draws it: the one record between the
// replay view, which builds it each frame (build_viewport_scene), and the renderer, which draws
// the one stored last. Positions are metres (x and z horizontal, y up), angles degrees, times
// seconds. A default scene is the one drawn before the view stores any: free eye (10.4, 24,
// 73.6), yaw 0, pitch -18, fov 68, the follow camera on slot 0, nothing else.
#include <array>
#include <cstdint>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

struct ViewportHero {
  uint32_t hero_id = 0;
  Vec3f position{};
  Vec3f velocity{};
  float yaw_deg = 0.0f;  // the view angles
  float pitch_deg = 0.0f;
  float eye_height = 0.0f;  // the body's height
  uint8_t slot = 0;
  uint8_t team = 0;
  uint8_t motion_kind = 0;  // the move state, 0..8
  bool alive = true;        // only alive heroes are drawn
  bool selected = false;    // the player chosen in the replays view
  bool own_player = false;  // the replay's own player
};

struct ViewportUnit {
  Vec3f position{};
  float yaw_deg = 0.0f;
  float scale = 1.0f;
  uint8_t team = 0;
  uint8_t neutral_kind = 0;
  uint8_t npc_kind = 0;  // 0..16, or 17 for a unit of a class the lists do not name (a plain figure)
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

struct EffectColor {
  float r = 1.0f, g = 1.0f, b = 1.0f;
};

struct ViewportAbilityCast {
  bool has_target = false;  // `target` is the cast's target, else the caster's position
  Vec3f target{};
  Vec3f origin{};  // the caster's side
  float yaw_deg = 0.0f;  // the aim, or the caster's view for a buff that follows its caster
  float pitch_deg = 0.0f;
  float progress = 0.0f;     // 0..1 over the cast's duration
  uint8_t timing_class = 0;  // the cast's style flag (1 or 0); 2 would be a long flight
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
  bool special = false;        // an ability fired as a bullet
  uint8_t shooter_slot = 255;  // 255 none
};

struct ReplayViewportScene {
  std::vector<ViewportHero> heroes;  // spawned players, alive or not
  std::vector<ViewportUnit> units;
  std::vector<ViewportWorldProp> world_props;
  std::vector<ViewportOrb> orbs;
  std::vector<ViewportAbilityObject> ability_objects;
  std::vector<ViewportAbilityCast> ability_casts;
  std::vector<ViewportTracer> tracers;
  std::vector<Vec3f> recent_kills;     // where players died in the last 5 s
  std::vector<TileCell> wanted_tiles;  // in drawing order
  Vec3f free_eye{10.4f, 24.0f, 73.6f};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = -18.0f;
  float fov_deg = 68.0f;
  float time_s = 0.0f;
  bool free_camera = false;  // else the follow camera on `followed_slot`
  bool wireframe = false;
  bool show_units = false;
  bool show_vfx = false;
  uint8_t followed_slot = 0;
};

}  // namespace vv
