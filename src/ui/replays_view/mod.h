#pragma once
// The replays view: the loading card, the "No Replay Active" card or the replay screen with its
// toolbar, timeline, side panel and viewport.
#include <cstdint>
#include <map>
#include <vector>

#include "src/builds/catalog/catalog_records.h"
#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays_view/mod_model.h"
#include "src/ui/replays_view/view_state.h"

namespace vv::ui {

struct ReplaysViewFrame {
  ReplayActions actions;  // in the order they were queued
  ImVec2 area_min, area_max;
};

// Draws into the current window's remaining area.
ReplaysViewFrame replays_view(platform::GuiContext& gui, ReplayViewState& view, const BuildsCatalog* catalog,
                              const std::map<uint32_t, HeroAsset>& heroes, const std::map<uint32_t, ItemAsset>& items,
                              const TextureStore& textures);

void replay_loading_placeholder(ReplayViewState& view, ReplayActions& actions);
void no_replay_placeholder(ReplayViewState& view, ReplayActions& actions);
void replay_toolbar(ReplayViewState& view, ReplayActions& actions);

// The keys of this frame as the view reads them.
KeyFrame read_key_frame();

// A text in a small framed box (inner margin 7 left and right, 2 top and bottom, radius 4).
void framed_badge(std::string_view text, float size, Rgba text_colour, Rgba border, Rgba fill);

// A selector of options in one frame; true when the value changed.
bool segmented_selector(const char* id, const std::vector<SegmentOption>& options, uint8_t& value);

}  // namespace vv::ui
