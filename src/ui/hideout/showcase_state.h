#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/records/asset_failure.h"
#include "src/studio/rig/studio_records.h"
#include "src/studio/showcase.h"
#include "src/studio/studio_lighting.h"
#include "src/studio/studio_viewport.h"
#include "src/ui/replays/room_watch.h"

namespace vv {

// The hideout showcase scene's flags, its hero model, and the camera and lights it hands to the
// studio viewport each frame.
struct ShowcaseState {
  std::chrono::steady_clock::time_point showcase_clock{};  // the last update not skipped as suspended
  float showcase_fade = 0.0f;  // warm-up 0 ... 1 after a view change; below 1 the GUI keeps repainting
  bool showcase_suspended = false;
  bool on_screen = false;  // the central view showed the stage at the last frame
  bool showcase_stage_loaded = false;
  bool showcase_stage_loading = false;
  bool showcase_scene_started = false;
  std::optional<AssetFailure> showcase_load_error;
  // The game folder the stage was last asked from, and the stage asks not answered yet (an
  // answer while a later ask is out is of an older folder).
  std::optional<std::filesystem::path> stage_game_dir;
  uint32_t stage_answers_due = 0;
  // The files the stage and the hero shown were loaded from, asked again with when the hideout
  // is shown again (recheck_hideout_scene); none after a restart (another install, a rebuild).
  std::optional<std::filesystem::path> stage_chunk;
  std::optional<std::filesystem::path> hero_model_file;
  // The room looked for after the stage met a full disk, and after the hero's export did.
  RoomWatch stage_room;
  RoomWatch hero_room;

  // The hideout camera's pan offsets; the orbit itself is `camera` below.
  float offset_x = 0.0f;
  float offset_y = 0.0f;

  // The hideout hero's model, its failure text, the request in flight and the hero asked for.
  std::optional<LoadedHeroModel> studio_hero_model;
  std::optional<uint32_t> loaded_studio_hero;
  std::vector<StudioClip> clips;  // the installed model's, best first
  ShowcasePlayback playback;      // the installed model's idle loop
  std::optional<AssetFailure> studio_hero_error;
  bool studio_hero_loading = false;
  std::optional<uint32_t> requested_studio_hero;
  uint32_t hero_answers_due = 0;  // hero asks not answered yet (as stage_answers_due)
  // When the stage and the hero were last asked for (the window's monotonic clock): how long the
  // hideout has waited for them.
  std::optional<std::chrono::steady_clock::time_point> stage_asked_at;
  std::optional<std::chrono::steady_clock::time_point> hero_asked_at;

  // The preview camera (degrees and metres), the yaw the idle sway swings around and its clock.
  StudioViewParams orbit_view{36.0f, 14.0f, 4.0f, 2.55f, {0.0f, 0.96f, 0.0f}, 10.0f};
  StudioLightParams light_params = kHideoutLightParams;
  float base_yaw = 16.0f;
  float sway_clock = 0.0f;  // seconds
  bool auto_sway = true;
  bool user_moved = false;
  // The preview is painted even without a model.
  bool paint_always = false;
  float model_height = 1.8f;  // of the loaded model
  // The installed model's box as first posed (min x, y, z, max x, y, z): where it stands.
  std::optional<std::array<float, 6>> model_box;
  // The viewport the paint callbacks render.
  StudioViewportHandle viewport = std::make_shared<StudioViewport>();
};

// What the hideout's centre box reports instead of its spinner: the stage's load error, else the
// hero extraction's once it has ended (a failed hero never loads, so the spinner would turn forever).
inline const AssetFailure* showcase_error_text(const ShowcaseState& s) {
  if (s.showcase_load_error) return &*s.showcase_load_error;
  if (s.studio_hero_error && !s.studio_hero_loading) return &*s.studio_hero_error;
  return nullptr;
}

}  // namespace vv
