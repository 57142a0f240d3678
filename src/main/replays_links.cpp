/*
 * Ties the replay feature to the rest of the application: it gathers the window state, folders,
 * account and backend sender that the feature's own functions take as arguments. A library action
 * is first offered to run_replay_library_action, and only what that does not handle goes to
 * run_window_action. Reads of the replay folders may take longer than a frame, so a scan can be
 * started in one frame and landed in a later one by run_replay_upkeep. A folder that stays silent
 * for five seconds is reported once, and the report is withdrawn when the read ends.
 */
#include "src/main/replays_links.h"

#include <fmt/format.h>

#include <cstdio>
#include <system_error>
#include <type_traits>
#include <utility>

#include "src/core/text.h"
#include "src/main/view_transitions.h"
#include "src/main/screenshot_file.h"
#include "src/main/texture_cache.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/studio/tool_locations.h"
#include "src/ui/replays/model_results.h"
#include "src/ui/replays/replay_library_actions.h"
#include "src/ui/replays/replay_pictures.h"
#include "src/ui/replays/replay_upkeep.h"

namespace vv {

namespace fs = std::filesystem;
namespace la = library_actions;

namespace {

// The page shown when the Deadlock folder is needed but not set; it has to match the settings
// window's own numbering.
constexpr uint8_t kGamePathsPage = 4;

// The settings' Deadlock folder (never the fixed default).
std::optional<fs::path> configured_deadlock_dir(const AppState& state) {
  if (!state.settings.deadlock_dir) return std::nullopt;
  return fs::path(*state.settings.deadlock_dir);
}

void open_game_paths_settings(AppState& state) {
  state.settings_window.open = true;
  state.settings_window.page = kGamePathsPage;
}

void stop_watching_match(AppState& state, uint64_t match_id) {
  // The local record and the cached library view go at once; the backend is told afterwards and
  // its answer is not waited for.
  std::erase_if(state.history.watched_matches, [&](const WatchedMatchRecord& r) { return r.match_id == match_id; });
  state.replays.view.library_view_cache.reset();
  state.backend.send(commands::RemoveWatchedMatch{match_id});
}

// Settings' Open Replays Folder: the game's replays folder, else the Deadlock folder, looked at and
// opened off the window's thread (the folder may be on a drive that stopped answering); it lands
// at once when it answers within kGameFolderLookWait, else in a later frame (land_folder_opening).
// A folder that does not open is said so under the button, with its path to copy. A press while
// the last one is out does nothing more.
void open_game_replays_folder(AppState& state, const platform::UrlLauncher& launcher) {
  const auto deadlock = configured_deadlock_dir(state);
  // With no Deadlock folder there is nothing to open, so the user is taken to the page where it
  // can be set.
  if (!deadlock) return open_game_paths_settings(state);
  BackgroundRead<FolderOpening>& opening = state.settings_window.folder_opening;
  if (opening.out()) return;
  // Both paths are copied into the lambda because it can still be running after this function has
  // returned. The launcher is held by reference, so it must outlive the read.
  const auto open = [&launcher, replays = game_replays_dir(*deadlock), game = *deadlock] {
    std::error_code ec;
    // A check that fails, like a missing replays folder, leads to the Deadlock folder.
    const fs::path folder = fs::is_directory(replays, ec) ? replays : game;
    return FolderOpening{SettingsActionKind::OpenReplaysFolder, folder, launcher.open(folder.native())};
  };
  // When no thread starts, the same lambda runs here and its result is noted directly, since there
  // is nothing to land later.
  if (!opening.start(open, state.clock->monotonic())) {  // no thread: here
    FolderOpening done = open();
    note_folder_open(state, done.button, done.folder, done.opened);
    return;
  }
  // A short wait lets a quick answer take effect in this frame. If none came, the call below finds
  // the read still out and a later frame lands it.
  opening.wait_for(kGameFolderLookWait);
  land_folder_opening(state);
}

// "Try again" on the 3D card: the tool asked again (what the run kept of its answers goes first),
// then the map and the models that failed, and the replay's pictures, the map's stand-in among them.
void retry_replay_assets(AppState& state) {
  state.backend.send(commands::ReplayAssetJob{replay_jobs::AskToolAgain{}});
  // Built once, so the map and the models are retried with the same game folder and tool.
  const ReplayAssetSources sources = replay_asset_sources(state);
  retry_map_bake(state.replays, sources, state.backend.command_sender);
  retry_replay_models(state.replays, state.catalog.hero_assets, sources, state.backend.command_sender);
  request_replay_pictures_again(state);
}

// What a scan that came in asks of the rest: the pictures its new rows need and the history
// rows' buttons.
void follow_library_scan(AppState& state) {
  // A scan can follow a change in the files on disk, so the cache sizes are measured anew too.
  measure_asset_caches(state.backend.command_sender);
  request_missing_images(state);
  state.hideout.history_revision = bump_revision(state.hideout.history_revision);
}

// The library scanned again; a scan that is not in yet follows when it lands.
void rescan_library(AppState& state) {
  // True means the result is already in. Otherwise rescan_replays_when_changed does the follow-up
  // when the read lands, so it is not done for old entries.
  if (scan_replay_library(state)) follow_library_scan(state);
}

// A read of the replay folders out this long is said once on the status line.
constexpr std::chrono::seconds kFolderSilence{5};

// The actions that reach beyond the replays feature.
void run_window_action(AppState& state, const ReplayLibraryAction& action, const platform::UrlLauncher& launcher) {
  // Gets only the actions that run_replay_library_action turned down. A type without a branch here
  // does nothing.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::Rescan>) {
          rescan_library(state);
        } else if constexpr (std::is_same_v<A, la::LeaveReplayView>) {
          // Saved before the view changes and playback stops.
          save_replay_bookmarks(state);
          state.replays.view.playing = false;
          state.active_view = kViewHideoutHistory;
        } else if constexpr (std::is_same_v<A, la::StopWatchingMatch>) {
          stop_watching_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, la::OpenMatch>) {
          open_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, la::OpenGameReplaysFolder>) {
          open_game_replays_folder(state, launcher);
        } else if constexpr (std::is_same_v<A, la::OpenGamePathsSettings>) {
          open_game_paths_settings(state);
        } else if constexpr (std::is_same_v<A, la::RetryReplayAssets>) {
          retry_replay_assets(state);
        }
      },
      action);
}

}  // namespace

