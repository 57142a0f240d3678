#pragma once
// The replays feature's links to the window: what its handlers borrow from AppState, and the
// window's calls of them.
#include "src/main/app_state.h"
#include "src/platform/gui_context.h"
#include "src/protocol/asset_events.h"
#include "src/ui/replays/replays_window.h"

namespace vv {

// The status line, data folder, clock, history revision, texture cache and QA switches of the
// window for the replays handlers; without `gui` no picture is stored.
ReplaysWindow replays_window(AppState& state, platform::GuiContext* gui);

// The replays feature's bookmark save and frame upkeep with the window's links.
void save_replay_bookmarks(AppState& state);
void run_replay_upkeep(AppState& state, platform::GuiContext& gui);

// The replay-open results with the window's links; a replay that became the open one rescans the
// library, moves the history rows and asks for its map, models and pictures.
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayFailed& event);
void apply_result(AppState& state, platform::GuiContext& gui, asset_events::ReplayLoaded& event);

}  // namespace vv
