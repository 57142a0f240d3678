/*
 * Runs the queued library actions in order: run_one picks the branch for the action's type, and
 * the helpers change AppState, work on the disk or send a command to the backend. Parsing and
 * downloading are only asked for here, while deleting happens on the calling thread before the
 * next action starts. Helpers that remove files report on the status line and scan the library
 * again, so that its entries follow the disk. Changes to labels or watched matches drop the cached
 * library view instead.
 */
#include "src/main/replay_library_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/main/match_transitions.h"
#include "src/main/pump_seams.h"
#include "src/main/replays_links.h"
#include "src/main/result_pump.h"
#include "src/main/texture_cache.h"
#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/replays/annotations/annotations_file.h"
#include "src/replays/replay_cache/cache_lifecycle.h"
#include "src/replays/replay_cache/replay_cache.h"

namespace vv {

namespace fs = std::filesystem;
namespace la = library_actions;

namespace {

// The page opened when an action needs the Deadlock folder and none is set; it has to match the
// settings window's own numbering.
constexpr uint8_t kGamePathsPage = 4;

// Takes the number as an argument, so the caller reads errno before anything else can change it.
std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Removes one directory entry; a link goes, its target stays; a folder is refused.
std::optional<std::string> unlink_one(const fs::path& path) {
  // An empty result means success, so callers read a value as failure: "if (unlink_one(path))
  // continue;" skips a file that could not be removed.
  if (::unlink(path.c_str()) == 0) return std::nullopt;
  return system_text(errno);
}

// The size of the entry itself, so a link counts with its own few bytes and not its target's,
// which unlink_one leaves in place. An entry that cannot be read counts as 0. Must be called
// before the unlink.
uint64_t lstat_size(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || st.st_size < 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

// Compares whole components: "a/../b" is caught, a file called "a..b" is not.
bool has_dot_dot(const fs::path& path) {
  return std::any_of(path.begin(), path.end(), [](const fs::path& c) { return c == ".."; });
}

// The path without "." components and without a trailing separator.
fs::path plain(const fs::path& path) {
  fs::path out;
  // A trailing separator shows up as an empty last component: "/data/./cache/" becomes
  // "/data/cache". The work is on the text alone, and ".." stays in, so callers have to refuse it
  // first.
  for (const fs::path& c : path)
    if (!c.empty() && c != ".") out /= c;
  return out;
}

// Kind 1 is success and 0 failure. The line is replaced, so after several actions the last one to
// report is the one seen.
void set_status(AppState& state, bool ok, std::string text) {
  state.status_message = AppState::StatusLine{static_cast<uint8_t>(ok ? 1 : 0), std::move(text)};
}

void open_game_paths_settings(AppState& state) {
  state.settings_open = true;
  state.settings_page = kGamePathsPage;
}

void open_dem_file(AppState& state, const fs::path& path) {
  ReplayViewState& v = state.replays;
  // The new counter value marks this request as the one in flight. It is stored as pending and
  // sent with the job, so a result from an earlier open can be told apart and ignored.
  v.open_request_counter = bump_revision(v.open_request_counter);
  v.pending_open_request = v.open_request_counter;
  // A title set before the action is kept; the file name only fills in when there is none.
  if (!v.open_title && !path.filename().empty()) v.open_title = utf8_lossy(path.filename().native());
  v.opening = true;
  v.open_error.reset();
  v.open_progress = 0.02f;
  v.open_status = "Opening .dem file...";
  request_map_bake(state);
  state.backend.send(commands::ReplayAssetJob{
      replay_jobs::ParseReplay{state.settings.selected_steam_id_64, path, v.open_request_counter}});
}

void download_replay(AppState& state, uint64_t match_id) {
  ReplayViewState& v = state.replays;
  // The insert is also the test: a match already in the set is not requested twice. The id stays
  // in the set after this function returns.
  if (!v.downloads_in_progress.insert(match_id).second) return;
  v.download_errors.erase(match_id);
  state.backend.send(commands::DownloadReplay{replay_download_dir(configured_deadlock_dir(state), state.data_dir), match_id});
}

void set_replay_label(AppState& state, const std::string& key, const std::string& label) {
  auto labels = state.replays.replay_labels;
  const std::string_view trimmed = trim_white_space(label);
  // A label of nothing but white space removes the entry, so no blank label is stored.
  if (trimmed.empty())
    labels.erase(key);
  else
    labels[key] = std::string(trimmed);
  (void)write_replay_labels(state.data_dir, labels);  // a failed write only loses the label on restart
  state.replays.replay_labels = std::move(labels);
  // The cached view was built with the old labels and has to be made again.
  state.replays.library_view_cache.reset();
}

void stop_watching_match(AppState& state, uint64_t match_id) {
  // The record goes from the local list at once, without waiting for the backend to answer the
  // command below.
  std::erase_if(state.watched_matches, [&](const WatchedMatchRecord& r) { return r.match_id == match_id; });
  state.replays.library_view_cache.reset();
  state.backend.send(commands::RemoveWatchedMatch{match_id});
}

void open_game_replays_folder(AppState& state, const platform::UrlLauncher& launcher) {
  const auto deadlock = configured_deadlock_dir(state);
  if (!deadlock) return open_game_paths_settings(state);
  fs::path folder = game_replays_dir(*deadlock);
  std::error_code ec;
  // The error_code overload does not throw; a check that fails counts as no folder, and the
  // Deadlock folder is opened instead.
  if (!fs::is_directory(folder, ec)) folder = *deadlock;
  (void)launcher.open(folder.native());  // a failure to start the file manager is ignored
}

bool listed_in_library(const AppState& state, const fs::path& path) {
  // The path must equal a scanned entry's path exactly; another spelling of the same file does not
  // match.
  return std::any_of(state.replays.library_entries.begin(), state.replays.library_entries.end(),
                     [&](const ReplayLibraryEntry& e) { return e.path == path; });
}

void delete_dem_file(AppState& state, const fs::path& path) {
  // Only a .dem file that the library lists is deleted. Anything else is dropped without a status
  // message.
  if (!has_extension_ignore_case(path, "dem") || !listed_in_library(state, path)) return;
  // On failure the function ends here, so the replay's cache and the library entries stay as they
  // were.
  if (auto err = unlink_one(path)) return set_status(state, false, fmt::format("Failed deleting {}: {}", path.string(), *err));
  (void)unlink_one(replay_cache_path(state.data_dir, path));
  auto& last = state.replays.last_downloaded_path;
  // The last download must not go on pointing at a file that is gone.
  if (last && *last == path) last.reset();
  const std::string name = path.filename().empty() ? "replay.dem" : utf8_lossy(path.filename().native());
  set_status(state, true, fmt::format("Deleted {}", name));
  scan_replay_library(state);
}

bool deletable_cache_file(const AppState& state, const fs::path& path) {
  // ".." has to be refused before the folder comparison below, which compares text:
  // "cache/../x.vtr" would otherwise be judged by its spelling.
  if (has_dot_dot(path) || !has_extension_ignore_case(path, "vtr")) return false;
  // The file must lie directly in the cache folder; one in a subfolder of it is refused.
  if (plain(path.parent_path()) != plain(state.data_dir / "replays" / "cache")) return false;
  struct stat st {};
  // lstat does not follow links, so a link named "a.vtr" is refused, as is a folder of that name.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void delete_cache_file(AppState& state, const fs::path& path) {
  if (!deletable_cache_file(state, path)) return;
  if (auto err = unlink_one(path)) return set_status(state, false, fmt::format("Failed removing cache: {}", *err));
  set_status(state, true, "Cleared replay binary cache.");
  scan_replay_library(state);
}

void clean_obsolete_caches(AppState& state) {
  uint64_t count = 0, bytes = 0;
  for (const fs::path& path : list_outdated_replay_caches(state.data_dir).paths) {
    // Read first, because after the unlink there is nothing left to measure.
    const uint64_t size = lstat_size(path);
    if (unlink_one(path)) continue;
    ++count;
    // Adds up to the largest value and stays there instead of wrapping round to a small total.
    bytes = saturating_add_u64(bytes, size);
  }
  set_status(state, true, fmt::format("Cleaned {} obsolete cache files ({}).", count, format_byte_size(bytes)));
  scan_replay_library(state);
}

void clear_replay_caches(AppState& state) {
  const ClearedReplayCache cleared = clear_replay_cache(state.data_dir);
  set_status(state, true,
             fmt::format("Cleared {} replay cache files ({}).", cleared.removed_count,
                         format_byte_size(cleared.removed_bytes)));
  scan_replay_library(state);
}

void delete_all_replays(AppState& state) {
  std::vector<fs::path> paths;
  // The paths are copied, so the deleting loop does not depend on the entries, which the scan at
  // the end refreshes.
  for (const auto& e : state.replays.library_entries) paths.push_back(e.path);
  uint64_t count = 0, bytes = 0;
  for (const fs::path& path : paths) {
    if (!has_extension_ignore_case(path, "dem")) continue;
    const uint64_t size = lstat_size(path);
    if (unlink_one(path)) continue;
    ++count;
    bytes = saturating_add_u64(bytes, size);
  }
  // Cache bytes join the total but cache files do not join the count: three replays of 100 MB with
  // 20 MB of caches report 3 replays and 320 MB.
  bytes = saturating_add_u64(bytes, clear_replay_cache(state.data_dir).removed_bytes);
  state.replays.last_downloaded_path.reset();
  // The selection may name a replay that was just deleted, so it is cleared before the scan.
  state.replays.selected_library_key.reset();
  scan_replay_library(state);
  state.history_revision = bump_revision(state.history_revision);
  set_status(state, true, fmt::format("Deleted {} .dem replays and caches ({} freed).", count, format_byte_size(bytes)));
}

void run_one(AppState& state, const ReplayLibraryAction& action, const platform::UrlLauncher& launcher) {
  // The branches are chosen at compile time. An action type without a branch does nothing and
  // raises no error, so a new type needs its own branch here.
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::Rescan>) {
          scan_replay_library(state);
          request_missing_images(state);
          state.history_revision = bump_revision(state.history_revision);
        } else if constexpr (std::is_same_v<A, la::LeaveReplayView>) {
          // Saved while the replay is still the one on screen, before the view changes.
          save_replay_bookmarks(state);
          state.replays.playing = false;
          state.active_view = kViewHideoutHistory;
        } else if constexpr (std::is_same_v<A, la::SaveBookmarks>) {
          save_replay_bookmarks(state);
        } else if constexpr (std::is_same_v<A, la::OpenDemFile>) {
          open_dem_file(state, a.path);
        } else if constexpr (std::is_same_v<A, la::DownloadReplay>) {
          download_replay(state, a.match_id);
        } else if constexpr (std::is_same_v<A, la::SetReplayLabel>) {
          set_replay_label(state, a.key, a.label);
        } else if constexpr (std::is_same_v<A, la::StopWatchingMatch>) {
          stop_watching_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, la::RetryMapBake>) {
          state.replays.map_bake_error.reset();
          request_map_bake(state);
        } else if constexpr (std::is_same_v<A, la::SaveAnnotations>) {
          // Demo content is never written over the user's annotations file. The return leaves only
          // this lambda, so later actions in the queue still run.
          if (state.demo_annotations) return;
          if (auto r = save_replay_annotations(state.data_dir, state.replays.annotations); !r)
            set_status(state, false, r.error());
        } else if constexpr (std::is_same_v<A, la::RequestMatchDetail>) {
          // Noted before the command goes out, so the request is on record by the time an answer
          // can arrive.
          state.replays.pending_detail_request = a.match_id;
          state.backend.send(commands::RefetchMatchMetadata{a.match_id, state.account_id});
        } else if constexpr (std::is_same_v<A, la::OpenMatch>) {
          open_match(state, a.match_id);
        } else if constexpr (std::is_same_v<A, la::ShowInExplorer>) {
          // Reveals the file by opening its folder.
          (void)launcher.open(a.path.parent_path().native());
        } else if constexpr (std::is_same_v<A, la::OpenGameReplaysFolder>) {
          open_game_replays_folder(state, launcher);
        } else if constexpr (std::is_same_v<A, la::OpenGamePathsSettings>) {
          open_game_paths_settings(state);
        } else if constexpr (std::is_same_v<A, la::DeleteDemFile>) {
          delete_dem_file(state, a.path);
        } else if constexpr (std::is_same_v<A, la::DeleteCacheFile>) {
          delete_cache_file(state, a.path);
        } else if constexpr (std::is_same_v<A, la::CleanObsoleteCaches>) {
          clean_obsolete_caches(state);
        } else if constexpr (std::is_same_v<A, la::ClearReplayCaches>) {
          clear_replay_caches(state);
        } else if constexpr (std::is_same_v<A, la::DeleteAllReplays>) {
          delete_all_replays(state);
        }
      },
      action);
}

}  // namespace

std::optional<fs::path> configured_deadlock_dir(const AppState& state) {
  if (!state.settings.deadlock_dir) return std::nullopt;
  return fs::path(*state.settings.deadlock_dir);
}

void scan_replay_library(AppState& state) {
  // Passes on to the overload that takes the replay state, folders and account separately.
  scan_replay_library(state.replays, configured_deadlock_dir(state), state.data_dir, state.settings.selected_steam_id_64);
}

void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions,
                           const platform::UrlLauncher& launcher) {
  // The actions share one state, so each sees what the ones before it changed: after a delete, the
  // next action works with the rescanned entries.
  for (const ReplayLibraryAction& action : actions) run_one(state, action, launcher);
}

void replay_library_action(AppState& state, std::vector<ReplayLibraryAction> actions) {
  replay_library_action(state, std::move(actions), platform::system_url_launcher());
}

}  // namespace vv