void land_folder_opening(AppState& state) {
  BackgroundRead<FolderOpening>& opening = state.settings_window.folder_opening;
  // With no opening under way there is nothing to land, so this can be called in any frame.
  if (!opening.out()) return;
  // A value means the thread has answered; it is noted, whether it opened the folder or failed,
  // and the wait is over.
  if (std::optional<FolderOpening> done = opening.take()) {
    note_folder_open(state, done->button, done->folder, done->opened);
    return;
  }
  // Still out: the first call after five seconds goes on, later ones for the same read stop here.
  // Without a Deadlock folder there is no path to name.
  if (!opening.overdue_once(state.clock->monotonic(), kFolderSilence) || !state.settings.deadlock_dir) return;
  const std::string folder = utf8_lossy(game_replays_dir(fs::path(*state.settings.deadlock_dir)).native());
  // Stands only until the answer lands: note_folder_open then clears it on success or puts the
  // real error in its place.
  state.settings_window.folder_open_failure = FolderOpenFailure{
      SettingsActionKind::OpenReplaysFolder, folder,
      "the folder is not answering (a network drive that stopped?); it opens once it answers"};
}

void note_folder_open(AppState& state, SettingsActionKind button, const fs::path& folder, const Status& opened) {
  // Success also removes the failure left by an earlier press, so the text under the button tells
  // of the latest try.
  if (opened) {
    state.settings_window.folder_open_failure.reset();
    return;
  }
  std::fprintf(stderr, "Failed opening folder %s: %s\n", folder.c_str(), opened.error().c_str());
  state.settings_window.folder_open_failure = FolderOpenFailure{button, utf8_lossy(folder.native()), opened.error()};
}

