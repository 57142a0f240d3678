#pragma once
// The backend's answer to one LoadMinimapImages job: the shared tool paths brought up to date,
// the pictures loaded, one ImageReady or ImageUnavailable per request in request order, then
// one repaint.
#include <asio/awaitable.hpp>

#include <memory>

#include "src/api/api_context.h"
#include "src/protocol/channel.h"
#include "src/protocol/commands.h"
#include "src/protocol/asset_events.h"
#include "src/platform/gui_context.h"
#include "src/replays/vpk_assets/asset_context.h"

namespace vv {

asio::awaitable<void> vpk_images_task(replay_jobs::LoadMinimapImages job, Sender<AssetEvent> sender,
                                      std::shared_ptr<VpkAssetContext> ctx, std::shared_ptr<ApiContext> client,
                                      std::shared_ptr<platform::GuiContext> gui);

}  // namespace vv
