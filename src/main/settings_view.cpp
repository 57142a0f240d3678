/*
 * Joins the Settings window to AppState: it lends the window the parts it draws from, then carries
 * out what was queued while drawing. run_settings_actions offers each action first to
 * run_own_settings_action, and the switch in run_settings_action takes what that leaves. Choosing
 * a game folder can span several frames: set_deadlock_dir starts a background look,
 * land_deadlock_dir_choice collects its answer in the same call or a later frame, and
 * take_deadlock_dir applies or refuses it. Saves made here go through save_app_settings, whose
 * record of a failure drives retry_settings_save.
 */
#include "src/main/settings_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>

#include "src/config_manager/settings.h"
#include "src/core/io_error.h"
#include "src/core/text.h"
#include "src/main/hideout_tab.h"
#include "src/main/replays_links.h"
#include "src/main/texture_cache.h"
#include "src/main/view_transitions.h"
#include "src/steam/steam.h"
#include "src/steam/steam_id.h"
#include "src/ui/builds/builds_workbench.h"
#include "src/ui/mods/mod_results.h"
#include "src/ui/mods/mode_check.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/settings/settings_action_run.h"
#include "src/ui/settings/settings_window.h"
#include "src/ui/settings/settings_window_model.h"

namespace vv {
namespace {

using Kind = SettingsActionKind;

void save(AppState& state) { save_app_settings(state); }

void send(const AppState& state, BackendCommand command) { state.backend.send(std::move(command)); }

void select_account(AppState& state, uint64_t steam_id_64) {
  state.settings.selected_steam_id_64 = steam_id_64;
  // A chosen profile answers the first-run band's question about the profiles; with the game
  // folder known it has nothing left to ask, now or at a later start.
  state.shell.profile_chosen = true;
  if (state.settings.deadlock_dir) state.settings.onboarding_dismissed = true;
  save(state);
  // The choice is already stored and saved by now, so an id that is not an individual account is
  // remembered but fetches nothing and leaves the shown profile as it was.
  if (!is_individual_steam_id(steam_id_64)) return;
  // An id of kSteamId64Base + 42 gives account 42, and "Player 42" stands as its name unless a
  // local Steam account with the same 64-bit id supplies a persona name.
  const auto account_id = static_cast<uint32_t>(steam_id_64 - kSteamId64Base);
  std::string name = fmt::format("Player {}", account_id);
  for (const LocalSteamAccount& a : state.steam_accounts) {
    if (a.steam_id_64 == steam_id_64) {
      name = a.persona_name;
      break;
    }
  }
  // What was shown for the former account is cleared before the two commands go out, so its hero,
  // items and builds do not stay on screen under the new name while the answers are awaited.
  state.account_id = account_id;
  state.history.profile.persona_name = name;
  state.history.profile_loading = true;
  state.history.favorite_known = false;
  state.hideout.hideout_hero.reset();
  state.hideout.match_items.clear();
  state.hideout.match_row_extras.clear();
  state.hideout.requested_history_rows.clear();
  reset_builds_view(state.builds);
  state.hideout.history_revision = bump_revision(state.hideout.history_revision);
  send(state, commands::FetchProfile{name, account_id});
  send(state, commands::LoadBuilds{state.tools.s2v_cli_location, account_id});
}

// A folder that is not there or holds no install is refused with a word beside the field, and so
// is a change while a game-config command has not answered (its answer is of the old folder).
// The window then shows the new folder as its own record has it: its mode (none when none was
// applied there), its addons.
void take_deadlock_dir(AppState& state, GameFolderLook look, const SettingsPorts& ports) {
  auto& refusal = state.settings_window.deadlock_dir_refusal;
  // Refers into look and stays good to the end of the function, because only look.mods is moved
  // out further down.
  const std::filesystem::path& dir = look.dir;
  // Assigned even when the folder is accepted, which also wipes the words left beside the field by
  // an earlier choice or a slow look.
  refusal = ui::game_folder_refusal(look.check, settings_path_text(dir));
  // Checked again although set_deadlock_dir did so at the start: a command may have gone out while
  // the look was still running.
  if (!refusal && state.mods.commands_outstanding > 0)
    refusal = "Wait until the game config change has finished, then choose the folder again.";
  // Nothing but the refusal has changed up to here, so a refused folder leaves the old one fully
  // in use.
  if (refusal) return;
  // The saved text and state.game_dir change together, and before the calls below that are handed
  // only the state and must find the new folder there.
  state.settings.deadlock_dir = settings_path_text(dir);
  state.game_dir = dir;
  start_hideout_scene_load(state);  // the stage follows the new folder
  // The folder was what the first-run band still asked for once the profile was chosen.
  if (state.shell.profile_chosen) state.settings.onboarding_dismissed = true;
  show_game_folder(state.mods, state.settings, std::move(look.mods));
  save(state);
  // The backend reads the new log (its data centres too), off this thread.
  send(state, commands::ScanConsoleLog{console_log_path(dir)});
  scan_replay_library(state);
  // Emptied before the request that follows, so failures met under the old folder do not count
  // against the new one.
  state.images.failed_images.clear();
  request_missing_images(state, ports.env ? *ports.env : platform::process_environment());
}

// The folder is looked at off the window's thread (a drive that stopped answering holds the look,
// never the window); one that answers within kGameFolderLookWait is taken at once, a later
// answer in the frame it lands in (land_deadlock_dir_choice). A look still out at a folder chosen
// before is let go.
void set_deadlock_dir(AppState& state, const std::filesystem::path& dir, const SettingsPorts& ports) {
  SettingsState& w = state.settings_window;
  // Returns before the current look is replaced, so one already out keeps running and can still
  // land later.
  if (state.mods.commands_outstanding > 0) {
    w.deadlock_dir_refusal = "Wait until the game config change has finished, then choose the folder again.";
    return;
  }
  // A fresh object drops any earlier look, so a late answer about another folder cannot be taken
  // for this one. The path is kept in deadlock_dir_choosing because a look that throws brings no
  // folder back to name in the refusal.
  w.deadlock_dir_look = BackgroundRead<GameFolderLook>{};
  w.deadlock_dir_choosing = dir;
  auto reader = w.deadlock_dir_reader ? w.deadlock_dir_reader : read_game_folder_look;
  // Captures copies, not references: the look may still be running on its own thread after this
  // function has returned.
  const auto look = [reader, dir, paths = state.mods.paths] { return reader(dir, paths); };
  if (!w.deadlock_dir_look.start(look, std::chrono::steady_clock::now())) {  // no thread: looked at here
    w.deadlock_dir_choosing.reset();
    take_deadlock_dir(state, look(), ports);
    return;
  }
  // Landing right after the wait lets a quick answer take effect within this call. If the look is
  // still out, the field gets the silent-folder words, which take_deadlock_dir overwrites once the
  // answer comes.
  w.deadlock_dir_look.wait_for(kGameFolderLookWait);
  land_deadlock_dir_choice(state, ports);
  if (w.deadlock_dir_look.out()) w.deadlock_dir_refusal = game_folder_silent_text(settings_path_text(dir));
}

// The parts of the state the window reads and edits.
SettingsWindowView settings_window_view(AppState& state) {
  // The values are matched by position, so a member added to or moved within SettingsWindowView
  // needs the same change at the same place here.
  return SettingsWindowView{state.settings,
                            state.settings_window.page,
                            state.settings_window.preset_choice,
                            state.settings_window.actions,
                            state.settings_window.typed_path_prompt,
                            state.settings_window.ui_memory,
                            state.settings_window.message,
                            state.settings_window.deadlock_dir_refusal,
                            state.steam_accounts,
                            state.account_id,
                            state.history.profile,
                            state.live_match.live_state,
                            state.mods.bridge_ready,
                            state.mods.full_pack_available,
                            state.mods.managed_mods,
                            state.mods.folder_mode,
                            state.mods.notice,
                            state.server_blocker.relay_list,
                            state.server_blocker.status,
                            state.server_blocker.match_data_center,
                            state.server_blocker.firewall_wording,
                            state.server_blocker.requests,
                            state.replays.view,
                            state.data_dir,
                            state.tools.s2v_cli_location,
                            state.settings_window.tool_install_status,
                            state.settings_window.update_status_text,
                            state.images.textures,
                            SettingsFonts{state.fonts.strong, state.fonts.monospace},
                            state.settings_window.folder_open_failure,
                            state.history.profile_answered,
                            state.history.profile_loading,
                            &state.mods.mode_check,
                            &state.mods.work,
                            &state.mods.delete_for_good};
}

ui::DiagnosticsFacts diagnostics_facts(const AppState& state) {
  // The folder and the tool location are reduced to whether they are set, and the accounts and
  // replays to counts, so no path or account id reaches the clipboard text.
  return ui::DiagnosticsFacts{state.settings.deadlock_dir.has_value(),
                              state.steam_accounts.size(),
                              state.mods.bridge_ready,
                              state.tools.s2v_cli_location.has_value(),
                              state.mods.folder_mode,
                              state.replays.view.library_entries.size()};
}

void library_action(AppState& state, ReplayLibraryAction action, const SettingsPorts& ports) {
  if (ports.launcher)
    replay_library_action(state, {std::move(action)}, *ports.launcher);
  else
    replay_library_action(state, {std::move(action)});
}

// One action: the window's own, else the ones that reach other features.
void run_settings_action(AppState& state, const SettingsAction& action, const SettingsPorts& ports) {
  const SettingsActionTargets own{state.settings, state.settings_window, state.mods, state.backend.command_sender,
                                  [&] { save(state); }};
  // True means the action is finished, so a kind handled there never reaches the switch below.
  if (run_own_settings_action(own, action)) return;
  switch (action.kind) {
    case Kind::SelectAccount:
      // An action whose argument holds some other type is ignored rather than throwing, as
      // std::get would.
      if (const auto* id = std::get_if<uint64_t>(&action.argument)) select_account(state, *id);
      return;
    case Kind::SetDeadlockDir:
      set_deadlock_dir(state, settings_path_argument(action), ports);
      return;
    case Kind::OpenReplaysFolder: library_action(state, library_actions::OpenGameReplaysFolder{}, ports); return;
    case Kind::RescanReplays: library_action(state, library_actions::Rescan{}, ports); return;
    case Kind::CleanObsoleteCaches: library_action(state, library_actions::CleanObsoleteCaches{}, ports); return;
    case Kind::ClearReplayCaches: library_action(state, library_actions::ClearReplayCaches{}, ports); return;
    case Kind::DeleteReplays: library_action(state, library_actions::DeleteAllReplays{}, ports); return;
    case Kind::Rebuild3dData: (void)start_asset_rebuild(state.replays, state.backend.command_sender); return;
    case Kind::OpenDataFolder:
      // Without a launcher nothing is opened and no outcome is noted.
      if (ports.launcher)
        note_folder_open(state, Kind::OpenDataFolder, state.data_dir, ports.launcher->open(state.data_dir.string()));
      return;
    case Kind::CopyDiagnostics:
      if (ports.gui) ports.gui->set_clipboard_text(ui::diagnostics_text(diagnostics_facts(state)));
      state.settings_window.message = {1, "Copied sanitized diagnostics to clipboard."};
      return;
    default:
      return;
  }
}

}  // namespace

std::string settings_save_failure_text(const std::filesystem::path& data_dir, uint64_t settings_bytes,
                                       const StoreFailure& failure) {
  const std::string folder = utf8_lossy(data_dir.native());
  // The room asked for is the size of the settings text but at least 4096 bytes: 900 bytes of
  // settings ask for 4096, 10000 ask for 10000.
  if (failure.disk_full())
    return fmt::format("Failed saving settings: the disk that holds {} is full. Free {} or more there; the settings are "
                       "saved by themselves once there is room.",
                       folder, format_byte_size(std::max<uint64_t>(settings_bytes, 4096)));
  return fmt::format("Failed saving settings: {}: {}", utf8_lossy((data_dir / "settings.json").native()),
                     failure.message);
}

StatusLine settings_save_failure_line(const std::filesystem::path& data_dir, const AppSettings& settings,
                                      const StoreFailure& failure) {
  // The settings are written out as text here just to learn their size for the message.
  StatusLine line{0, settings_save_failure_text(data_dir, write_settings_text(settings).size(), failure)};
  // The owner mark is how save_app_settings later recognises this line as its own and may remove
  // it.
  line.owner = StatusOwner::SettingsSave;
  return line;
}

void save_app_settings(AppState& state) {
  // Only a line owned by the settings save is cleared after a success, so another feature's status
  // message survives.
  const bool failure_shown = state.status_message.owner == StatusOwner::SettingsSave;
  if (auto saved = save_settings(state.data_dir, state.settings, &state.settings_file); !saved) {
    state.status_message = settings_save_failure_line(state.data_dir, state.settings, saved.error());
    // Each failure sets the time anew, so the wait before the next try starts over. Success
    // empties it, which stops the retries.
    state.settings_save_failed_at = state.clock->monotonic();
    return;
  }
  state.settings_save_failed_at.reset();
  if (failure_shown) state.status_message = {};
}

void retry_settings_save(AppState& state, std::chrono::steady_clock::time_point now) {
  // With a failure at 100 s, a call at 103 s does nothing and one at 105 s saves again; if that
  // fails too, the next try comes no sooner than 110 s. The time passed in must come from the same
  // clock as the stored one.
  if (state.settings_save_failed_at && now - *state.settings_save_failed_at >= kSettingsSaveRetry)
    save_app_settings(state);
}

void land_deadlock_dir_choice(AppState& state, const SettingsPorts& ports) {
  SettingsState& w = state.settings_window;
  if (!w.deadlock_dir_look.out()) return;
  // An empty result can mean that the look is still running or that it threw; asking out() again
  // afterwards tells the two apart.
  std::optional<GameFolderLook> look = w.deadlock_dir_look.take();
  if (w.deadlock_dir_look.out()) {
    if (ports.gui) ports.gui->request_repaint_after(std::chrono::milliseconds(250));  // back for the answer
    return;
  }
  const std::filesystem::path dir = w.deadlock_dir_choosing.value_or(std::filesystem::path());
  w.deadlock_dir_choosing.reset();
  if (!look) {  // the look threw: as a folder that is not there
    w.deadlock_dir_refusal = ui::game_folder_refusal(ui::GameFolderCheck::Missing, settings_path_text(dir));
    return;
  }
  take_deadlock_dir(state, std::move(*look), ports);
}

void land_settings_looks(AppState& state, const SettingsPorts& ports) {
  land_deadlock_dir_choice(state, ports);
  land_folder_opening(state);
  // Asked after landing, so a repaint is requested just for an opening that is still unanswered;
  // the folder look requests its own.
  if (state.settings_window.folder_opening.out() && ports.gui)
    ports.gui->request_repaint_after(std::chrono::milliseconds(250));
}

void run_settings_actions(AppState& state, const SettingsPorts& ports) {
  // The list is moved to a local first, so an action that queues another neither disturbs this
  // loop nor runs in this batch. The clear that follows is needed because a moved-from vector has
  // no guaranteed contents.
  std::vector<SettingsAction> actions = std::move(state.settings_window.actions);
  state.settings_window.actions.clear();
  for (const SettingsAction& action : actions) run_settings_action(state, action, ports);
  // Runs after all the actions, so the blocker requests work with settings those actions may have
  // changed.
  const BlockerRequestTargets blocker{state.settings, state.backend.command_sender, [&] { save(state); }};
  run_blocker_requests(blocker, state.server_blocker.requests);
}

void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close) {
  keep_mode_check_fresh(state, gui, std::chrono::steady_clock::now());
  SettingsWindowView view = settings_window_view(state);
  show_settings_window(view, system_settings_ports(state.settings_window, gui), width, height, close);
}

}  // namespace vv