ReplaysWindow replays_window(AppState& state, platform::GuiContext* gui) {
  // Built anew for each use and not kept: the flags set below are copies of the moment, and the
  // callbacks hold references to the state.
  ReplaysWindow w{state.status_message, state.data_dir, *state.clock, state.hideout.history_revision};
  // Without a gui the callback for storing images stays unset. That is the case for library
  // actions and for saving bookmarks; upkeep passes one.
  if (gui)
    w.store_image = [&state, gui](DecodedImage image, uint32_t max_side) {
      store_decoded_image(state.images, *gui, std::move(image), max_side);
    };
  w.write_image = [](const std::filesystem::path& path, const platform::RgbaImage& image) {
    return write_screenshot(path, image);
  };
  w.has_texture = [&state](const std::string& key) { return state.images.textures.contains(key); };
  // A run counts as automated when a screenshot path is set.
  w.automated = state.qa.screenshot_path.has_value();
  w.demo_annotations = state.qa.demo_annotations;
  w.replays_tab_shown = state.active_view == kViewReplays;
  return w;
}

void resume_cut_replay_downloads(AppState& state) {
  // The exchange empties the list before the first download starts, so an id is not resumed again
  // in the next frame. The ids taken out live until the loop ends.
  for (const uint64_t match_id : std::exchange(state.replays.view.cut_downloads_found, {}))
    replay_library_action(state, {library_actions::DownloadReplay{match_id}});
}

bool say_replay_folders_silent(AppState& state, std::chrono::steady_clock::duration after) {
  ReplayViewState& v = state.replays.view;
  // False while the read is not overdue or has been reported already, so the status line is not
  // rewritten in each frame.
  if (!v.folder_read.overdue_once(state.clock->monotonic(), after)) return false;
  // The folder the read's thread is held in; the download folder until it told one.
  fs::path folder = v.folder_trail ? v.folder_trail->folder() : fs::path{};
  if (folder.empty()) folder = replay_download_dir(configured_deadlock_dir(state), state.data_dir);
  // After a first scan the library still has rows to show; before it there are none, and the cut
  // downloads are waiting as well.
  const std::string then = v.library_scanned
                               ? "the library shows what it held at the last look and looks again once it answers."
                               : "its replays are listed, and the downloads a quit cut short go on, once it answers.";
  std::string text = fmt::format("The replays folder {} is not answering (a network drive that stopped?): {}",
                                 utf8_lossy(folder.native()), then);
  state.status_message = {0, text};
  // The exact text is kept so that rescan_replays_when_changed can recognise its own line and take
  // back only that.
  v.folder_silence_said = std::move(text);
  return true;
}

bool scan_replay_library(AppState& state) {
  return scan_replay_library(state.replays.view, configured_deadlock_dir(state), state.data_dir,
                             state.settings.selected_steam_id_64, state.clock->monotonic());
}

ui::ReplayFilePlaces replay_file_places(const AppState& state, const fs::path& file) {
  ui::ReplayFilePlaces places;
  places.folder = utf8_lossy(file.parent_path().native());
  if (const auto deadlock = configured_deadlock_dir(state))
    places.in_replays_folder = file.parent_path() == game_replays_dir(*deadlock);
  // The library entry's match id comes first. If the file is not listed, or its entry has no id,
  // the id is read from the file name.
  for (const ReplayLibraryEntry& e : state.replays.view.library_entries)
    if (e.path == file) places.match_id = e.match_id;
  if (!places.match_id) places.match_id = replay_match_id_from_stem(utf8_lossy(file.stem().native()));
  // Without an id no history row can belong to the file, so has_history_row keeps its default.
  if (places.match_id)
    for (const HistoryMatchRow& row : state.hideout.history_view.rows)
      if (row.match_id == *places.match_id) places.has_history_row = true;
  return places;
}

void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions,
                           const platform::UrlLauncher& launcher) {
  for (const ReplayLibraryAction& action : actions) {
    // Noted before the action runs, so the places belong to the file being opened and not to the
    // one before.
    if (const auto* open = std::get_if<library_actions::OpenDemFile>(&action))
      state.replays.view.open_places = replay_file_places(state, open->path);
    // The window and links are made again for each action because an earlier one may have changed
    // what they copy: after LeaveReplayView the replays tab is no longer the one shown.
    ReplaysWindow window = replays_window(state, nullptr);
    ReplayLibraryLinks links{window,
                             state.backend.command_sender,
                             configured_deadlock_dir(state),
                             state.settings.selected_steam_id_64,
                             state.account_id,
                             replay_asset_sources(state),
                             launcher};
    // False means the replay feature does not handle this type, and the action is then tried on
    // the window's side.
    if (!run_replay_library_action(state.replays, links, action)) run_window_action(state, action, launcher);
  }
}

