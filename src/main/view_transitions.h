#pragma once
// Transitions of the central view that span several views: opening a match by its id and going
// back to the hideout (the live match view's, with the hideout's showcase and the active tab),
// choosing a hero, opening a history row's replay and asking for the hero-build file. Each
// changes AppState on the UI thread and sends at most one command; the answers come back
// through the result pump.
#include <cstdint>
#include <filesystem>

#include "src/main/app_state.h"
#include "src/ui/live_match/match_transitions.h"

namespace vv {

// The live match view's hooks into this state: the showcase, its scene and the active tab.
LiveMatchHooks live_match_hooks(AppState& state);

void open_match(AppState& state, uint64_t match_id);
void return_to_hideout(AppState& state);
// The hideout hero and the builds workbench hero, each changed only when it differs.
void select_hero(AppState& state, uint32_t hero_id);
// The replay library's demo of the match the window shows opened (a looked-up one), if any.
std::optional<std::filesystem::path> opened_match_replay(const AppState& state);
// One LoadBuilds at a time, never while editing or saving, never without an account; unless
// forced, only when the build file changed since the last load.
void request_builds_load(AppState& state, bool force);

// Hideout view: drops the post-match view once its hold time has passed while the live panel is
// hidden, and restarts the showcase unless a match is in progress.
void expire_post_match_view(AppState& state, bool live_panel_shown, std::chrono::steady_clock::time_point now);

// Drops the post-match view and its badge requests; restarts the showcase unless a match is in progress.
void drop_post_match_view(AppState& state, std::chrono::steady_clock::time_point now);

// Each frame, before the central view: when it shows the hideout's stage again (Hideout &
// History, Builds) after a view without it, the stage and the hero are asked for again
// (recheck_hideout_scene), so that a game update since is followed.
void note_showcase_shown(AppState& state);

// The hideout scene's requests from this state: nothing while the live match panel holds the
// central view, a match view is open or the automated live wait runs.
void start_hideout_scene_load(AppState& state);

}  // namespace vv
