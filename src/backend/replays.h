#pragma once
// The backend's replay open job: runs open_replay_task and reports on the AssetEvent channel.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/protocol/channel.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"

namespace vv {

// Sends a ReplayProgress for every step and then one ReplayLoaded or ReplayFailed, each
// carrying `generation` and followed by a repaint request. Blocks the calling thread.
void run_open_replay_job(const Sender<AssetEvent>& sender, platform::GuiContext* gui, uint64_t generation,
                         const std::filesystem::path& dem_path, const std::filesystem::path& data_dir,
                         std::optional<uint64_t> local_steam_id);

}  // namespace vv
