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

  // The hideout hero's model, its failure text, the request in flight and the hero asked for.
  std::optional<SkinnedHeroModel> studio_hero_model;
  std::optional<std::string> studio_hero_error;
  bool studio_hero_loading = false;
  std::optional<uint32_t> requested_studio_hero;
};

}  // namespace vv
