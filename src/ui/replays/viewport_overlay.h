#pragma once
// The viewport's overlay: the scene handed to the renderer, camera steering, hit-point bars, the
// aim reticle and the coordinates readout over the 3D view.
#include <map>
#include <string>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/replays/analytics/player_state_at.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/replays_screen_model.h"

namespace vv::ui {

// "OpenGL viewport error: {}".
std::string viewport_error_text(const std::string& error);

// The 3D viewport with what lies over it; the rectangles of what lies over it (the note pins and
// boxes, the note editor, the minimap, the HUD's panels) and of where the heroes drawn stand,
// for cards that must keep off them.
std::vector<ScreenRect> viewport_overlay(platform::GuiContext& gui, ReplayViewState& view, const ReplayTimeline& timeline,
                                         const PlayerRows& rows, const std::vector<TimelineUnit>& entities,
                                         const std::map<uint32_t, HeroAsset>& heroes,
                                         const std::map<uint32_t, ItemAsset>& items, const BuildsCatalog* catalog,
                                         const TextureStore& textures, ReplayActions& actions);

}  // namespace vv::ui
