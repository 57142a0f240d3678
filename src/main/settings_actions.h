#pragma once
// Carrying out the Settings window's actions after it has been drawn: saves, commands,
// rescans, the clipboard and the data folder.
#include <string>

#include "src/main/app_state.h"
#include "src/main/file_dialog.h"
#include "src/platform/clock.h"
#include "src/platform/environment.h"
#include "src/platform/gui_context.h"
#include "src/platform/local_time.h"
#include "src/platform/url_launcher.h"

namespace vv {

// The system's ports; Browse goes to the state's background dialog when it has one.
SettingsPorts system_settings_ports(AppState& state, platform::GuiContext& gui);

// Queues the answer of a finished background dialog (a chosen path's action, or the typed-path
// prompt when no dialog tool is installed).
void collect_file_dialog_answer(AppState& state);

// Writes settings.json; a failure sets the status line to "Failed saving settings: {error}".
void save_app_settings(AppState& state);

// The sanitized summary copied by "Copy Sanitized Diagnostics": flags and counts only.
std::string diagnostics_text(const AppState& state);

// Runs state.settings_window.actions in order, each in full before the next, and empties the list.
void run_settings_actions(AppState& state, const SettingsPorts& ports);
void run_settings_actions(AppState& state, platform::GuiContext& gui);

// One action.
void run_settings_action(AppState& state, const SettingsAction& action, const SettingsPorts& ports);

}  // namespace vv
