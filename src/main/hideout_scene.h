#pragma once
// The hideout scene behind the main views: its stage and its hero model are asked of the backend
// here, and the stage's answers are applied here.
#include "src/main/app_state.h"
#include "src/protocol/studio_events.h"
#include "src/platform/gui_context.h"

namespace vv {

// Never blocks. Does nothing while the live match panel holds the central view, a match view is
// open or the automated live wait runs. Otherwise asks for the stage once per cycle (the game
// folder known; the cycle ends with a failure answer) and for the showcase hero's model (the
// selected hero, else the profile's favourite) when that hero is in the catalogue and not the
// one asked for last. A closed command channel drops the command and keeps the flags.
void start_hideout_scene_load(AppState& state);

// The stage arrived: loaded, no longer loading, and handed to the viewport.
void apply_result(AppState& state, platform::GuiContext& gui, studio_events::ShowcaseSceneReady& event);
// The stage failed: neither requested nor loading, so the next start asks again.
void apply_result(AppState& state, platform::GuiContext& gui, studio_events::ShowcaseSceneFailed& event);

}  // namespace vv
