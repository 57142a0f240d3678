/*
 * Carries out the user's moves between hideout, match, replay and builds by changing AppState and
 * sending backend commands. Fetches and loads are answered later, so each function leaves the
 * state consistent for the time in between. Loading flags and placeholder states mark what is
 * still awaited.
 */
#include "src/main/match_transitions.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "src/core/text.h"
#include "src/main/pump_seams.h"
#include "src/main/replays_links.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {
namespace {

constexpr uint8_t kPhasePreMatch = static_cast<uint8_t>(LivePhase::Connecting);
constexpr uint8_t kPhaseInMatch = static_cast<uint8_t>(LivePhase::InMatch);

uint8_t phase_of(const LogWatcherState& s) { return static_cast<uint8_t>(s.phase); }

void restart_hideout_scene(AppState& state) {
  state.showcase.showcase_suspended = false;
  state.showcase.showcase_fade = 0.0f;
  state.showcase.showcase_clock = state.clock->monotonic();
  start_hideout_scene_load(state);
}

}  // namespace

void open_match(AppState& state, uint64_t match_id) {
  state.active_view = kViewHideoutHistory;
  state.post_match_view.reset();
  state.live_view_dismissed = false;
  state.roster_stats_requested.clear();
  // A placeholder in the InMatch phase stands in until the fetched match arrives. It keeps the
  // running-game flags, which describe the game and not the match being opened.
  LogWatcherState fresh = default_log_watcher_state();
  fresh.current_match_id = match_id;
  fresh.opened_match_flag = true;
  fresh.awaiting_lobby = true;
  fresh.phase = LivePhase::InMatch;
  fresh.game_running = state.live_state.game_running;
  fresh.missing_condebug = state.live_state.missing_condebug;
  state.live_state = std::move(fresh);
  state.showcase.showcase_suspended = true;
  state.showcase.showcase_fade = 0.0f;
  state.live_revision = bump_revision(state.live_revision);
  state.backend.send(commands::FetchMatchMetadata{match_id, state.account_id});
}

void return_to_hideout(AppState& state) {
  if (state.live_state.opened_match_flag) {
    state.live_view_dismissed = false;
    // The opened match stays in live_state for now; only the reset is requested here.
    state.backend.send(commands::ResetLiveView{});
    return;
  }
  const uint8_t phase = phase_of(state.live_state);
  // Without a held match, leaving a followed lobby stops following it and leaving a running match
  // marks it dismissed. In other cases the hideout is already showing and its scene is not
  // restarted.
  if (!state.post_match_view) {
    if (phase == kPhasePreMatch && state.follow_live_match)
      state.follow_live_match = false;
    else if (phase == kPhaseInMatch)
      state.live_view_dismissed = true;
    else
      return;
  } else {
    state.post_match_view.reset();
    state.roster_stats_requested.clear();
    // Closing the held match uncovers the match in progress, so the hideout scene stays suspended.
    if (phase == kPhaseInMatch) return;
  }
  restart_hideout_scene(state);
}

void select_hero(AppState& state, uint32_t hero_id) {
  // Choosing the same hero again does not reload its model, but the builds selection below still
  // follows.
  if (state.hideout_hero != hero_id) {
    state.hideout_hero = hero_id;
    ShowcaseState& s = state.showcase;
    s.studio_hero_model.reset();
    s.studio_hero_error.reset();
    s.studio_hero_loading = false;
    s.requested_studio_hero.reset();
    state.history_revision = bump_revision(state.history_revision);
    start_hideout_scene_load(state);
  }
  select_builds_hero(state.builds, hero_id);
}

void run_history_row_action(AppState& state, uint64_t match_id, const std::filesystem::path& replay_path) {
  save_replay_bookmarks(state);
  // A replay already open, by match id or by path, is only brought to the front and not parsed
  // again.
  if (const auto& open = state.replays.timeline;
      open && (open->match_id == match_id || open->replay_path.compare(replay_path) == 0)) {
    state.active_view = kViewReplays;
    return;
  }
  state.replays.open_title = fmt::format("Match #{}", match_id);
  state.active_view = kViewReplays;
  replay_library_action(state, {ReplayLibraryAction(library_actions::OpenDemFile{replay_path})});
}

void request_builds_load(AppState& state, bool force) {
  BuildsState& b = state.builds;
  // No load starts without an account, during an edit or save, or while another load is running.
  if (state.account_id == 0 || b.editing || b.saving || b.loading) return;
  if (!force) {
    // An unforced load needs a known source file whose modification time differs from file_stamp;
    // an unreadable time skips it.
    if (!b.store || !b.store->source_path) return;
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(*b.store->source_path, ec);
    if (ec) return;
    if (b.file_stamp && *b.file_stamp == stamp) return;
  }
  // Set before the command goes out, so a second call returns early.
  b.loading = true;
  state.backend.send(commands::LoadBuilds{state.s2v_cli_location, state.account_id});
}

}  // namespace vv
