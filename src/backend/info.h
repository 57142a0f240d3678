#pragma once
// The Info tab on the backend: the answer to LoadHeroInfo, the hero info task as one blocking
// job, then one HeroInfo event and a repaint: its tables, or why it stopped (a damaged copy as
// it is, every other stop through tool_job_failure, so that the game folder and the tool are
// named first).
//
// The task reads and may re-extract the definition files of the asset cache that the game asset
// index shares, so it waits for the index's extraction lock and holds it for the whole job.
#include <asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/backend_events.h"
#include "src/platform/gui_context.h"
#include "src/replays/vpk_assets/asset_context.h"
#include "src/runtime/runtime.h"

namespace vv {

struct ServiceContext;  // backend_service.h

// Without an asset context (no index to share the folder with) the job runs without a lock.
asio::awaitable<void> load_hero_info_task(commands::LoadHeroInfo command, std::filesystem::path data_dir,
                                          std::shared_ptr<VpkAssetContext> assets, std::shared_ptr<BlockingPool> pool,
                                          Sender<BackendEvent> events, std::shared_ptr<platform::GuiContext> gui);

// One blocking job per command; the job waits for the asset index's extraction lock.
asio::awaitable<void> handle(ServiceContext& ctx, commands::LoadHeroInfo command);

}  // namespace vv
