#pragma once
// The side panel: drawings list, damage overview and hero tabs. Until it is built the panel shows
// its fill.
#include <map>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays_view/mod_model.h"

namespace vv::ui {

void damage_panel(ReplayViewState& view, const ReplayTimeline& timeline, const PlayerRows& rows,
                  const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                  const BuildsCatalog* catalog, const TextureStore& textures, ReplayActions& actions);

}  // namespace vv::ui
