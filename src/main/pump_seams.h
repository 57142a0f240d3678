#pragma once
// Operations the result pump and the frame hand to other views. Each changes nothing until the
// view that owns it is built; the live-path ones write "{name} is not built yet" once.
#include <cstdint>

#include "src/main/app_state.h"
#include "src/main/hideout_scene.h"
#include "src/platform/gui_context.h"

namespace vv {

// Replay library (replays_links.h) and bookmarks; the hideout scene is hideout_scene.h's.
void scan_replay_library(AppState& state);
// The showcase's per-frame warm-up and hand-off to the studio viewport, before layout.
void animate_showcase_hero(AppState& state, platform::GuiContext& gui);

// Senders of the live and replay views.
void request_average_badges(AppState& state);

// Results that change nothing until the view named beside each applies them (the replay-open
// results are applied in src/ui/replays/replay_open_results.h).
// The studio hero install: an extracted hero model for the requested hero.
void apply_result(AppState& state, platform::GuiContext& gui, studio_events::StudioHeroReady& event);
// A hero extraction's failure.
void apply_result(AppState& state, platform::GuiContext& gui, studio_events::StudioHeroFailed& event);

}  // namespace vv
