#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/studio/studio_records.h"

namespace vv {

// The hideout showcase scene's flags and its hero model.
struct ShowcaseState {
  std::chrono::steady_clock::time_point showcase_clock{};
  float showcase_fade = 0.0f;
  bool showcase_suspended = false;
  bool showcase_stage_loaded = false;
  bool showcase_stage_loading = false;
  bool showcase_scene_started = false;
  std::optional<std::string> showcase_load_error;

  // The orbit camera: degrees, metres; base_yaw is what the idle sway swings around.
  float yaw = 16.0f;
  float pitch = 3.5f;
  float distance = 3.0f;
  float offset_x = 0.0f;
  float offset_y = 0.0f;
  float target_height = 1.1f;
  float base_yaw = 16.0f;
  bool camera_user_controlled = false;
  // The loaded hero's height in metres.
  float hero_height = 1.8f;

  // The hideout hero's model, its failure text, the request in flight and the hero asked for.
  std::optional<SkinnedHeroModel> studio_hero_model;
  std::optional<std::string> studio_hero_error;
  bool studio_hero_loading = false;
  std::optional<uint32_t> requested_studio_hero;
};

}  // namespace vv
