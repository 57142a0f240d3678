#include "src/ui/replays/model/view_state.h"

#include "src/core/text.h"

namespace vv {

void show_asset_cards(ReplayViewState& v) {
  v.map_card_hidden = false;
  v.models_card_hidden = false;
  v.figures_card_hidden = false;
  v.bake_card_hidden = false;
}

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

void scan_replay_library(ReplayViewState& view, const std::optional<std::filesystem::path>& deadlock_dir,
                         const std::filesystem::path& data_dir, std::optional<uint64_t> account) {
  ReplayLibraryListing scan = scan_replay_files(deadlock_dir, data_dir, account);
  const ReplayStorageStats measured = view.storage_stats;  // the 3D data is measured apart
  view.storage_stats = replay_storage_stats(scan.entries, scan.obsolete_cache_count, scan.obsolete_cache_bytes);
  view.storage_stats.asset_cache_files = measured.asset_cache_files;
  view.storage_stats.asset_cache_bytes = measured.asset_cache_bytes;
  view.library_entries = std::move(scan.entries);
  view.library_watch.scanned = std::move(scan.stamp);
  view.library_watch.changed.reset();
  view.library_account = account;
  view.obsolete_cache_count = scan.obsolete_cache_count;
  view.obsolete_cache_bytes = scan.obsolete_cache_bytes;
  view.library_scanned = true;
  view.library_revision = bump_revision(view.library_revision);
  view.library_view_cache.reset();
}

}  // namespace vv
