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
// buttons, the "Rebuild 3D data" row (asset_rebuild_row).
void replays_storage_settings(const ReplayStorageStats& stats, std::optional<ui::PendingStorageAction>& pending,
                              SettingsActionQueue& actions, ImFont* strong = nullptr,
                              const ui::AssetRebuildRow& rebuild = {});

}  // namespace vv
