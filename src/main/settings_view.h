#pragma once
// The Settings window over the application state: the parts it reads and edits, its ports, and
// carrying out its actions after it has been drawn (saves, commands, rescans, the clipboard and
// the data folder).
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

// Writes settings.json; a failure sets the status line to "Failed saving settings: {error}".
void save_app_settings(AppState& state);

// Runs state.settings_window.actions in order, each in full before the next (the window's own
// through run_own_settings_action, then the ones that reach other features: the account, the
// game folder, the replay library, the data folder, the diagnostics), then the Server Blocker
// page's requests (state.server_blocker.requests), and empties both lists.
void run_settings_actions(AppState& state, const SettingsPorts& ports);

// The look at a folder chosen as the Deadlock folder (set_deadlock_dir), once it answered: the
// folder taken, or refused beside the field. While it is out the frame comes back for it.
void land_deadlock_dir_choice(AppState& state, const SettingsPorts& ports);

// Each frame: the looks of the window's clicks at the game folder that answered since (a chosen
// Deadlock folder, an Open Replays Folder press), with the frame back for those still out.
void land_settings_looks(AppState& state, const SettingsPorts& ports);

// The window's contents inside its frame of `width` x `height` with the program's ports; sets
// `close` when the window asks to close. What it queues is run by run_settings_actions after it.
void draw_settings_contents(AppState& state, platform::GuiContext& gui, float width, float height, bool& close);

}  // namespace vv
