/*
 * Dispatches one queued library action by its type to a helper that works on the replay files, the
 * labels or the backend channel. Parsing and downloading are not done here: they are sent as
 * commands, after the view state is marked so that an answer can be matched to its request or a
 * repeat refused. The helpers that delete files unlink single entries and, once they have done
 * their work, scan the library again so that the entries shown follow the disk. Failures and
 * results go to the window's one status line, where a later message replaces an earlier one.
 */
#include "src/ui/replays/replay_library_actions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "src/core/text.h"
#include "src/replays/acquisition/replay_labels.h"
#include "src/replays/acquisition/replay_library.h"
#include "src/replays/annotations/annotations_file.h"
#include "src/replays/replay_cache/cache_lifecycle.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "src/ui/replays/replay_upkeep.h"

namespace vv {

namespace fs = std::filesystem;
namespace la = library_actions;

namespace {

std::string system_text(int err) { return std::error_code(err, std::system_category()).message(); }

// Removes one directory entry; a link goes, its target stays; a folder is refused.
std::optional<std::string> unlink_one(const fs::path& path) {
  if (::unlink(path.c_str()) == 0) return std::nullopt;
  // errno is read right after the failed call, before another call can overwrite it.
  return system_text(errno);
}

// Measures the entry itself and not a link's target, which matches what unlink_one removes. An
// entry that cannot be read counts as 0, so a total may come out low but the deletion goes on.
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
  // The work is on the text of the path only: "/d/./replays/cache/" becomes "/d/replays/cache",
  // links are not resolved and ".." is kept. A trailing separator shows up as an empty component,
  // hence the test for empty.
  for (const fs::path& c : path)
    if (!c.empty() && c != ".") out /= c;
  return out;
}

void set_status(ReplayLibraryLinks& links, bool ok, std::string text) {
  links.window.status = StatusLine{static_cast<uint8_t>(ok ? 1 : 0), std::move(text)};
}

void open_dem_file(ReplaysState& replays, ReplayLibraryLinks& links, const fs::path& path) {
  ReplayViewState& v = replays.view;
  // A new number for each request makes the results of an earlier open stop matching, so they
  // cannot replace this one.
  v.open_request_counter = bump_revision(v.open_request_counter);
  v.pending_open_request = v.open_request_counter;
  // A title set beforehand wins; the file name is only the fallback.
  if (!v.open_title && !path.filename().empty()) v.open_title = utf8_lossy(path.filename().native());
  v.opening = true;
  v.open_error.reset();
  v.open_progress = 0.02f;
  v.open_status = "Opening .dem file...";
  (void)links.commands.send(
      commands::ReplayAssetJob{replay_jobs::ParseReplay{links.steam_id_64, path, v.open_request_counter}});
}

void download_replay(ReplaysState& replays, ReplayLibraryLinks& links, uint64_t match_id) {
  ReplayViewState& v = replays.view;
  // insert reports false when the match is already being downloaded, so a repeated action sends no
  // second command and leaves the earlier error text alone.
  if (!v.downloads_in_progress.insert(match_id).second) return;
  v.download_errors.erase(match_id);
  (void)links.commands.send(
      commands::DownloadReplay{replay_download_dir(links.deadlock_dir, links.window.data_dir), match_id});
}

void set_replay_label(ReplaysState& replays, ReplayLibraryLinks& links, const std::string& key,
                      const std::string& label) {
  // The edit is made on a copy: a label of only white space removes the key, and "  mid  " is
  // stored as "mid".
  auto labels = replays.view.replay_labels;
  const std::string_view trimmed = trim_white_space(label);
  if (trimmed.empty())
    labels.erase(key);
  else
    labels[key] = std::string(trimmed);
  if (auto saved = write_replay_labels(links.window.data_dir, labels, replays.view.replay_labels_file); !saved)
    set_status(links, false, fmt::format("The label is not saved: {}", saved.error().text()));
  // The copy becomes current even if the write failed, so the label still shows in this session
  // while the status line says it is not saved.
  replays.view.replay_labels = std::move(labels);
  replays.view.library_view_cache.reset();
}

bool listed_in_library(const ReplaysState& replays, const fs::path& path) {
  return std::any_of(replays.view.library_entries.begin(), replays.view.library_entries.end(),
                     [&](const ReplayLibraryEntry& e) { return e.path == path; });
}

void delete_dem_file(ReplaysState& replays, ReplayLibraryLinks& links, const fs::path& path) {
  // Only a .dem path that the last scan listed is deleted; the comparison is with the exact stored
  // path. Anything else is ignored without a message.
  if (!has_extension_ignore_case(path, "dem") || !listed_in_library(replays, path)) return;
  // On failure the function stops here, so the replay keeps its cache file and its place in the
  // list.
  if (auto err = unlink_one(path)) return set_status(links, false, fmt::format("Failed deleting {}: {}", path.string(), *err));
  (void)unlink_one(replay_cache_path(links.window.data_dir, path));
  auto& last = replays.view.last_downloaded_path;
  if (last && *last == path) last.reset();
  const std::string name = path.filename().empty() ? "replay.dem" : utf8_lossy(path.filename().native());
  set_status(links, true, fmt::format("Deleted {}", name));
  scan_replay_library(replays, links);
}

// The file must sit directly in the cache folder: with data folder "/d", "/d/replays/cache/a.vtr"
// passes and "/d/replays/cache/sub/a.vtr" does not. Components of ".." are refused first because
// plain() would leave them in and the folder comparison is textual.
bool deletable_cache_file(const fs::path& data_dir, const fs::path& path) {
  if (has_dot_dot(path) || !has_extension_ignore_case(path, "vtr")) return false;
  if (plain(path.parent_path()) != plain(data_dir / "replays" / "cache")) return false;
  struct stat st {};
  // lstat does not follow links, so a link with the right extension is not a regular file here and
  // is refused, as is a folder.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void delete_cache_file(ReplaysState& replays, ReplayLibraryLinks& links, const fs::path& path) {
  if (!deletable_cache_file(links.window.data_dir, path)) return;
  if (auto err = unlink_one(path)) return set_status(links, false, fmt::format("Failed removing cache: {}", *err));
  set_status(links, true, "Cleared replay binary cache.");
  scan_replay_library(replays, links);
}

void clean_obsolete_caches(ReplaysState& replays, ReplayLibraryLinks& links) {
  uint64_t count = 0, bytes = 0;
  for (const fs::path& path : list_outdated_replay_caches(links.window.data_dir).paths) {
    // The size has to be taken before the unlink, since afterwards there is nothing left to
    // measure.
    const uint64_t size = lstat_size(path);
    // unlink_one returns the error text, so a value means failure: the file is skipped and not
    // counted.
    if (unlink_one(path)) continue;
    ++count;
    bytes = saturating_add_u64(bytes, size);
  }
  set_status(links, true, fmt::format("Cleaned {} obsolete cache files ({}).", count, format_byte_size(bytes)));
  scan_replay_library(replays, links);
}

void clear_replay_caches(ReplaysState& replays, ReplayLibraryLinks& links) {
  const ClearedReplayCache cleared = clear_replay_cache(links.window.data_dir);
  set_status(links, true,
             fmt::format("Cleared {} replay cache files ({}).", cleared.removed_count,
                         format_byte_size(cleared.removed_bytes)));
  scan_replay_library(replays, links);
}

void delete_all_replays(ReplaysState& replays, ReplayLibraryLinks& links) {
  std::vector<fs::path> paths;
  for (const auto& e : replays.view.library_entries) paths.push_back(e.path);
  uint64_t count = 0, bytes = 0;
  for (const fs::path& path : paths) {
    if (!has_extension_ignore_case(path, "dem")) continue;
    const uint64_t size = lstat_size(path);
    if (unlink_one(path)) continue;
    ++count;
    bytes = saturating_add_u64(bytes, size);
  }
  // The caches add to the bytes but not to the count: two replays of 100 bytes and 30 bytes of
  // caches are reported as 2 replays and 230 bytes.
  bytes = saturating_add_u64(bytes, clear_replay_cache(links.window.data_dir).removed_bytes);
  replays.view.last_downloaded_path.reset();
  replays.view.selected_library_key.reset();
  scan_replay_library(replays, links);
  // A changed revision lets whoever compares the number notice that the replays are different.
  links.window.history_revision = bump_revision(links.window.history_revision);
  set_status(links, true, fmt::format("Deleted {} .dem replays and caches ({} freed).", count, format_byte_size(bytes)));
}

}  // namespace

