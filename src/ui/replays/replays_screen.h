#pragma once
// The replays view: the loading card, the "No Replay Active" card or the replay screen with its
// toolbar, timeline, side panel and viewport.
#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui {

struct ReplaysViewFrame {
  ReplayActions actions;  // in the order they were queued
  ImVec2 area_min, area_max;
};

// Draws into the current window's remaining area; `now` is the window's monotonic clock.
ReplaysViewFrame replays_view(platform::GuiContext& gui, ReplayViewState& view, const BuildsCatalog* catalog,
                              const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                              const TextureStore& textures, std::chrono::steady_clock::time_point now);

void replay_loading_placeholder(ReplayViewState& view, ReplayActions& actions);
void no_replay_placeholder(ReplayViewState& view, ReplayActions& actions);
void replay_toolbar(ReplayViewState& view, ReplayActions& actions);

}  // namespace vv::ui
