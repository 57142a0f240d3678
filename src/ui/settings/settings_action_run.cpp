/*
 * Carries out one queued Settings action at a time against the settings, the window state, the
 * mods state and the backend's command channel. Path kinds are stored and saved first, while
 * game-config kinds change no settings here and just send a command built from the current ones.
 * Kinds that belong to other features are handed back with false, so the caller must try its own
 * handlers for them. The same code also gathers the system ports that the window draws with.
 */
#include "src/ui/settings/settings_action_run.h"

#include "src/config_manager/pack_archives.h"
#include "src/core/text.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/url_launcher.h"
#include "src/ui/settings/file_dialog.h"

namespace vv {
namespace {

using Kind = SettingsActionKind;

std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::filesystem::path(*text);
}

// Called with the Deadlock folder set. The mod commands read no mode from it (the folder's record
// gives theirs); they get the shown one, Stats when none is.
ConfigModeInput config_input(const AppSettings& s, std::optional<ConfigMode> mode) {
  // Dereferences the folder unchecked, so a caller must test deadlock_dir before building the
  // input.
  return ConfigModeInput{*s.deadlock_dir, s.trimcore_zip_path, s.trimcore_full_zip_path, mode.value_or(ConfigMode::Stats)};
}

}  // namespace

SettingsPorts system_settings_ports(const SettingsState& window, platform::GuiContext& gui) {
  SettingsPorts p;
  p.gui = &gui;
  p.launcher = &platform::system_url_launcher();
  // A borrowed pointer: the window's shared_ptr must outlive the ports. When it is null, Browse
  // falls back to the blocking dialog set on the next line.
  p.dialog_starter = window.file_dialog.get();
  p.file_dialog = &system_file_dialog();
  p.clock = &platform::system_clock();
  p.local_time = &platform::system_local_time();
  p.env = &platform::process_environment();
  return p;
}

std::filesystem::path settings_path_argument(const SettingsAction& action) {
  if (const auto* p = std::get_if<std::filesystem::path>(&action.argument)) return *p;
  return {};
}

std::string settings_path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool run_own_settings_action(const SettingsActionTargets& t, const SettingsAction& action) {
  AppSettings& s = t.settings;
  // Unlike send_config, this neither counts the command as outstanding nor reports a refused send.
  const auto send = [&](BackendCommand command) { (void)t.commands.send(std::move(command)); };
  // A game-config command counts as outstanding (a quit waits for its answer) only once the
  // backend took it.
  const auto send_config = [&](BackendCommand command) {
    if (t.commands.send(std::move(command)))
      ++t.mods.commands_outstanding;
    else
      t.window.message = {0, "The game config change could not be started: the background worker has stopped."};
  };
  switch (action.kind) {
    // Settings are written when the mode has been applied (ConfigApplied), not here.
    case Kind::ApplyConfigMode:
      if (!s.deadlock_dir) {
        t.window.message = {0, "Deadlock folder is not configured."};
        return true;
      }
      // An action that carries no mode sends nothing, yet still counts as handled.
      if (const auto* mode = std::get_if<ConfigMode>(&action.argument))
        send_config(commands::ApplyConfigMode{config_input(s, *mode)});
      return true;
    case Kind::SetModEnabled:
      if (!s.deadlock_dir) return true;
      if (const auto* mod = std::get_if<ModSwitch>(&action.argument))
        send_config(commands::SetModEnabled{mod->mod_id, mod->enabled, config_input(s, s.active_config_mode)});
      return true;
    case Kind::DeleteMod:
    case Kind::DeleteModForGood:
      if (!s.deadlock_dir) return true;
      // Both delete kinds share this path; the last argument, true for DeleteModForGood, is what
      // tells the backend them apart.
      if (const auto* mod = std::get_if<ModSwitch>(&action.argument))
        send_config(commands::DeleteMod{mod->mod_id, config_input(s, s.active_config_mode),
                                        action.kind == Kind::DeleteModForGood});
      return true;
    case Kind::ChooseModVersion:
      if (!s.deadlock_dir) return true;
      // Here the switch's enabled field does not turn a mod on: it carries choose_mod_version's
      // new_version answer.
      if (const auto* mod = std::get_if<ModSwitch>(&action.argument))
        send_config(commands::ChooseModVersion{mod->mod_id, mod->enabled, config_input(s, s.active_config_mode)});
      return true;
    case Kind::ImportVpk:
      if (!s.deadlock_dir) {
        t.window.message = {0, "Deadlock folder is not configured."};
        return true;
      }
      send_config(commands::ImportVpk{settings_path_argument(action), config_input(s, s.active_config_mode)});
      return true;
    case Kind::SetPackZip:
      s.trimcore_zip_path = settings_path_text(settings_path_argument(action));
      t.save();
      return true;
    case Kind::SetFullPackZip: {
      s.trimcore_full_zip_path = settings_path_text(settings_path_argument(action));
      // Looked up again at once, because the new path can change whether a full pack is found and
      // nothing else here refreshes the flag.
      t.mods.full_pack_available =
          resolve_pack_zip_path(t.mods.paths.packs_dir, s.trimcore_full_zip_path, kFullPackZipName,
                                kFullPackCandidates)
              .has_value();
      t.save();
      return true;
    }
    case Kind::SetS2vCliPath:
      s.s2v_cli_path = settings_path_text(settings_path_argument(action));
      t.save();
      // Detection gets the path just stored together with the unchanged Blender path, since one
      // command covers both tools.
      send(commands::DetectTools{optional_path(s.s2v_cli_path), optional_path(s.blender_path)});
      return true;
    case Kind::InstallTools:
      // The status text doubles as the running flag: while it is set, a second press is swallowed,
      // and it is set before the command goes out.
      if (t.window.tool_install_status) return true;
      t.window.tool_install_status = "Starting Source2Viewer-CLI download...";
      send(commands::InstallTools{});
      return true;
    case Kind::SaveSettings:
      t.save();
      return true;
    case Kind::CheckForUpdate:
      t.window.update_status_text = "Checking for updates...";
      send(commands::CheckForUpdate{true});
      return true;
    // Named one by one instead of under a default label, so a compiler that warns about unhandled
    // enumerators points at a newly added kind.
    case Kind::SelectAccount:
    case Kind::SetDeadlockDir:
    case Kind::OpenReplaysFolder:
    case Kind::RescanReplays:
    case Kind::CleanObsoleteCaches:
    case Kind::ClearReplayCaches:
    case Kind::DeleteReplays:
    case Kind::OpenDataFolder:
    case Kind::CopyDiagnostics:
    case Kind::Rebuild3dData:
      return false;
  }
  return false;
}

}  // namespace vv
