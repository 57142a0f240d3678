#pragma once
// The replays and disk footprint panel: draws the storage_panel_model and queues the chosen
// action; destructive actions wait for a confirmation kept by the caller between frames.
#include <optional>

#include <imgui.h>

#include "src/replays/acquisition/replay_library.h"
#include "src/ui/settings/settings_action.h"
#include "src/ui/settings/storage_panel_model.h"

namespace vv {

// `strong` is the bold face for the strong texts (the current font when null). Below the
// buttons, the "Rebuild 3D data" row (asset_rebuild_row), then Open Replays Folder and Refresh,
// with the line of a replays folder that did not open.
void replays_storage_settings(const ReplayStorageStats& stats, std::optional<ui::PendingStorageAction>& pending,
                              SettingsActionQueue& actions, ImFont* strong = nullptr,
                              const ui::AssetRebuildRow& rebuild = {},
                              const std::optional<FolderOpenFailure>& folder_failure = std::nullopt);

// The line under an "Open … Folder" button whose folder did not open (folder_open_failure_text),
// its path in `mono` and a Copy Path button that puts the path on the clipboard.
void folder_open_failure_line(const FolderOpenFailure& failure, ImFont* mono = nullptr);

}  // namespace vv
