#pragma once
// The timeline bar (markers, hover cards, track and playhead) and its playback row.
#include <map>

#include "src/platform/gui_context.h"
#include "src/records/assets.h"
#include "src/ui/components/widgets.h"
#include "src/ui/replays/model/timeline_model.h"

namespace vv::ui {

// The bar's content height: marker row, track and playback row with their gaps.
float timeline_bar_height();
void timeline_bar(platform::GuiContext& gui, ReplayViewState& view, const std::map<uint32_t, HeroAsset>& heroes,
                  const TextureStore& textures);
void playback_controls(ReplayViewState& view, float dur, const KillMarkers& counts);
void kill_scope_selector(ReplayViewState& view, const KillMarkers& counts);
void event_marker_tooltip(const KillEvent& kill, bool death, bool focus_kill, const ReplayTimeline& timeline,
                          const std::map<uint32_t, HeroAsset>& heroes, const TextureStore& textures);

}  // namespace vv::ui
