#include "src/ui/live_match/live_match_panel.h"

namespace vv {

// Draws nothing until the panel is built.
LivePanelResult draw_live_match_panel(platform::GuiContext&, const LogWatcherState&, const TeamSummary&,
                                      const LiveMatchPanelMaps&, LiveMatchPanelMode, uint64_t) {
  return {};
}

}  // namespace vv
