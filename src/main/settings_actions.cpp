/*
 * Carries out what the settings window asks for. Queued actions are taken out of the state and run
 * in order through one switch, which edits the settings, sends commands to the backend or passes
 * replay work to the replays handlers. Where an action both saves and sends, the save comes first.
 * The clipboard, folder launcher and environment come in through SettingsPorts, whose pointers may
 * be null and are tested before use.
 */
#include "src/main/settings_actions.h"

#include <fmt/format.h>

#include <array>

#include "src/config_manager/pack_archives.h"
#include "src/core/text.h"
#include "src/core/version.h"
#include "src/main/pump_seams.h"
#include "src/main/replays_links.h"
#include "src/main/settings_seams.h"
#include "src/main/texture_cache.h"
#include "src/steam/steam_id.h"
#include "src/ui/settings_panels/settings_window_model.h"

namespace vv {
namespace {

using Kind = SettingsActionKind;

void save(AppState& state) { save_app_settings(state); }

void send(const AppState& state, BackendCommand command) { state.backend.send(std::move(command)); }

// Takes a path or a string; an argument of another type gives an empty path, with no error to the
// caller.
std::filesystem::path path_argument(const SettingsAction& action) {
  if (const auto* p = std::get_if<std::filesystem::path>(&action.argument)) return *p;
  if (const auto* s = std::get_if<std::string>(&action.argument)) return std::filesystem::path(*s);
  return {};
}

// The counterpart of path_argument. A path with invalid UTF-8 comes out altered, so the text need
// not name the same file again.
std::string text_argument(const SettingsAction& action) {
  if (const auto* s = std::get_if<std::string>(&action.argument)) return *s;
  if (const auto* p = std::get_if<std::filesystem::path>(&action.argument)) return utf8_lossy(p->native());
  return {};
}

// A path stored in the settings as text, invalid sequences replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::filesystem::path console_log_of(const std::string& deadlock_dir) {
  return std::filesystem::path(deadlock_dir) / "game" / "citadel" / "console.log";
}

// An unset setting stays unset instead of turning into an empty path, so DetectTools can tell the
// two apart.
std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::filesystem::path(*text);
}

// Values from 2 up all give Stats, so 7 does too.
ConfigMode mode_of(uint8_t small) {
  switch (small) {
    case 0: return ConfigMode::Default;
    case 1: return ConfigMode::Competitive;
    default: return ConfigMode::Stats;
  }
}

// The choice is saved before the id is checked. For an id that is not an individual account the
// function then stops, and the account, profile and history in the state stay as they were.
void select_account(AppState& state, uint64_t steam_id_64) {
  state.settings.selected_steam_id_64 = steam_id_64;
  save(state);
  if (!is_individual_steam_id(steam_id_64)) return;
  // The check above makes the narrowing valid: an id of kSteamId64Base + 42 gives account 42.
  const auto account_id = static_cast<uint32_t>(steam_id_64 - kSteamId64Base);
  // Stands in when the id is not among the detected accounts, for example "Player 42".
  std::string name = fmt::format("Player {}", account_id);
  for (const LocalSteamAccount& a : state.steam_accounts) {
    if (a.steam_id_64 == steam_id_64) {
      name = a.persona_name;
      break;
    }
  }
  state.account_id = account_id;
  state.profile.persona_name = name;
  state.profile_loading = true;
  // What follows was gathered for the previous account. It is dropped before the revision is
  // bumped, so that rows built for the new revision do not pick up the old account's items.
  state.hideout_hero.reset();
  state.match_items.clear();
  state.match_row_extras.clear();
  state.requested_history_rows.clear();
  reset_builds_workbench(state);
  state.history_revision = bump_revision(state.history_revision);
  send(state, commands::FetchProfile{name, account_id});
  send(state, commands::LoadBuilds{state.s2v_cli_location, account_id});
}

