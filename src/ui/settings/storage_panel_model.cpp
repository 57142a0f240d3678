/*
 * Turns byte counts, file counts and rebuild progress into the sentences and buttons of the
 * storage panel, without drawing or deleting anything. A clicked button goes through
 * storage_confirmation, which freezes the figures; handed back as `pending`, that value makes
 * storage_panel_model ask a question instead of offering buttons, and storage_confirm_action names
 * the action to queue once the user agrees. The results depend on the arguments alone, so whoever
 * draws the panel must keep the pending value between frames.
 */
#include "src/ui/settings/storage_panel_model.h"

#include <fmt/format.h>

namespace vv::ui {

// The size is turned into text here, at the click, so a later refresh of the stats cannot change
// the question while it waits for an answer. The rebuild carries no figures because its question
// quotes none. DeleteAllReplays leaves the switch for the last return, which gives every path a
// value.
PendingStorageAction storage_confirmation(StorageActionKind kind, const ReplayStorageStats& s) {
  switch (kind) {
    case StorageActionKind::CleanOldCaches:
      return {kind, s.stale_cache_count, format_byte_size(s.stale_cache_bytes)};
    case StorageActionKind::ClearCaches:
      return {kind, s.all_cache_files(), format_byte_size(s.all_cache_bytes())};
    case StorageActionKind::Rebuild3dData:
      return {kind, 0, {}};
    case StorageActionKind::DeleteAllReplays:
      break;
  }
  return {StorageActionKind::DeleteAllReplays, s.dem_count, format_byte_size(s.total_bytes())};
}

SettingsActionKind storage_confirm_action(StorageActionKind kind) {
  switch (kind) {
    case StorageActionKind::CleanOldCaches: return SettingsActionKind::CleanObsoleteCaches;
    case StorageActionKind::ClearCaches: return SettingsActionKind::ClearReplayCaches;
    case StorageActionKind::Rebuild3dData: return SettingsActionKind::Rebuild3dData;
    case StorageActionKind::DeleteAllReplays: break;
  }
  return SettingsActionKind::DeleteReplays;
}

StoragePanelModel storage_panel_model(const ReplayStorageStats& s, const std::optional<PendingStorageAction>& pending) {
  StoragePanelModel m;
  // The 3D data is counted inside this sum, which is why the suffix says "of them": 300 bytes of
  // replay caches and 200 of 3D data read as 500 in caches, 200 of them 3D data.
  const uint64_t caches = saturating_add_u64(s.all_cache_bytes(), s.asset_cache_bytes);
  m.footprint_text = fmt::format("{} across {} replay(s) \u00b7 {} in caches", format_byte_size(s.dem_bytes),
                                 s.dem_count, format_byte_size(caches));
  if (s.asset_cache_bytes > 0)
    m.footprint_text += fmt::format(" ({} of them 3D data)", format_byte_size(s.asset_cache_bytes));
  // total_bytes() leaves the 3D data out, so it is added here. The delete question uses
  // total_bytes() alone, since deleting the replays is not said to remove 3D data.
  m.total_text = format_byte_size(saturating_add_u64(s.total_bytes(), s.asset_cache_bytes));
  // With a pending action the function returns before any button is added, so a model holds either
  // a question or buttons. The figures come from `pending`, not from `s`.
  if (pending) {
    switch (pending->kind) {
      case StorageActionKind::CleanOldCaches:
        m.question = fmt::format("Remove {} obsolete cache file(s) ({})? (.dem files remain intact)", pending->count,
                                 pending->size_text);
        m.confirm_label = "Clean Old Caches";
        break;
      case StorageActionKind::ClearCaches:
        m.question = fmt::format("Delete all {} replay binary cache file(s) ({})? Replays will re-index on next open.",
                                 pending->count, pending->size_text);
        m.confirm_label = "Clear Caches";
        break;
      case StorageActionKind::DeleteAllReplays:
        m.question = fmt::format(
            "Permanently delete ALL {} .dem replay files + caches ({})? Notes & labels are kept.", pending->count,
            pending->size_text);
        m.confirm_label = "Delete All Replays";
        break;
      case StorageActionKind::Rebuild3dData:
        // All of it, every install's: a rebuild is the way out of 3D data that is wrong for a
        // reason nobody knows, and what the installs share (the map's entities, the pictures,
        // the hero data) cannot be told apart by install.
        m.question =
            "Delete the 3D map, models, hideout stage and hero data taken from the game files, for every game "
            "folder used here, and make them again? This game folder's map is made now (this can take minutes), "
            "the rest when next shown; another game folder's when it is next used.";
        m.confirm_label = "Rebuild 3D data";
        break;
    }
    return m;
  }
  // The cache buttons depend on bytes and the replay button on a count: cache files adding up to 0
  // bytes get no button, while a single empty .dem file still does. With nothing stored the list
  // stays empty.
  if (s.stale_cache_bytes > 0)
    m.buttons.push_back({StorageActionKind::CleanOldCaches,
                         fmt::format("Clean Old Caches (+{})", format_byte_size(s.stale_cache_bytes)), false});
  if (s.all_cache_bytes() > 0)
    m.buttons.push_back(
        {StorageActionKind::ClearCaches, fmt::format("Clear Caches (+{})", format_byte_size(s.all_cache_bytes())), false});
  if (s.dem_count > 0)
    m.buttons.push_back({StorageActionKind::DeleteAllReplays,
                         // The replays' figure of the footprint line beside it; the question adds the caches.
                         fmt::format("Delete All Replays ({})", format_byte_size(s.dem_bytes)), true});
  return m;
}

// Without a rebuild the default row stands: button offered, no line. Clearing and Baking withdraw
// the button; Done and Failed leave it offered, so the user can start again.
AssetRebuildRow asset_rebuild_row(const std::optional<AssetRebuild>& rebuild, const std::optional<MapBakeStatus>& bake) {
  AssetRebuildRow row;
  if (!rebuild) return row;
  using Phase = AssetRebuild::Phase;
  const std::string cleared =
      fmt::format("{} file(s), {} cleared", rebuild->files, format_byte_size(rebuild->bytes));
  switch (rebuild->phase) {
    case Phase::Clearing:
      row.offered = false;
      row.line = "Rebuilding 3D data: clearing the caches\u2026";
      break;
    case Phase::Baking:
      row.offered = false;
      // Until the bake has reported a step count above 0 there is nothing to count against, so the
      // general line is shown instead of something like "step 0 of 0".
      if (bake && bake->steps > 0)
        row.line = fmt::format("Rebuilding 3D data ({}): step {} of {}, {}", cleared, bake->step, bake->steps,
                               bake->text);
      else
        row.line = fmt::format("Rebuilding 3D data ({}): making the map again\u2026", cleared);
      break;
    case Phase::Done:
      row.line = fmt::format("3D data rebuilt ({}); models, the hideout and hero data are made again as they are "
                             "next shown, another game folder's when it is next used.",
                             cleared);
      break;
    case Phase::Failed:
      row.failed = true;
      // A failure with details gets the reason, the advice and the technical detail; one without
      // still says that the caches are gone but the map is not there.
      if (rebuild->bake_failure) {
        const AssetFailureNotice notice = asset_failure_notice("3D map", *rebuild->bake_failure);
        row.line = fmt::format("3D data cleared ({}), but the map could not be made. {} {} ({})", cleared,
                               notice.reason, notice.action, notice.detail);
      } else {
        row.line = fmt::format("3D data cleared ({}), but the map could not be made.", cleared);
      }
      break;
  }
  // A clearing error is added to whatever the phase wrote, and marks the row failed even when the
  // phase is Done. Dereferencing row.line relies on each case above having set it, so a new phase
  // must set a line too.
  if (rebuild->clear_error) {
    row.failed = true;
    row.line = *row.line + " " + *rebuild->clear_error;
  }
  return row;
}

std::string folder_open_failure_text(const FolderOpenFailure& failure) {
  const std::string_view reason = failure.reason;
  std::string why;
  // The exact system text for a missing program is tested first, because it means xdg-open itself
  // was not found. A reason that already names xdg-open is passed on whole; putting the last
  // branch's prefix before it would wrongly say that it never started.
  if (reason == "No such file or directory")
    why = "nothing on this computer opens folders (xdg-open is not installed)";
  else if (reason.starts_with("xdg-open could not open it"))
    why = std::string(reason);
  else
    why = fmt::format("xdg-open could not be started: {}", reason);
  return fmt::format("The folder did not open: {}. Copy its path and open it in your file manager:", why);
}

}  // namespace vv::ui
