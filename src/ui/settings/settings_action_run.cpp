#include "src/ui/settings/settings_action_run.h"

#include "src/config_manager/pack_archives.h"
#include "src/core/text.h"
#include "src/server_blocker/data_center.h"
#include "src/steam/steam.h"

namespace vv {
namespace {

using Kind = SettingsActionKind;

std::string text_argument(const SettingsAction& action) {
  if (const auto* s = std::get_if<std::string>(&action.argument)) return *s;
  if (const auto* p = std::get_if<std::filesystem::path>(&action.argument)) return utf8_lossy(p->native());
  return {};
}

std::optional<std::filesystem::path> optional_path(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::filesystem::path(*text);
}

ConfigMode mode_of(uint8_t small) {
  switch (small) {
    case 0: return ConfigMode::Default;
    case 1: return ConfigMode::Competitive;
    default: return ConfigMode::Stats;
  }
}

// Called with the Deadlock folder set.
ConfigModeInput config_input(const AppSettings& s, ConfigMode mode) {
  return ConfigModeInput{*s.deadlock_dir, s.trimcore_zip_path, s.trimcore_full_zip_path, mode};
}

}  // namespace

std::filesystem::path settings_path_argument(const SettingsAction& action) {
  if (const auto* p = std::get_if<std::filesystem::path>(&action.argument)) return *p;
  if (const auto* s = std::get_if<std::string>(&action.argument)) return std::filesystem::path(*s);
  return {};
}

std::string settings_path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

bool run_own_settings_action(const SettingsActionTargets& t, const SettingsAction& action) {
  AppSettings& s = t.settings;
  const auto send = [&](BackendCommand command) { (void)t.commands.send(std::move(command)); };
  switch (action.kind) {
    case Kind::ApplyConfig:
      t.save();
      if (!s.deadlock_dir) {
        t.window.message = {0, "Deadlock folder is not configured."};
        return true;
      }
      send(commands::ApplyConfigMode{config_input(s, mode_of(action.small))});
      return true;
    case Kind::ApplyServerBlock:
      t.save();
      send(commands::SetServerBlock{s.server_blocker, false});
      return true;
    case Kind::SyncServerBlockNow:
      t.save();
      send(commands::SetServerBlock{s.server_blocker, true});
      return true;
    case Kind::DisableServerBlock:
      s.server_blocker.enabled = false;
      t.save();
      send(commands::DisableServerBlock{});
      return true;
    case Kind::RefreshRelayInfo:
      if (s.deadlock_dir) t.server_blocker.match_data_center = detect_match_data_center(console_log_path(std::filesystem::path(*s.deadlock_dir)));
      send(commands::FetchSdrConfig{});
      return true;
    case Kind::ModsUpdate:
      if (!s.deadlock_dir) return true;
      send(commands::SetModEnabled{text_argument(action), action.small != 0, config_input(s, s.active_config_mode)});
      return true;
    case Kind::ModImport:
      if (!s.deadlock_dir) return true;
      send(commands::ImportVpk{settings_path_argument(action), config_input(s, s.active_config_mode)});
      return true;
    case Kind::SetPackZip:
      s.trimcore_zip_path = settings_path_text(settings_path_argument(action));
      t.save();
      return true;
    case Kind::SetFullPackZip: {
      s.trimcore_full_zip_path = settings_path_text(settings_path_argument(action));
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
      send(commands::DetectTools{optional_path(s.s2v_cli_path), optional_path(s.blender_path)});
      return true;
    case Kind::InstallS2vCli:
      if (t.window.tool_install_status) return true;
      t.window.tool_install_status = "Starting S2V-CLI download...";
      send(commands::InstallTools{});
      return true;
    case Kind::SaveSettings:
      t.save();
      return true;
    case Kind::CheckForUpdates:
      t.window.update_status_text = "Checking for updates...";
      send(commands::CheckForUpdate{true});
      return true;
    case Kind::SelectAccount:
    case Kind::SetDeadlockDir:
    case Kind::OpenReplaysFolder:
    case Kind::RescanReplays:
    case Kind::CleanObsoleteCaches:
    case Kind::ClearReplayCaches:
    case Kind::DeleteReplays:
    case Kind::OpenDataFolder:
    case Kind::CopyDiagnostics:
      return false;
  }
  return false;
}

}  // namespace vv
