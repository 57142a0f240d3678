/*
 * Defines damage_panel with an empty body: it draws nothing, reads no argument and queues no
 * action.
 */
#include "src/ui/replays_view/damage_panel.h"

namespace vv::ui {

void damage_panel(ReplayViewState&, const ReplayTimeline&, const PlayerRows&, const std::map<uint32_t, HeroAsset>&,
                  const std::map<uint32_t, ItemAsset>&, const BuildsCatalog*, const TextureStore&, ReplayActions&) {}

}  // namespace vv::ui