// Replaces the game folder and renews what was derived from the old one: the data center, the
// console log scan, the replay library and the pictures. The settings keep the folder as UTF-8
// text while game_dir keeps the path itself, and the two can differ when the name has invalid
// bytes.
void set_deadlock_dir(AppState& state, const std::filesystem::path& dir, const SettingsPorts& ports) {
  state.settings.deadlock_dir = path_text(dir);
  state.game_dir = dir;
  save(state);
  const std::filesystem::path log = dir / "game" / "citadel" / "console.log";
  state.match_data_center = detect_match_data_center(log);
  send(state, commands::ScanConsoleLog{log});
  scan_replay_library(state);
  // Pictures that failed with the old folder may be found in the new one, so the failed list is
  // emptied before the missing ones are requested.
  state.failed_images.clear();
  request_missing_images(state, ports.env ? *ports.env : platform::process_environment());
}

// Wraps one action in the list that replay_library_action takes; without a launcher in the ports,
// the overload that needs none is used.
void library_action(AppState& state, ReplayLibraryAction action, const SettingsPorts& ports) {
  if (ports.launcher)
    replay_library_action(state, {std::move(action)}, *ports.launcher);
  else
    replay_library_action(state, {std::move(action)});
}

}  // namespace

// A failed save is reported on the status line and nowhere else: the change stays in memory and
// the caller carries on.
void save_app_settings(AppState& state) {
  if (auto saved = save_settings(state.data_dir, state.settings, &state.settings_file); !saved)
    state.status_message = {0, fmt::format("Failed saving settings: {}", saved.error())};
}

// The pointers are borrowed. The dialog starter belongs to the state and may be null, and gui
// belongs to the caller, so the ports must not outlive either.
SettingsPorts system_settings_ports(AppState& state, platform::GuiContext& gui) {
  SettingsPorts p;
  p.gui = &gui;
  p.launcher = &platform::system_url_launcher();
  p.dialog_starter = state.file_dialog.get();
  p.file_dialog = &system_file_dialog();
  p.clock = &platform::system_clock();
  p.local_time = &platform::system_local_time();
  p.env = &platform::process_environment();
  return p;
}

// Passes the answer to queue_file_choice instead of acting on it here, so a queued choice takes
// effect at the next run_settings_actions.
void collect_file_dialog_answer(AppState& state) {
  if (!state.file_dialog) return;
  if (auto answer = state.file_dialog->take_answer())
    queue_file_choice(state.settings_actions, &state.typed_path_prompt, answer->first, answer->second);
}

// Folders and accounts appear as flags and counts, not as paths or ids; a new line should keep to
// that, since the text goes to the clipboard. The arguments must stay in the order of the
// placeholders.
std::string diagnostics_text(const AppState& state) {
  auto flag = [](bool b) { return b ? "true" : "false"; };
  return fmt::format(
      "Veltrane Vada v{}\nOS: {}\nDeadlock Configured: {}\nSteam Accounts Detected: {}\nBridge Ready: {}\n"
      "S2V-CLI Ready: {}\nConfig Mode: {}\nLoaded Replay Count: {}",
      kAppVersion, "linux", flag(state.settings.deadlock_dir.has_value()), state.steam_accounts.size(),
      flag(state.bridge_ready), flag(state.s2v_cli_location.has_value()),
      ui::config_mode_label(state.settings.active_config_mode), state.replays.library_entries.size());
}

