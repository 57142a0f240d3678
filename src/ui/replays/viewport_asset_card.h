#pragma once
// The cards over the replay viewport that say what the 3D data is doing (viewport_asset_cards):
// where the map would be, or along the top while an older map is drawn, as one column in the
// nearest place that keeps off what lies over the viewport (asset_card_stack), each card on its
// own when the column fits nowhere; one row for a card that fits nowhere.
#include <chrono>
#include <map>
#include <span>

#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/ui/replays/model/replays_screen_model.h"
#include "src/ui/replays/model/view_state.h"

namespace vv::ui {

// In the current window (the viewport panel); "Try again" queues RetryReplayAssets, "Hide" hides
// its card (hide_asset_card).
// A bake under way repaints each second for its clock; `now` is the window's monotonic clock,
// which stamped the bake's start.
// `keep_off`: what lies over the viewport (viewport_overlay's rectangles); `heroes` and `catalog`
// name the heroes of the hero cards.
void viewport_asset_card(platform::GuiContext& gui, ReplayViewState& view, ReplayActions& actions,
                         std::chrono::steady_clock::time_point now, std::span<const ScreenRect> keep_off,
                         const std::map<uint32_t, HeroAsset>& heroes, const BuildsCatalog* catalog);

}  // namespace vv::ui
