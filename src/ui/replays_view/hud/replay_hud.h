#pragma once
// The head-up display over the replay viewport. Not built yet: the overlay calls it each frame
// after the minimap and it draws nothing.
#include <map>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/ui/replays_view/painter/painter.h"
#include "src/ui/replays_view/view_state.h"

namespace vv::ui {

inline void replay_hud(Painter& /*painter*/, const ScreenRect& /*rect*/, ReplayViewState& /*view*/,
                       const ReplayTimeline& /*timeline*/, const std::map<uint32_t, HeroAsset>& /*heroes*/,
                       const std::map<uint32_t, ItemAsset>& /*items*/, const BuildsCatalog* /*catalog*/) {}

}  // namespace vv::ui
