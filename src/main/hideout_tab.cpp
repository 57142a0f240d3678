/*
 * Runs one frame of the hideout and history tab: timed waits and retries first, then the drawing,
 * then what the drawing returned. Waits that end without user input ask the GUI for a repaint at
 * their due time. A widget's action goes through two stages: the feature's own
 * run_history_tab_action takes it with the ports, and whatever it hands back goes to
 * run_window_part, which works on the whole AppState.
 */
#include "src/main/hideout_tab.h"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

#include "src/core/text.h"
#include "src/main/qa_hooks.h"
#include "src/main/view_transitions.h"
#include "src/main/replays_links.h"
#include "src/ui/hideout/favorite_wait.h"
#include "src/ui/hideout/hideout_scene.h"
#include "src/ui/hideout/hideout_tab.h"
#include "src/ui/hideout/hideout_view_model.h"
#include "src/ui/hideout/showcase_rules.h"
#include "src/ui/hideout/tab_actions.h"
#include "src/ui/mods/folder_watch.h"
#include "src/ui/mods/mode_check.h"
#include "src/ui/settings/preset_cards.h"

namespace vv {
namespace {

namespace act = history_tab_actions;

// The window's part of a tab action: what reaches the replay library, the live match, the builds
// and the Settings window.
void run_window_part(AppState& state, const HistoryTabAction& action, const platform::UrlLauncher& launcher) {
  // The branch is picked by type at compile time. An alternative without a branch here does
  // nothing, and no compile error points it out, so a new action that concerns the window needs
  // its own branch.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::SyncAll>) {
          // Cleared before the scan, so an error found in the map afterwards is not left over from
          // earlier downloads.
          state.replays.view.download_errors.clear();
          scan_replay_library(state);
        } else if constexpr (std::is_same_v<A, act::SelectHero>) {
          select_hero(state, a.hero_id);
        } else if constexpr (std::is_same_v<A, act::OpenSettings>) {
          state.settings_window.open = true;
          // Without a page the window opens at the one it already had.
          if (a.page) state.settings_window.page = *a.page;
        } else if constexpr (std::is_same_v<A, act::OpenMatch>) {
          open_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, act::OpenLobbyBoardEarly>) {
          state.live_match.follow_live_match = true;
        } else if constexpr (std::is_same_v<A, act::OpenReplayFile>) {
          run_history_row_action(state, a.match_id, a.path);
        } else if constexpr (std::is_same_v<A, act::DownloadReplay>) {
          replay_library_action(state, {library_actions::DownloadReplay{a.match_id}}, launcher);
        }
      },
      action);
}

}  // namespace

void keep_mode_check_fresh(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now) {
  // The folders' own look: a file dropped in is listed, being checked, at the next look (every
  // two seconds while the window draws).
  if (refresh_folder_watch(state.mods, state.backend.command_sender, state.settings, state.game_dir, now))
    gui.request_repaint_after(std::chrono::milliseconds(250));
  // A false return ends the function with no repaint and no message. Otherwise the frame comes
  // back in 250 ms, so an answer is picked up even when the user does nothing.
  if (!refresh_mode_check(state.mods, state.game_dir, now)) return;
  gui.request_repaint_after(std::chrono::milliseconds(250));
  // The game folder is tested too because the message dereferences it.
  if (state.mods.mode_read.overdue_once(now, kModeCheckSilence) && state.game_dir)
    state.status_message = {0, fmt::format("The Deadlock folder {} is not answering (a network drive that stopped?): its "
                                           "config mode is shown as it was last read.",
                                           utf8_lossy(state.game_dir->native()))};
}

void run_history_tab_action(AppState& state, const HistoryTabAction& action, std::chrono::steady_clock::time_point now,
                            const platform::UrlLauncher& launcher) {
  FeaturePorts ports = state.ports();
  // An empty result means the feature has dealt with the action completely. Otherwise the returned
  // action, which need not be the one passed in, is what the window carries out.
  if (auto rest = run_history_tab_action(state.history, state.hideout, ports, action, now, launcher))
    run_window_part(state, *rest, launcher);
}

