#pragma once
// The replays feature's links to the window: what its handlers borrow from AppState, and the
// window's calls of them.
#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/platform/url_launcher.h"
#include "src/ui/replays/map_results.h"
#include "src/ui/replays/model/library_action.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

// The status line, data folder, clock, history revision, texture cache and QA switches of the
// window for the replays handlers; without `gui` no picture is stored.
ReplaysWindow replays_window(AppState& state, platform::GuiContext* gui);

// The replays feature's bookmark save and frame upkeep with the window's links; the upkeep also
// looks for replays that arrived in the library's folders.
void save_replay_bookmarks(AppState& state);
void run_replay_upkeep(AppState& state, platform::GuiContext& gui);
// A scan when the library's folders changed since the last one (checked every
// kReplayFolderCheckPeriod), with the pictures and history buttons a new row needs. The looks
// and scans run off the window's thread; what came in is taken here, and a read out for some
// seconds is said once on the status line.
void rescan_replays_when_changed(AppState& state);

// scan_replay_library with the settings' Deadlock folder, the data directory and the selected
// account; true when the scan is in (else it lands with rescan_replays_when_changed).
bool scan_replay_library(AppState& state);
// Downloads the replays whose download a quit or a crash cut (their parts in the download
// folder), as the replay button does: those the library's reads found since the last call (the
// start asks its first read to look for them).
void resume_cut_replay_downloads(AppState& state);
// Says on the status line that the library's read that is out does not answer, naming the folder
// it is held in, once per read and only after it has been out `after`. True when said.
bool say_replay_folders_silent(AppState& state, std::chrono::steady_clock::duration after);

// Where the player can act on a replay file that would not open: its folder (the game's replays
// folder or not), its match id (the library's, else its name's) and whether that match has a row
// in Hideout & History.
ui::ReplayFilePlaces replay_file_places(const AppState& state, const std::filesystem::path& file);

// Runs the actions in order and consumes the list (an opened file's places go to its error card); outcomes go to status_message. Folders are
// opened through `launcher` (a file is revealed by opening its folder). The replays feature
// carries out its own; the ones that reach other features run here.
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions,
                           const platform::UrlLauncher& launcher);
void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions);

// The outcome of an "Open … Folder" button of Settings: a failure stays under the button (with
// the folder's path to copy) until a folder opens; written to standard error too.
void note_folder_open(AppState& state, SettingsActionKind button, const std::filesystem::path& folder,
                      const Status& opened);

// The answer of an Open Replays Folder press whose folder was out being looked at and opened,
// once it came; a press out some seconds is said under its button.
void land_folder_opening(AppState& state);

// The settings' game folder and the model tool as last detected.
ReplayAssetSources replay_asset_sources(const AppState& state);
// request_map_bake of the replays feature with the state's sources and command channel.
void request_map_bake(AppState& state, bool after_failure = true);
// The open replay's pictures again, those drawn or failed included: its map, heroes, items and
// abilities come out of the 3D caches and the game's archive.
void request_replay_pictures_again(AppState& state);

// Switches to the open replay when it is this match or this file, else opens the file.
void run_history_row_action(AppState& state, uint64_t match_id, const std::filesystem::path& replay_path);

}  // namespace vv
