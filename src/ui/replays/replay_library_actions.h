#pragma once
// Carrying out the replay library actions the screens queued during a frame: opening,
// downloading, labelling, revealing and deleting replays and their caches.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/platform/url_launcher.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model/library_action.h"
#include "src/ui/replays/replays_state.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

// What the library actions use beyond the replays handlers' window links.
struct ReplayLibraryLinks {
  ReplaysWindow& window;
  const Sender<BackendCommand>& commands;
  // The settings' Deadlock folder (never the fixed default).
  std::optional<std::filesystem::path> deadlock_dir;
  std::optional<uint64_t> steam_id_64;  // the selected account
  uint32_t account_id = 0;
  ReplayAssetSources sources;
  const platform::UrlLauncher& launcher;
};

// scan_replay_library with the links' Deadlock folder, data directory and account.
void scan_replay_library(ReplaysState& replays, const ReplayLibraryLinks& links);

// Carries out one action of the replays feature's own; outcomes go to the status line. Folders
// are opened through the links' launcher (a file is revealed by opening its folder). False for
// the actions that reach other features (Rescan, LeaveReplayView, StopWatchingMatch, OpenMatch,
// OpenGameReplaysFolder, OpenGamePathsSettings, RetryReplayAssets): the window carries those out.
bool run_replay_library_action(ReplaysState& replays, ReplayLibraryLinks& links, const ReplayLibraryAction& action);

}  // namespace vv