void run_settings_action(AppState& state, const SettingsAction& action, const SettingsPorts& ports) {
  AppSettings& s = state.settings;
  // There is no default case, so a compiler that warns about unhandled enum values can point out a
  // new kind.
  switch (action.kind) {
    case Kind::SelectAccount:
      // An argument of another type is ignored, and the selection stays.
      if (const auto* id = std::get_if<uint64_t>(&action.argument)) select_account(state, *id);
      return;
    case Kind::ApplyConfig:
      // Saved before the folder is checked, so the user's choices are kept even when there is no
      // folder to apply them to.
      save(state);
      if (!s.deadlock_dir) {
        state.settings_message = {0, "Deadlock folder is not configured."};
        return;
      }
      send(state, commands::ApplyConfigMode{*s.deadlock_dir, s.trimcore_zip_path, s.trimcore_full_zip_path,
                                            mode_of(action.small)});
      return;
    case Kind::ApplyServerBlock:
      save(state);
      // The same command as SyncServerBlockNow sends, apart from the flag, which is true there.
      send(state, commands::SetServerBlock{s.server_blocker, false});
      return;
    case Kind::SyncServerBlockNow:
      save(state);
      send(state, commands::SetServerBlock{s.server_blocker, true});
      return;
    case Kind::DisableServerBlock:
      // Cleared before the save, so that the stored settings say disabled as well.
      s.server_blocker.enabled = false;
      save(state);
      send(state, commands::DisableServerBlock{});
      return;
    case Kind::RefreshRelayInfo:
      // Without a folder the last known data center stays, but the relay list is still fetched.
      if (s.deadlock_dir) state.match_data_center = detect_match_data_center(console_log_of(*s.deadlock_dir));
      send(state, commands::FetchSdrConfig{});
      return;
    case Kind::ModsUpdate:
      // The command needs the game folder, so without one the request is dropped silently.
      if (!s.deadlock_dir) return;
      send(state, commands::SetModEnabled{text_argument(action), action.small != 0, *s.deadlock_dir,
                                          s.trimcore_zip_path, s.trimcore_full_zip_path, s.active_config_mode});
      return;
    case Kind::ModImport:
      if (!s.deadlock_dir) return;
      send(state, commands::ImportVpk{path_argument(action), *s.deadlock_dir, s.active_config_mode});
      return;
    case Kind::SetPackZip:
      s.trimcore_zip_path = path_text(path_argument(action));
      save(state);
      return;
    case Kind::SetFullPackZip: {
      s.trimcore_full_zip_path = path_text(path_argument(action));
      // Looked up again at once, so that the flag matches the path just chosen; it is false when
      // no archive is found.
      state.full_pack_available =
          resolve_pack_zip_path(state.mod_paths.packs_dir, s.trimcore_full_zip_path, kFullPackZipName,
                                kFullPackCandidates)
              .has_value();
      save(state);
      return;
    }
    case Kind::SetDeadlockDir:
      set_deadlock_dir(state, path_argument(action), ports);
      return;
    case Kind::SetS2vCliPath:
      s.s2v_cli_path = path_text(path_argument(action));
      save(state);
      // Both tool paths go along although only one changed, as the command carries the pair.
      send(state, commands::DetectTools{optional_path(s.s2v_cli_path), optional_path(s.blender_path)});
      return;
    case Kind::InstallS2vCli:
      // The status text doubles as the busy mark: while it is set, further presses are dropped. It
      // is set before the command goes out and must be cleared elsewhere before another install
      // can start.
      if (state.tool_install_status) return;
      state.tool_install_status = "Starting S2V-CLI download...";
      send(state, commands::InstallTools{});
      return;
    case Kind::SaveSettings:
      save(state);
      return;
    case Kind::OpenReplaysFolder: library_action(state, library_actions::OpenGameReplaysFolder{}, ports); return;
    case Kind::RescanReplays: library_action(state, library_actions::Rescan{}, ports); return;
    case Kind::CleanObsoleteCaches: library_action(state, library_actions::CleanObsoleteCaches{}, ports); return;
    case Kind::ClearReplayCaches: library_action(state, library_actions::ClearReplayCaches{}, ports); return;
    case Kind::DeleteReplays: library_action(state, library_actions::DeleteAllReplays{}, ports); return;
    case Kind::OpenDataFolder:
      if (ports.launcher) (void)ports.launcher->open(state.data_dir.string());  // a failure is ignored
      return;
    case Kind::CopyDiagnostics:
      if (ports.gui) ports.gui->set_clipboard_text(diagnostics_text(state));
      state.settings_message = {1, "Copied sanitized diagnostics to clipboard."};
      return;
    case Kind::CheckForUpdates:
      state.update_status_text = "Checking for updates...";
      send(state, commands::CheckForUpdate{true});
      return;
  }
}

void run_settings_actions(AppState& state, const SettingsPorts& ports) {
  // The queue is moved out first, so an action that queues another does not alter the list being
  // walked; the new one waits for the next call. The clear is needed because a moved-from vector
  // has no guaranteed content.
  std::vector<SettingsAction> actions = std::move(state.settings_actions);
  state.settings_actions.clear();
  for (const SettingsAction& action : actions) run_settings_action(state, action, ports);
}

void run_settings_actions(AppState& state, platform::GuiContext& gui) {
  run_settings_actions(state, system_settings_ports(state, gui));
}

}  // namespace vv
