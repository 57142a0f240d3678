#pragma once
// One frame of the window, in its fixed order of steps.
#include <functional>

#include "src/main/app_state.h"
#include "src/main/qa_hooks.h"
#include "src/platform/clock.h"
#include "src/platform/gui_context.h"

namespace vv {

// Called by the runner once per frame, between ImGui's NewFrame and Render.
void update_frame(AppState& state, platform::GuiContext& gui, const platform::Clock& clock = platform::system_clock());

// The trigger's view of the state at `now`.
ScreenshotReadiness screenshot_readiness(const AppState& state, std::chrono::steady_clock::time_point now);

// Screenshot part of the automated-run hooks: with a screenshot event this frame, writes
// the last one to qa.screenshot_path and closes the window; a failed write prints "Failed
// writing screenshot {path}: {error}" on standard error and sets the exit code to 1. True
// when the rest of the frame is to be skipped.
bool save_qa_screenshot(AppState& state, platform::GuiContext& gui);

// Asks for the screenshot once the run is ready or timed out.
void run_screenshot_trigger(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now);

// Inner margin of the central panel.
struct PanelMargin {
  float left = 0, right = 0, top = 0, bottom = 0;
};
// The central panel: the area left by the top panels, filled with the panel colour, no
// outline; `body` draws inside it.
// `top` is the height taken by the top panels.
void central_panel(const PanelMargin& margin, const std::function<void()>& body, float top = 0.0f);

// Info view: the hero picture pass and the one LoadHeroInfo, once the asset catalog is there;
// `now` is kept as the time the request went out.
void run_info_view_requests(AppState& state,
                            std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Replaces a live state that is not in pre-match by the synthetic pre-match state of automated runs.
void apply_prematch_wait_hook(AppState& state);

}  // namespace vv
