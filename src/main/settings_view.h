#pragma once
// The Settings window over the application state: the parts it reads and edits, its ports, and
// carrying out its actions after it has been drawn (saves, commands, rescans, the clipboard and
// the data folder).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/ui/settings/settings_action.h"

namespace vv {

// The status line's words for a settings save that failed with `failure` (save_settings's):
// "Failed saving settings: the disk that holds {data folder} is full. Free {room} or more there;
// the settings are saved by themselves once there is room." for a full disk (by its error
// number), else "Failed saving settings: {file}: {the system's words}". The temporary file is
// never named.
std::string settings_save_failure_text(const std::filesystem::path& data_dir, uint64_t settings_bytes,
                                       const StoreFailure& failure);
// That line, owned by the settings save (StatusOwner::SettingsSave).
StatusLine settings_save_failure_line(const std::filesystem::path& data_dir, const AppSettings& settings,
                                      const StoreFailure& failure);

// Writes settings.json. A failure sets the status line (settings_save_failure_text) and the save
// is tried again every kSettingsSaveRetry (retry_settings_save); a save that succeeds takes a
// save failure's words off the status line.
void save_app_settings(AppState& state);
inline constexpr std::chrono::seconds kSettingsSaveRetry{5};
// Saves again once kSettingsSaveRetry has passed since a failed save (the window's clock).
void retry_settings_save(AppState& state, std::chrono::steady_clock::time_point now);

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
