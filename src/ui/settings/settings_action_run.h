#pragma once
// Carrying out the Settings window's own actions: those that change only the settings, the
// window and the mods state, and send commands; and the system's ports the window runs with.
#include <filesystem>
#include <functional>
#include <string>

#include "src/config_manager/settings.h"
#include "src/platform/gui_context.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/mods/mods_state.h"
#include "src/ui/settings/settings_action.h"
#include "src/ui/settings/settings_state.h"

namespace vv {

// What the window's own actions change beyond the window.
struct SettingsActionTargets {
  AppSettings& settings;
  SettingsState& window;
  ModsState& mods;
  const Sender<BackendCommand>& commands;
  // Writes settings.json; a failure reaches the status line.
  std::function<void()> save;
};

// The system's ports; Browse goes to the window's background dialog when it has one.
SettingsPorts system_settings_ports(const SettingsState& window, platform::GuiContext& gui);

// The action's path argument (a text taken as a path); empty without one.
std::filesystem::path settings_path_argument(const SettingsAction& action);
// A path stored in the settings as text, invalid sequences replaced by U+FFFD.
std::string settings_path_text(const std::filesystem::path& path);

// Carries out `action` when it is one of the window's own and returns true; false, with nothing
// done, for the actions that reach other features (the account, the game folder, the replay
// library, the data folder, the diagnostics).
bool run_own_settings_action(const SettingsActionTargets& targets, const SettingsAction& action);

}  // namespace vv
