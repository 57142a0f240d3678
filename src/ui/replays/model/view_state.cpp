/*
 * Keeps the replay library in step with the disk without blocking the window's thread on slow
 * folders. A request becomes a ReplayFolderQuery, start_folder_read hands it to a background read,
 * and land_replay_folder_read later takes the answer and applies or discards it. At most one read
 * is out at a time, and scan_wanted remembers a scan that has to wait for it. The reading thread
 * works on its own copies and shares only the mutex-guarded ReplayFolderTrail with the view. Two
 * small helpers reset the asset cards and the model requests.
 */
#include "src/ui/replays/model/view_state.h"

#include "src/core/text.h"
#include "src/platform/stale_temps.h"
#include "src/replays/acquisition/download_part.h"

namespace vv {

void show_asset_cards(ReplayViewState& v) {
  v.map_card_hidden = false;
  v.models_card_hidden = false;
  v.figures_card_hidden = false;
  v.bake_card_hidden = false;
}

// The loaded sets and the requested counts are left alone; only requests and answers are dropped.
void forget_replay_models(ReplayViewState& v) {
  v.requested_hero_models.clear();
  v.settled_hero_models.clear();
  v.requested_ability_models.clear();
  v.settled_ability_models.clear();
  v.unmade_ability_models.clear();
  v.settled_npc_models.clear();
  v.settled_neutral_models.clear();
  v.settled_prop_models.clear();
  v.settled_orb_models.clear();
  v.hero_model_failure.reset();
  v.models_requested = false;
}

namespace {

void apply_replay_scan(ReplayViewState& view, ReplayLibraryListing scan, std::optional<uint64_t> account) {
  const ReplayStorageStats measured = view.storage_stats;  // the 3D data is measured apart
  // Must run before the entries are moved into the view below. It replaces the whole stats record,
  // so the asset cache figures are put back from the saved copy.
  view.storage_stats = replay_storage_stats(scan.entries, scan.obsolete_cache_count, scan.obsolete_cache_bytes);
  view.storage_stats.asset_cache_files = measured.asset_cache_files;
  view.storage_stats.asset_cache_bytes = measured.asset_cache_bytes;
  view.library_entries = std::move(scan.entries);
  view.library_watch.scanned = std::move(scan.stamp);
  // A change noticed by an earlier look is dropped, since later looks compare against this scan's
  // stamp.
  view.library_watch.changed.reset();
  view.library_account = account;
  view.obsolete_cache_count = scan.obsolete_cache_count;
  view.obsolete_cache_bytes = scan.obsolete_cache_bytes;
  view.library_scanned = true;
  view.library_revision = bump_revision(view.library_revision);
  view.library_view_cache.reset();
}

// Sends one read out. If the start is refused, scan_wanted and folder_trail stay as they were, so
// the scan is tried again at a later landing and the trail still belongs to the earlier read.
void start_folder_read(ReplayViewState& view, ReplayFolderQuery query, std::chrono::steady_clock::time_point now) {
  // Read now because the query is moved into the task below.
  const bool scan = query.scan;
  query.start_asks = view.start_asks_wanted;
  auto trail = std::make_shared<ReplayFolderTrail>();
  query.trail = trail;
  // The task owns copies of the reader and the query, so it does not touch the view from the other
  // thread.
  if (!view.folder_read.start([reader = view.folder_reader, query = std::move(query)] { return reader(query); }, now))
    return;
  view.folder_trail = std::move(trail);
  if (scan) view.scan_wanted = false;
}

}  // namespace

// Called from the reading thread while the window may ask for the folder, hence the lock; folder()
// returns a copy for the same reason.
void ReplayFolderTrail::enter(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folder_ = folder;
}

std::filesystem::path ReplayFolderTrail::folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

ReplayFolderAnswer read_replay_folders(const ReplayFolderQuery& query) {
  // The query travels back with the answer so that the landing can tell whether it still fits the
  // present folders and account.
  ReplayFolderAnswer answer{.query = query};
  ReplayFolderEntered entered;
  if (query.trail) entered = [trail = query.trail](const std::filesystem::path& folder) { trail->enter(folder); };
  if (query.scan)
    answer.listing = scan_replay_files(query.deadlock_dir, query.data_dir, query.account, entered);
  else
    answer.listing.stamp = replay_folders_stamp(query.deadlock_dir, query.data_dir, entered);
  if (query.start_asks) {
    const std::filesystem::path downloaded = downloaded_replays_dir(query.data_dir);
    // Told before the folder is touched, so that if the sweep hangs, the trail names the folder it
    // hangs on. The download folder below is handled the same way.
    if (entered) entered(downloaded);
    (void)platform::sweep_stale_temporaries(downloaded, true);
    const std::filesystem::path folder = replay_download_dir(query.deadlock_dir, query.data_dir);
    if (entered) entered(folder);
    answer.cut_downloads = cut_replay_downloads(folder);
  }
  return answer;
}

ReplayFolderLanding land_replay_folder_read(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                                            const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                                            std::chrono::steady_clock::time_point now) {
  const ReplayFolderQuery present{.deadlock_dir = deadlock_dir, .data_dir = data_dir, .account = account, .scan = true};
  ReplayFolderLanding landed = ReplayFolderLanding::Nothing;
  if (std::optional<ReplayFolderAnswer> answer = view.folder_read.take()) {
    // The start's asks are settled only by an answer for the present folders that has a
    // cut-download list, even an empty one. Otherwise the flag stays set and the next read carries
    // them again.
    if (answer->query.same_folders(present) && answer->cut_downloads && view.start_asks_wanted) {
      view.start_asks_wanted = false;
      view.cut_downloads_found = std::move(*answer->cut_downloads);
    }
    if (!answer->query.same_folders(present)) {
      // The listing belongs to other folders or another account, so it is dropped; the scan asked
      // here can start at the end of this same call.
      view.scan_wanted = true;
    } else if (answer->query.scan) {
      apply_replay_scan(view, std::move(answer->listing), account);
      landed = ReplayFolderLanding::Scanned;
    } else {
      // A look changes no library entries. It only asks for a scan, once the difference from the
      // last scan's stamp has settled.
      if (view.library_scanned && replay_folders_settled(view.library_watch, std::move(answer->listing.stamp)))
        view.scan_wanted = true;
      landed = ReplayFolderLanding::Looked;
    }
  }
  // Comes after the answer is taken, so a finished read no longer blocks the next one.
  if (view.scan_wanted && !view.folder_read.out()) start_folder_read(view, present, now);
  return landed;
}

bool scan_replay_library(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                         const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                         std::chrono::steady_clock::time_point now, std::chrono::milliseconds wait) {
  // Landing an older scan does not clear this flag; only starting a new one does. An answer begun
  // before this call therefore cannot pass for the scan asked here.
  view.scan_wanted = true;
  // A read out before this one lands first (it started before what was asked now); one out
  // longer than `wait` is not waited for again.
  if (view.folder_read.out() && !view.folder_read.wait_from_start(wait)) return false;
  (void)land_replay_folder_read(view, deadlock_dir, data_dir, account, now);  // and starts this scan
  // A flag still set means the new scan did not start, so there is nothing to wait for.
  if (view.scan_wanted || !view.folder_read.wait_from_start(wait)) return false;
  return land_replay_folder_read(view, deadlock_dir, data_dir, account, now) == ReplayFolderLanding::Scanned;
}

void look_at_replay_folders(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                            const std::filesystem::path& data_dir, std::optional<uint64_t> account,
                            std::chrono::steady_clock::time_point now) {
  // Before the first scan there is no stamp to compare a look with.
  if (!view.library_scanned || view.folder_read.out() || !replay_folder_check_due(view.library_watch, now)) return;
  // Written before the start, so the check counts as made even if the read is refused. The query
  // leaves `scan` false, which makes it a look.
  view.library_watch.checked_at = now;
  start_folder_read(view, ReplayFolderQuery{.deadlock_dir = deadlock_dir, .data_dir = data_dir, .account = account}, now);
}

}  // namespace vv
