#pragma once
// The Hideout & History tab over AppState: the tab's view (src/ui/hideout) with what it reads of
// the window, and the window's part of its widgets' actions (the live match, replays, builds and
// the Settings window).
#include <chrono>

#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/platform/url_launcher.h"
#include "src/ui/hideout/history_tab_action.h"
#include "src/ui/live_match/live_match_panel.h"

namespace vv {

// Draws the tab into the current region and runs the frame's status, held-match and widget
// results. `out_rect` always receives the tab's rectangle.
void draw_hideout_history_tab(AppState& state, platform::GuiContext& gui, bool live_shown, bool held_shown,
                              std::chrono::steady_clock::time_point now, LiveStatusRequest& out_rect);

// Carries out one action of the hideout's widgets: the tab's part, then the window's. Profiles
// open through `launcher`.
void run_history_tab_action(AppState& state, const HistoryTabAction& action, std::chrono::steady_clock::time_point now,
                            const platform::UrlLauncher& launcher = platform::system_url_launcher());

// The look at whether the Deadlock folder still holds its mode (refresh_mode_check), with the
// frame back for a look that is out and one that does not answer said once on the status line.
void keep_mode_check_fresh(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now);

}  // namespace vv
