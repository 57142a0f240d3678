/*
 * Moves the central view between the live match, the hideout with its showcase, and the builds.
 * Most functions pick the needed parts out of AppState and forward them to a feature function of
 * the same name, with the hooks as the way back into the shared state. The paths that bring the
 * showcase back reset its fade and clock and end in start_hideout_scene_load, which decides
 * whether the scene is held back. State changes therefore have to be made before that call.
 */
#include "src/main/view_transitions.h"

#include <utility>
#include <vector>

#include "src/core/text.h"
#include "src/studio/tool_locations.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/shell/shell_logic.h"
#include "src/ui/builds/builds_actions.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {

// The hooks capture the state by reference, so they must not outlive it.
LiveMatchHooks live_match_hooks(AppState& state) {
  LiveMatchHooks hooks;
  hooks.suspend_showcase = [&state] {
    state.hideout.showcase.showcase_suspended = true;
    state.hideout.showcase.showcase_fade = 0.0f;
  };
  hooks.resume_showcase = [&state] {
    state.hideout.showcase.showcase_suspended = false;
    state.hideout.showcase.showcase_fade = 0.0f;
    // Restarts the showcase's time from now, so the time spent suspended does not count.
    state.hideout.showcase.showcase_clock = state.clock->monotonic();
    start_hideout_scene_load(state);
  };
  hooks.show_match_tab = [&state] { state.active_view = kViewHideoutHistory; };
  // Forced, so the load does not depend on the build file having changed.
  hooks.reload_builds = [&state] { request_builds_load(state, true); };
  return hooks;
}

void open_match(AppState& state, uint64_t match_id) {
  open_match(state.live_match, match_id, state.account_id, live_match_hooks(state), state.backend.command_sender);
}

void return_to_hideout(AppState& state) {
  return_to_hideout(state.live_match, live_match_hooks(state), state.backend.command_sender);
}

void select_hero(AppState& state, uint32_t hero_id) {
  // An empty hideout_hero also counts as different, so the first choice goes through.
  if (state.hideout.hideout_hero != hero_id) {
    state.hideout.hideout_hero = hero_id;
    ShowcaseState& s = state.hideout.showcase;
    // The hero shown stays on the stage until the chosen one's model stands.
    if (s.requested_studio_hero != hero_id) {
      // Forgets the error and the pending request of another hero. If the chosen hero is the one
      // already requested, its load keeps its state.
      s.studio_hero_error.reset();
      s.studio_hero_loading = false;
      s.requested_studio_hero.reset();
    }
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
    start_hideout_scene_load(state);
  }
  // Outside the condition, because the workbench may show another hero than the hideout.
  select_builds_hero(state.builds, hero_id);
}

std::optional<std::filesystem::path> opened_match_replay(const AppState& state) {
  const LogWatcherState& live = state.live_match.live_state;
  // Both are needed: a live match has an id too, but only a looked-up one carries the flag.
  if (!live.opened_match_flag || !live.current_match_id) return std::nullopt;
  for (const ReplayLibraryEntry& e : state.replays.view.library_entries)
    if (e.match_id == live.current_match_id) return e.path;
  return std::nullopt;
}

void request_builds_load(AppState& state, bool force) {
  request_builds_load(state.builds, state.backend.command_sender, state.account_id, state.tools.s2v_cli_location, force);
}

void expire_post_match_view(AppState& state, bool live_panel_shown, std::chrono::steady_clock::time_point now) {
  // The lines below dereference the view, so an empty one must end here.
  if (!state.live_match.post_match_view) return;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(now - state.live_match.post_match_view->stored_at).count();
  if (!ui::post_match_expired(live_panel_shown, elapsed, state.live_match.post_match_view->hold.count())) return;
  drop_post_match_view(state, now);
}

void drop_post_match_view(AppState& state, std::chrono::steady_clock::time_point now) {
  // Cleared before the scene is started, since a post-match view still present would hold the
  // scene back.
  state.live_match.post_match_view.reset();
  state.live_match.roster_stats_requested.clear();
  // During a match the showcase stays suspended; only the view and its requests are dropped.
  if (state.live_match.live_state.phase == LivePhase::InMatch) return;
  state.hideout.showcase.showcase_suspended = false;
  state.hideout.showcase.showcase_fade = 0.0f;
  state.hideout.showcase.showcase_clock = now;
  start_hideout_scene_load(state);
}

void note_showcase_shown(AppState& state) {
  const bool shown = state.active_view == kViewHideoutHistory || state.active_view == kViewBuilds;
  // Acts only on the change from hidden to shown, not in each frame the stage is visible.
  if (shown && !state.hideout.showcase.on_screen) {
    recheck_hideout_scene(state.hideout);
    start_hideout_scene_load(state);
  }
  // Written in every frame, also when hidden, so that the next return is noticed.
  state.hideout.showcase.on_screen = shown;
}

void start_hideout_scene_load(AppState& state) {
  HideoutSceneInputs in;
  const LiveMatchState& live = state.live_match;
  // Any one of these holds the scene back: a followed live match, a post-match view or the
  // automated wait.
  in.held_back = ui::live_match_followed(phase_byte(live.live_state), live.live_view_dismissed, live.follow_live_match) ||
                 live.post_match_view || state.qa.live_wait;
  in.game_dir = state.game_dir;
  in.s2v_cli_location = s2v_cli_for_jobs(state.tools.s2v_cli_location, state.settings.s2v_cli_path);
  in.blender_location = state.tools.blender_location;
  in.favorite_hero = state.history.profile.favorite_hero_id;
  in.favorite_known = state.history.favorite_known;
  // Points into the state's own catalogue; nothing is copied.
  in.hero_assets = &state.catalog.hero_assets;
  start_hideout_scene_load(state.hideout, in, state.backend.command_sender);
}

}  // namespace vv