void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions) {
  replay_library_action(state, std::move(actions), platform::system_url_launcher());
}

void save_replay_bookmarks(AppState& state) {
  // Saving bookmarks stores no pictures, so no gui is passed.
  ReplaysWindow window = replays_window(state, nullptr);
  save_replay_bookmarks(state.replays, window);
}

void run_replay_upkeep(AppState& state, platform::GuiContext& gui) {
  // Upkeep gets the gui, so decoded images can be stored. While a folder read is out, a repaint is
  // asked for after 250 ms, about four looks a second; otherwise an idle window might not notice
  // the answer.
  ReplaysWindow window = replays_window(state, &gui);
  run_replay_upkeep(state.replays, window, gui);
  rescan_replays_when_changed(state);
  // Back for the answer of the read that is out, though nothing else moves.
  if (state.replays.view.folder_read.out()) gui.request_repaint_after(std::chrono::milliseconds(250));
}

void rescan_replays_when_changed(AppState& state) {
  ReplayViewState& v = state.replays.view;
  const auto now = state.clock->monotonic();
  const auto deadlock = configured_deadlock_dir(state);
  const auto account = state.settings.selected_steam_id_64;
  // Only a landing that brought a new scan triggers the follow-up work; other outcomes leave
  // pictures and history buttons alone.
  if (land_replay_folder_read(v, deadlock, state.data_dir, account, now) == ReplayFolderLanding::Scanned)
    follow_library_scan(state);
  // Comes after the landing, so downloads found by a read that has just ended start in this same
  // frame.
  resume_cut_replay_downloads(state);
  // The folder answered: the line that said it did not goes, unless another took its place.
  if (v.folder_silence_said && !v.folder_read.out()) {
    // Compared by text: if another message has replaced the warning, that message stays. The kept
    // copy is dropped either way.
    if (state.status_message.text == *v.folder_silence_said) state.status_message = {};
    v.folder_silence_said.reset();
  }
  // Must come after the check above. A look started earlier could put a new read out, and the old
  // warning would then stay although the folder had answered.
  look_at_replay_folders(v, deadlock, state.data_dir, account, now);
  (void)say_replay_folders_silent(state, kFolderSilence);
}

ReplayAssetSources replay_asset_sources(const AppState& state) {
  ReplayAssetSources sources{std::nullopt, s2v_cli_for_jobs(state.tools.s2v_cli_location, state.settings.s2v_cli_path)};
  // Without a Deadlock folder game_dir stays empty, and the tool's place is still passed on.
  if (state.settings.deadlock_dir) sources.game_dir = Path(*state.settings.deadlock_dir);
  return sources;
}

void request_map_bake(AppState& state, bool after_failure) {
  request_map_bake(state.replays, replay_asset_sources(state), state.backend.command_sender, after_failure);
}

void request_replay_pictures_again(AppState& state) {
  // The catalog goes as a pointer into the state, null until it has loaded, so it is valid only
  // while that catalog is in place.
  request_replay_image_batch(state.replays.view, state.ports(), state.active_view == kViewReplays,
                             state.builds.catalog ? &*state.builds.catalog : nullptr, replay_asset_sources(state), true);
}

void run_history_row_action(AppState& state, uint64_t match_id, const std::filesystem::path& replay_path) {
  // Done first, because opening another replay below can replace the one these bookmarks belong
  // to.
  save_replay_bookmarks(state);
  // If this match or this file is already open, only the view changes, and the replay is not
  // loaded a second time. Either one is enough, so an open replay without a matching id is still
  // found by its path.
  if (const auto& open = state.replays.view.timeline;
      open && (open->match_id == match_id || open->replay_path.compare(replay_path) == 0)) {
    state.active_view = kViewReplays;
    return;
  }
  // Set before the action runs, so the match number is there as the title when opening begins.
  state.replays.view.open_title = fmt::format("Match #{}", match_id);
  state.active_view = kViewReplays;
  // Goes through the action list and not straight to the opener, so that open_places is filled in
  // for this file too.
  replay_library_action(state, {ReplayLibraryAction(library_actions::OpenDemFile{replay_path})});
}

}  // namespace vv
