/*
 * Asks the backend for the hideout's stage and hero model, and records how the stage request
 * ended. The flags in state.showcase tie both halves together: they go up before a command is
 * sent, so repeated calls while it is out send nothing more. The stage's answers then settle those
 * flags.
 */
#include "src/main/hideout_scene.h"

#include <optional>
#include <utility>

#include "src/protocol/commands.h"
#include "src/main/top_bar.h"
#include "src/studio/stage_presets.h"
#include "src/ui/shell/shell_logic.h"

namespace vv {

void start_hideout_scene_load(AppState& state) {
  if (ui::live_match_followed(phase_byte(state.live_state), state.live_view_dismissed, state.follow_live_match))
    return;
  if (state.post_match_view || state.qa_live_wait) return;

  ShowcaseState& showcase = state.showcase;
  if (!showcase.showcase_scene_started && state.game_dir) {
    showcase.showcase_scene_started = true;
    showcase.showcase_stage_loading = true;
    state.backend.send(BackendCommand(commands::ExtractShowcaseMap{*state.game_dir, state.s2v_cli_location,
                                                                   state.blender_location, default_stage_preset()}));
  }

  const std::optional<uint32_t> hero = state.hideout_hero ? state.hideout_hero : state.profile.favorite_hero_id;
  // Compared with the last hero asked for: going from hero 7 to 12 and back to 7 sends three
  // requests.
  if (!hero || showcase.requested_studio_hero == hero) return;
  const auto asset = state.hero_assets.find(*hero);
  // Leaving requested_studio_hero untouched here lets a later call ask once the catalogue has the
  // hero.
  if (asset == state.hero_assets.end()) return;
  showcase.requested_studio_hero = *hero;
  showcase.studio_hero_loading = true;
  state.backend.send(BackendCommand(commands::ExtractStudioHero{asset->second, state.game_dir, state.s2v_cli_location}));
}

void apply_result(AppState& state, platform::GuiContext&, studio_events::ShowcaseSceneReady& event) {
  state.showcase.showcase_stage_loading = false;
  state.showcase.showcase_stage_loaded = true;
  if (state.showcase.viewport) deposit_stage(*state.showcase.viewport, std::move(event.scene));
}

void apply_result(AppState& state, platform::GuiContext&, studio_events::ShowcaseSceneFailed&) {
  // The lowered flag reopens the stage branch of start_hideout_scene_load.
  state.showcase.showcase_scene_started = false;
  state.showcase.showcase_stage_loading = false;
}

}  // namespace vv
