/*
 * Draws the top bar and carries out what the user clicked in it. Each frame a view is put together
 * from the state, drawn, and answered with a set of clicks, which are then applied one after the
 * other. Tab clicks go through a table of effects worked out before anything changes. The Match ID
 * functions here are thin adapters that pass parts of the state, and hooks into it, to the
 * overloads that do the work.
 */
#include "src/main/top_bar.h"

#include "src/core/text.h"
#include "src/main/view_transitions.h"
#include "src/main/replays_links.h"
#include "src/main/texture_cache.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/ui/live_match/team_summary.h"
#include "src/ui/shell/shell_logic.h"
#include "src/ui/shell/match_lookup.h"
#include "src/ui/shell/top_bar_view.h"

namespace vv {

namespace {

bool match_view_shown(const AppState& state) {
  // The qualified name reaches the two-argument function of the enclosing namespace, not this
  // helper.
  return vv::match_view_shown(state.active_view == kViewHideoutHistory, state.live_match);
}

}  // namespace

bool match_click_action(AppState& state) {
  // The hooks let the live match code change the showcase and the active tab without knowing
  // AppState.
  return match_click_action(state.shell, state.live_match, match_view_shown(state), state.settings.deadlock_dir,
                            state.account_id, live_match_hooks(state), state.backend.command_sender);
}

void lookup_match_id(AppState& state) {
  lookup_match_id(state.shell, state.live_match, state.status_message, state.account_id, live_match_hooks(state),
                  state.backend.command_sender);
}

void click_tab(AppState& state, uint8_t view) {
  // Decided from the state as it was before the click; the steps below change some of the same
  // fields, so the effects must not be worked out again midway.
  const auto e = ui::tab_click_effects(state.active_view, view, !state.images.failed_images.empty(),
                                       state.replays.view.library_scanned,
                                       state.hideout.showcase.showcase_stage_loaded || state.hideout.showcase.showcase_stage_loading);
  if (e.save_bookmarks_and_stop) save_replay_bookmarks(state);
  if (e.return_to_hideout) return_to_hideout(state);
  // This view has its own steps and returns early, so the builds load and the hideout scene
  // further down are not reached for it.
  if (view == 2) {
    // An empty new_view leaves the active view as it is.
    if (e.new_view) state.active_view = *e.new_view;
    // Emptied ahead of request_missing_images below, which then runs with no failures on record.
    if (e.clear_failed_images) state.images.failed_images.clear();
    if (e.scan_library) scan_replay_library(state);
    // Back on the replay's tab: a failed map waits for Try again, its card as it was left.
    if (e.request_map_bake) request_map_bake(state, false);
    if (e.request_missing_images) request_missing_images(state);
    return;
  }
  if (e.new_view) state.active_view = *e.new_view;
  if (e.request_builds_load)
    request_builds_load(state, false);
  if (e.start_hideout_scene) start_hideout_scene_load(state);
}

void draw_tab_strip(AppState& state, platform::GuiContext&) {
  const LogWatcherState& shown = state.live_match.live_state;
  // A match rebuilt from a log whose last match is over is a previous match, not a live one.
  const auto kind = !shown.opened_match_flag && match_view_over(shown)
                        ? ui::PillKind::Previous
                        : ui::match_pill_kind(shown.opened_match_flag, phase_byte(shown), shown.match_result_known,
                                              state.live_match.post_match_view.has_value(),
                                              shown.last_ended_match_id.has_value(), !state.live_match.recent_rosters.empty());
  // The values are positional and must keep the order of TopBarView's fields.
  ui::TopBarView view{state.images.textures,
                      state.active_view,
                      state.shell.match_id_input,
                      state.shell.pending_lookup_match_id.has_value(),
                      kind,
                      match_view_shown(state),
                      state.live_match.live_state.missing_condebug,
                      state.settings_window.available_update,
                      state.settings.skipped_update_version,
                      state.settings.deadlock_dir.has_value(),
                      state.replays.view.timeline != nullptr,
                      state.replays.view.timeline ? state.replays.view.timeline->match_id : std::nullopt,
                      own_match_running(state.live_match)};
  // The strip is drawn before any click is applied, so it shows the state from before the click.
  const ui::TopBarClicks clicks = ui::draw_top_bar_strip(view);
  if (clicks.launch) launch_game(state.settings, state.mods.folder_mode, state.status_message, system_game_launch_ports());
  // Both clicks open the Settings window, but only the game folder one also picks a page;
  // otherwise the page last shown remains.
  if (clicks.open_settings || clicks.set_game_dir) {
    state.settings_window.open = true;
    if (clicks.set_game_dir) state.settings_window.page = history_tab_actions::kPathsPage;
  }
  bool submitted = clicks.match_submitted;
  // The call stands on the left of || so that it runs on every click. The other way round, an
  // entry submitted in the same frame would skip it.
  if (clicks.match_button) submitted = match_click_action(state) || submitted;
  // Runs once per frame at most, even when the button and the entry field both submit.
  if (submitted) lookup_match_id(state);
  if (clicks.condebug_copied)
    state.status_message = {1, "Copied -condebug to clipboard \u2014 add to Steam Launch Options."};
  if (clicks.update) click_update(state.settings_window.available_update, state.status_message, platform::system_url_launcher());
  if (clicks.tab) click_tab(state, *clicks.tab);
}

}  // namespace vv
