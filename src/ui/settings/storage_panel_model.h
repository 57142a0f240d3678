#pragma once
// The replays and disk footprint panel of the Settings window, as texts and choices: the
// footprint row, the destructive buttons and the confirmation that each one asks first.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/replays/acquisition/replay_library.h"
#include "src/ui/replays/model/view_state.h"
#include "src/ui/settings/settings_action.h"
#include "src/ui/settings/settings_state.h"

namespace vv::ui {

enum class StorageActionKind : uint8_t { CleanOldCaches, ClearCaches, DeleteAllReplays, Rebuild3dData };

// What the 3D data row says it holds; Rebuild 3D data clears it for every game folder.
inline constexpr const char* kThreeDDataText =
    "The map, models, hideout stage and hero data made from the game files, kept for each of the last four game "
    "folders used.";

// The confirmation waiting for an answer; count and size as they were when asked.
struct PendingStorageAction {
  StorageActionKind kind = StorageActionKind::CleanOldCaches;
  uint64_t count = 0;
  std::string size_text;
  bool operator==(const PendingStorageAction&) const = default;
};

struct StorageButton {
  StorageActionKind kind = StorageActionKind::CleanOldCaches;
  std::string label;
  bool danger = false;
  bool operator==(const StorageButton&) const = default;
};

struct StoragePanelModel {
  // "{} across {} replay(s) · {} in caches", every cache counted: the replays' and the 3D data,
  // which " ({} of them 3D data)" names when there is some.
  std::string footprint_text;
  std::string total_text;  // all bytes: the replays, their caches and the 3D data
  std::vector<StorageButton> buttons;  // without a pending confirmation
  std::optional<std::string> question;  // with one
  std::string confirm_label;
  bool operator==(const StoragePanelModel&) const = default;
};

StoragePanelModel storage_panel_model(const ReplayStorageStats& stats, const std::optional<PendingStorageAction>& pending);
// What a click on a destructive button asks to confirm.
PendingStorageAction storage_confirmation(StorageActionKind kind, const ReplayStorageStats& stats);
// The action a confirmation queues.
SettingsActionKind storage_confirm_action(StorageActionKind kind);

// The "Rebuild 3D data" row: whether its button is offered (not while a rebuild runs) and the
// line under it: the rebuild's phase, the map bake's step while it runs, the outcome once done.
struct AssetRebuildRow {
  bool offered = true;
  std::optional<std::string> line;
  bool failed = false;
  bool operator==(const AssetRebuildRow&) const = default;
};
AssetRebuildRow asset_rebuild_row(const std::optional<AssetRebuild>& rebuild, const std::optional<MapBakeStatus>& bake);

// The line under an "Open … Folder" button whose folder did not open: that it did not, why in a
// player's words, and that its path (shown beneath, with Copy Path) opens in a file manager.
std::string folder_open_failure_text(const FolderOpenFailure& failure);

}  // namespace vv::ui
