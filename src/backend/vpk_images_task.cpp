/*
 * Answers one image job by loading its pictures through the shared asset context and sending one
 * event for each requested key. The repaint comes last, so one request covers the whole batch.
 */
#include "src/backend/vpk_images_task.h"

#include "src/replays/vpk_assets/index_cache.h"
#include "src/replays/vpk_assets/ui_images.h"

namespace vv {

asio::awaitable<void> vpk_images_task(replay_jobs::LoadMinimapImages job, Sender<AssetEvent> sender,
                                      std::shared_ptr<VpkAssetContext> ctx, std::shared_ptr<ApiContext> client,
                                      std::shared_ptr<platform::GuiContext> gui) {
  // Must finish before the load, which works with the same context.
  co_await sync_tool_paths(*ctx, job.deadlock_dir, job.s2v_cli_path);
  std::vector<std::optional<DecodedImage>> images = co_await load_vpk_ui_images(job.images, *ctx, *client);
  for (size_t i = 0; i < job.images.size(); ++i) {
    // A result list shorter than the request is tolerated: positions past its end are reported as
    // unavailable.
    if (i < images.size() && images[i]) (void)sender.send(AssetEvent(asset_events::ImageReady{std::move(*images[i])}));
    else (void)sender.send(AssetEvent(asset_events::ImageUnavailable{job.images[i].key}));
  }
  if (gui) gui->request_repaint();
}

}  // namespace vv
