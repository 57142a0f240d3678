#pragma once
// The viewport's overlay: HUD, minimap, drawings and notes over the 3D view. Until it is built the
// viewport shows its fill.
#include <map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays_view/mod_model.h"

namespace vv::ui {

void viewport_overlay(ReplayViewState& view, const ReplayTimeline& timeline, const PlayerRows& rows,
                      const std::vector<TimelineUnit>& entities, const std::map<uint32_t, HeroAsset>& heroes,
                      const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                      const TextureStore& textures, ReplayActions& actions);

}  // namespace vv::ui
