#include "src/ui/replays/replays_results.h"

namespace vv {

FollowUps handle(ReplaysState& replays, const FeaturePorts&, const ReplaysWindow& window, const ReplayAssetSources&,
                 platform::GuiContext&, asset_events::ReplayFailed& event) {
  apply_result(replays, window, event);
  return {};
}

FollowUps handle(ReplaysState& replays, const FeaturePorts& ports, const ReplaysWindow& window,
                 const ReplayAssetSources& sources, platform::GuiContext& gui, asset_events::ReplayLoaded& event) {
  if (!apply_result(replays, window, gui, event)) return {};
  request_map_bake(replays, sources, ports.commands);
  request_replay_models(replays, ports.catalog.hero_assets, sources, ports.commands);
  return FollowUps{.request_images = true, .rescan_replay_library = true, .retry_failed_images = true};
}

}  // namespace vv
