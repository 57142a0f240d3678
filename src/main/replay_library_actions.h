#pragma once
// Carrying out the replay library actions the screens queued during a frame: opening,
// downloading, labelling, revealing and deleting replays and their caches.
#include <filesystem>
#include <optional>
#include <vector>

#include "src/main/app_state.h"
#include "src/platform/url_launcher.h"
#include "src/ui/replays/model/library_action.h"

namespace vv {

// The settings' Deadlock folder (never the fixed default).
std::optional<std::filesystem::path> configured_deadlock_dir(const AppState& state);


// scan_replay_library with the settings' Deadlock folder, the data directory and the selected
// account.
void scan_replay_library(AppState& state);

// Runs the actions in order and consumes the list; outcomes go to status_message. Folders are
// opened through `launcher` (a file is revealed by opening its folder).
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions,
                           const platform::UrlLauncher& launcher);
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions);

}  // namespace vv