void draw_hideout_history_tab(AppState& state, platform::GuiContext& gui, bool live_shown, bool held_shown,
                              std::chrono::steady_clock::time_point now, LiveStatusRequest& out_rect) {
  // The favourite hero is waited for a few seconds only; then the default hero is asked for.
  const FavoriteWaitStep wait = step_favorite_wait(state.history, state.hideout, now);
  // This call and the one after the room check can both run in one frame; the flags kept by
  // start_hideout_scene_load stop the second from repeating a request the first has sent.
  if (wait.expired) start_hideout_scene_load(state);
  // The window's monotonic clock, which the showcase and its waits run by.
  const auto showcase_now = state.clock->monotonic();
  // A stage that met a full disk is asked again once there is room.
  const auto free_room = [&state](const std::string& folder) { return free_room_at(state, folder); };
  const RoomLook room = retry_stage_when_room_returns(state.hideout, showcase_now, free_room);
  if (room.returned) start_hideout_scene_load(state);
  // Rounded up, because a frame that comes early would find the look not yet due: 1.2 ms left
  // becomes 2 ms, not 1.
  if (room.next) gui.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(*room.next - showcase_now));
  // A row's "asked again in N min" counts down.
  if (const std::optional<uint64_t> at = state.hideout.history_view.rebuild_at) {
    const uint64_t unix_now = state.clock->unix_seconds();
    // The comparison keeps the unsigned subtraction from wrapping once the time has passed. With
    // rebuild_at 1000 and the clock at 940 the frame comes in 60.005 seconds; with the clock at
    // 1003 it comes in 5 ms.
    gui.request_repaint_after(std::chrono::seconds(*at > unix_now ? *at - unix_now : 0) + std::chrono::milliseconds(5));
  }
  // The cast cuts off fractions, so the extra millisecond keeps the frame from arriving early: 2.7
  // ms becomes 2 + 1 = 3 ms.
  if (wait.look_again_in)
    gui.request_repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(*wait.look_again_in) +
                              std::chrono::milliseconds(1));
  const bool chosen = state.settings.selected_steam_id_64.has_value();
  // The third value says an answer is still awaited: a load is running or none has been answered
  // yet. It stays false without a chosen account, whatever the loading flags say.
  const ui::ProfileKnowledge known{
      chosen, state.history.profile_answered,
      chosen && (state.history.profile_loading || !state.history.profile_answered), showcase_now};
  // The mode chip says, as the Settings header does, when the game folder no longer holds the mode.
  keep_mode_check_fresh(state, gui, now);
  // Filled by position, so the order must follow the fields of HideoutTabInputs. It is built after
  // keep_mode_check_fresh so that the mode values reflect this frame's look. The badge text stays
  // empty unless the folder's mode counts as undone.
  const HideoutTabInputs in{state.history.profile,
                            state.mods.folder_mode ? static_cast<uint8_t>(*state.mods.folder_mode) : ui::kNoConfigMode,
                            ui::folder_mode_undone(state.mods.folder_mode, &state.mods.mode_check)
                                ? ui::folder_mode_badge_text(state.mods.folder_mode, &state.mods.mode_check)
                                : std::string(),
                            state.mods.bridge_ready,
                            state.images.textures,
                            state.catalog.hero_assets,
                            state.catalog.item_assets,
                            now,
                            showcase_now,
                            state.settings.deadlock_dir.has_value(),
                            opened_match_replay(state),
                            state.catalog.catalog_answered,
                            state.history.favorite_known,
                            known,
                            &state.catalog.heroes_updating,
                            &state.catalog.items_updating,
                            &state.hideout.service_waits};
  const HideoutTabResult result =
      draw_hideout_history_tab(state.hideout, state.live_match, in, gui, live_shown, held_shown, out_rect);
  // Results are applied after drawing, and their order matters: the held match is dropped before
  // the action runs, so an action that opens a match is not undone by the drop, and an action's
  // own status text can replace this one.
  if (result.status_message) state.status_message = *result.status_message;
  if (result.leave_held_match) drop_post_match_view(state, now);
  if (result.action) run_history_tab_action(state, *result.action, now);
}

}  // namespace vv
