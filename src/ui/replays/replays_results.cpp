/*
 * Applies the result of opening a replay and answers with the follow-up work the window should do.
 */
#include "src/ui/replays/replays_results.h"

namespace vv {

FollowUps handle(ReplaysState& replays, const FeaturePorts&, const ReplaysWindow& window, platform::GuiContext&,
                 asset_events::ReplayFailed& event) {
  apply_result(replays, window, event);
  return {};
}

FollowUps handle(ReplaysState& replays, const FeaturePorts&, const ReplaysWindow& window, platform::GuiContext& gui,
                 asset_events::ReplayLoaded& event) {
  // A load that apply_result turns down asks for nothing, just as a failure does.
  if (!apply_result(replays, window, gui, event)) return {};
  return FollowUps{
      .request_images = true, .rescan_replay_library = true, .request_replay_assets = true, .retry_failed_images = true};
}

}  // namespace vv