void scan_replay_library(ReplaysState& replays, const ReplayLibraryLinks& links) {
  scan_replay_library(replays.view, links.deadlock_dir, links.window.data_dir, links.steam_id_64);
}

bool run_replay_library_action(ReplaysState& replays, ReplayLibraryLinks& links, const ReplayLibraryAction& action) {
  // The branch is picked at compile time for each alternative of the variant. A newly added
  // alternative without a branch still compiles, lands in the last one and returns false, which
  // hands it to the window.
  return std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, la::SaveBookmarks>) {
          save_replay_bookmarks(replays, links.window);
        } else if constexpr (std::is_same_v<A, la::OpenDemFile>) {
          open_dem_file(replays, links, a.path);
        } else if constexpr (std::is_same_v<A, la::DownloadReplay>) {
          download_replay(replays, links, a.match_id);
        } else if constexpr (std::is_same_v<A, la::SetReplayLabel>) {
          set_replay_label(replays, links, a.key, a.label);
        } else if constexpr (std::is_same_v<A, la::RetryMapBake>) {
          retry_map_bake(replays, links.sources, links.commands);
        } else if constexpr (std::is_same_v<A, la::SaveAnnotations>) {
          // Demo annotations are not written to disk, yet the action counts as handled.
          if (links.window.demo_annotations) return true;
          if (auto r = save_replay_annotations(links.window.data_dir, replays.view.annotations,
                                               &replays.view.annotations_file);
              !r)
            set_status(links, false, annotations_save_failure_text(r.error()));
        } else if constexpr (std::is_same_v<A, la::RequestMatchDetail>) {
          replays.view.pending_detail_request = a.match_id;
          (void)links.commands.send(commands::RefetchMatchMetadata{a.match_id, links.account_id});
        } else if constexpr (std::is_same_v<A, la::ShowInExplorer>) {
          // Reveals the file by opening its folder; one that does not open is named, to copy.
          const fs::path folder = a.path.parent_path();
          if (Status opened = links.launcher.open(folder.native()); !opened)
            set_status(links, false,
                       fmt::format("The folder did not open ({}): {}", opened.error(), utf8_lossy(folder.native())));
        } else if constexpr (std::is_same_v<A, la::DeleteDemFile>) {
          delete_dem_file(replays, links, a.path);
        } else if constexpr (std::is_same_v<A, la::DeleteCacheFile>) {
          delete_cache_file(replays, links, a.path);
        } else if constexpr (std::is_same_v<A, la::CleanObsoleteCaches>) {
          clean_obsolete_caches(replays, links);
        } else if constexpr (std::is_same_v<A, la::ClearReplayCaches>) {
          clear_replay_caches(replays, links);
        } else if constexpr (std::is_same_v<A, la::DeleteAllReplays>) {
          delete_all_replays(replays, links);
        } else {
          return false;
        }
        return true;
      },
      action);
}

}  // namespace vv
