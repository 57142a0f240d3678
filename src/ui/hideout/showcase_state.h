#pragma once
#include <chrono>

namespace vv {

// The hideout showcase scene's flags.
struct ShowcaseState {
  std::chrono::steady_clock::time_point showcase_clock{};
  float showcase_fade = 0.0f;
  bool showcase_suspended = false;
  bool showcase_stage_loaded = false;
  bool showcase_stage_loading = false;
  bool showcase_scene_started = false;
};

}  // namespace vv
