#pragma once
// The scene of one moment of a replay as the 3D viewport draws it, and the renderer's last-frame
// statistics. Positions are metres (x and z horizontal, y up), angles degrees.
#include <array>
#include <cstdint>
#include <vector>

#include "src/core/mat4.h"
#include "src/replays/map_tiles/tile_cell.h"

namespace vv {

struct SceneHero {
  uint32_t hero_id = 0;
  Vec3f position{};
  Vec3f motion_vec{};
  float yaw_deg = 0.0f;
  float pitch_deg = 0.0f;
  float eye_height = 0.0f;
  uint8_t slot = 0;
  uint8_t team = 0;
  uint8_t alive = 0;       // 1 while alive: only alive heroes are drawn
  uint8_t move_state = 0;  // motion kind 0..8
  bool is_followed = false;
  bool is_selected = false;  // the player chosen in the replays view
  bool is_user = false;
};

struct SceneUnit {
  Vec3f origin{};
  float yaw_deg = 0.0f;
  float value = 0.0f;
  int16_t kind = 0;  // NPC model kind
  uint8_t team = 0;
  uint8_t neutral_kind = 0;
};

struct SceneProp {
  Vec3f origin{};
  float yaw_deg = 0.0f;
  float scale = 0.0f;
  uint8_t kind = 0;
};

struct SceneOrb {
  Vec3f origin{};
  float value_a = 0.0f;
  float value_b = 0.0f;  // within 0..1
  uint8_t state = 0;
  uint8_t kind = 0;
};

struct SceneDeployable {
  Vec3f origin{};
  float yaw_deg = 0.0f;
  float value_a = 0.0f;
  float value_b = 0.0f;
  uint8_t state = 0;
  uint8_t kind = 0;
};

struct SceneTracer {
  Vec3f from{};
  Vec3f to{};
  float progress = 0.0f;
  uint8_t byte_a = 0;  // team
  uint8_t byte_b = 0;  // shooter slot, 255 none
  uint8_t special = 0;  // 1 for an ability fired as a bullet
};

struct EffectColor {
  float r = 1.0f, g = 1.0f, b = 1.0f;
};

struct SceneAbilityEffect {
  Vec3f origin{};
  float value = 0.0f;
  Vec3f anchor{};
  std::array<float, 2> anchor_angles{};
  EffectColor color;
  std::array<float, 2> size{};
  float progress = 0.0f;
  uint8_t variant = 0;
  uint8_t style_kind = 0;
  uint8_t effect_kind = 0;  // ability-object kind of the cast, 0 none
  uint8_t byte_b = 0;
  bool has_target = false;
  uint8_t lobbed = 0;
  uint8_t team = 0;
};

struct ReplaySceneFrame {
  std::vector<SceneHero> heroes;
  std::vector<SceneUnit> world_entities;
  std::vector<SceneProp> props;
  std::vector<SceneOrb> orbs;
  std::vector<SceneDeployable> deployables;
  std::vector<SceneTracer> tracers;
  std::vector<SceneAbilityEffect> ability_effects;
  std::vector<Vec3f> recent_kills;
  std::vector<TileCell> tile_cells;
  Vec3f free_eye{};
  float free_yaw_deg = 0.0f;
  float free_pitch_deg = 0.0f;
  float fov_deg = 0.0f;
  float current_time_s = 0.0f;
  uint8_t free_camera = 0;  // 1 in the free camera
  bool show_units = false;
  bool show_vfx = false;
  bool show_wireframe = false;
  uint8_t followed_slot = 0;
};

// The renderer's last drawn frame: the clamped interval since the previous paint and the time
// spent drawing (ms), the smoothed rate, draw calls and triangles.
struct ViewportFrameStats {
  float ms = 0.0f;
  float cpu_ms = 0.0f;
  float avg_fps = 0.0f;
  uint32_t draws = 0;
  uint32_t tris = 0;
  bool operator==(const ViewportFrameStats&) const = default;
};

}  // namespace vv
