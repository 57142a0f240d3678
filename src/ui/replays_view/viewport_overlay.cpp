/*
 * Gives the overlay an empty body: it reads no argument, draws nothing and queues no action.
 */
#include "src/ui/replays_view/viewport_overlay.h"

namespace vv::ui {

void viewport_overlay(ReplayViewState&, const ReplayTimeline&, const PlayerRows&, const std::vector<TimelineUnit>&,
                      const std::map<uint32_t, HeroAsset>&, const std::map<uint32_t, ItemAsset>&, const BuildsCatalog*,
                      const TextureStore&, ReplayActions&) {}

}  // namespace vv::ui
