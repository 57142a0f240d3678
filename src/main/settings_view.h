#pragma once
// The Settings window over the application state: the parts it reads and edits, its ports, and
// carrying out its actions after it has been drawn (saves, commands, rescans, the clipboard and
// the data folder).
#include <string>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

struct SettingsWindowView;  // src/ui/settings/settings_window.h

// The system's ports; Browse goes to the state's background dialog when it has one.
SettingsPorts system_settings_ports(AppState& state, platform::GuiContext& gui);

// Queues the answer of a finished background dialog (a chosen path's action, or the typed-path
// prompt when no dialog tool is installed).
void collect_file_dialog_answer(AppState& state);

// Writes settings.json; a failure sets the status line to "Failed saving settings: {error}".
void save_app_settings(AppState& state);

// The sanitized summary copied by "Copy Sanitized Diagnostics": flags and counts only.
std::string diagnostics_text(const AppState& state);

// Runs state.settings_window.actions in order, each in full before the next, then the Server
// Blocker page's requests (state.server_blocker.requests), and empties both lists.
void run_settings_actions(AppState& state, const SettingsPorts& ports);
void run_settings_actions(AppState& state, platform::GuiContext& gui);

// One action: the window's own (run_own_settings_action), else the ones that reach other
// features (the account, the game folder, the replay library, the data folder, the diagnostics).
void run_settings_action(AppState& state, const SettingsAction& action, const SettingsPorts& ports);

// The parts of the state the window reads and edits.
SettingsWindowView settings_window_view(AppState& state);

// The window's contents inside its frame of `width` x `height` with the program's ports; sets
// `close` when the window asks to close. What it queues is run by run_settings_actions after it.
void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close);

}  // namespace vv
