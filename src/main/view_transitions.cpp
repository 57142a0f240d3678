#include "src/main/view_transitions.h"

#include <fmt/format.h>

#include <system_error>
#include <utility>
#include <vector>

#include "src/core/text.h"
#include "src/main/hideout_tab.h"
#include "src/main/replays_links.h"
#include "src/ui/builds/builds_workbench.h"

namespace vv {

LiveMatchHooks live_match_hooks(AppState& state) {
  LiveMatchHooks hooks;
  hooks.suspend_showcase = [&state] {
    state.hideout.showcase.showcase_suspended = true;
    state.hideout.showcase.showcase_fade = 0.0f;
  };
  hooks.resume_showcase = [&state] {
    state.hideout.showcase.showcase_suspended = false;
    state.hideout.showcase.showcase_fade = 0.0f;
    state.hideout.showcase.showcase_clock = state.clock->monotonic();
    start_hideout_scene_load(state);
  };
  hooks.show_match_tab = [&state] { state.active_view = kViewHideoutHistory; };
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
  if (state.hideout.hideout_hero != hero_id) {
    state.hideout.hideout_hero = hero_id;
    ShowcaseState& s = state.hideout.showcase;
    s.studio_hero_model.reset();
    s.studio_hero_error.reset();
    s.studio_hero_loading = false;
    s.requested_studio_hero.reset();
    state.hideout.history_revision = bump_revision(state.hideout.history_revision);
    start_hideout_scene_load(state);
  }
  select_builds_hero(state.builds, hero_id);
}

std::optional<std::filesystem::path> opened_match_replay(const AppState& state) {
  const LogWatcherState& live = state.live_match.live_state;
  if (!live.opened_match_flag || !live.current_match_id) return std::nullopt;
  for (const ReplayLibraryEntry& e : state.replays.library_entries)
    if (e.match_id == live.current_match_id) return e.path;
  return std::nullopt;
}

void run_history_row_action(AppState& state, uint64_t match_id, const std::filesystem::path& replay_path) {
  save_replay_bookmarks(state);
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
  if (state.account_id == 0 || b.editing || b.saving || b.loading) return;
  if (!force) {
    if (!b.store || !b.store->source_path) return;
    std::error_code ec;
    const auto stamp = std::filesystem::last_write_time(*b.store->source_path, ec);
    if (ec) return;
    if (b.file_stamp && *b.file_stamp == stamp) return;
  }
  b.loading = true;
  state.backend.send(commands::LoadBuilds{state.s2v_cli_location, state.account_id});
}

}  // namespace vv
