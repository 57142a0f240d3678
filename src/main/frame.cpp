#include "src/main/frame.h"

#include <imgui.h>

#include <algorithm>

#include "src/main/style.h"

namespace vv {
namespace {

// Steps whose subsystems are not built yet: each leaves the state as it is.
void check_focus_edge(AppState&, platform::GuiContext&) {}
void apply_backend_results(AppState&) {}
void update_history_view_rows(AppState&) {}
void run_view_upkeep(AppState&, platform::GuiContext&) {}
void run_builds_hooks(AppState&) {}
void run_replay_hooks(AppState&) {}
// The renderer's frame statistics line of a replays-view screenshot.
void print_qa_perf_line(const AppState&) {}
void draw_top_bar(AppState&, platform::GuiContext&) {}
void draw_profile_prompt(AppState&) {}
void apply_prematch_wait_hook(AppState&) {}
void draw_live_status_overlay(AppState&, platform::GuiContext&) {}
void draw_settings_window(AppState&, platform::GuiContext&) {}

// Step 5: the hooks of automated runs and the screenshot save.
bool run_automated_hooks(AppState& state, platform::GuiContext& gui) {
  if (!state.qa_screenshot_path) return false;
  run_builds_hooks(state);
  run_replay_hooks(state);
  return save_qa_screenshot(state, gui);
}

// Step 11: the view chosen by active_view inside the central panel.
void draw_central_view(AppState& state, platform::GuiContext&) {
  central_panel(PanelMargin{}, [&] {
    switch (state.active_view) {
      default: break;  // the views draw here once they exist
    }
  });
}

}  // namespace

ScreenshotReadiness screenshot_readiness(const AppState& state, std::chrono::steady_clock::time_point now) {
  ScreenshotReadiness r;
  r.t = std::chrono::duration<double>(now - state.started_at).count();
  r.active_view = state.active_view;
  r.qa_live_wait = state.qa_live_wait;
  r.qa_replay_done = state.qa_replay_done;
  r.qa_builds_done = state.qa_builds_done;
  return r;
}

bool save_qa_screenshot(AppState& state, platform::GuiContext& gui) {
  const auto& shots = gui.screenshot_events();
  if (shots.empty() || !state.qa_screenshot_path) return false;
  (void)write_screenshot(*state.qa_screenshot_path, shots.back());  // failures are ignored
  if (state.active_view == kViewReplays) print_qa_perf_line(state);
  gui.close();
  return true;
}

void run_screenshot_trigger(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now) {
  if (!state.qa_screenshot_path || state.qa_screenshot_requested) return;
  if (!screenshot_due(screenshot_readiness(state, now))) return;
  state.qa_screenshot_requested = true;
  gui.request_screenshot();
}

void central_panel(const PanelMargin& margin, const std::function<void()>& body) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->WorkPos);
  ImGui::SetNextWindowSize(vp->WorkSize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_imvec4(kPanelFill));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                     ImGuiWindowFlags_NoNavFocus;
  ImGui::Begin("##central_panel", nullptr, flags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);
  ImGui::SetCursorPos(ImVec2(margin.left, margin.top));
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImVec2 inner(std::max(0.0f, avail.x - margin.right), std::max(0.0f, avail.y - margin.bottom));
  ImGui::BeginChild("##central_body", inner, false, ImGuiWindowFlags_NoBackground);
  body();
  ImGui::EndChild();
  ImGui::End();
}

void update_frame(AppState& state, platform::GuiContext& gui, const platform::Clock& clock) {
  check_focus_edge(state, gui);                          // 1
  apply_backend_results(state);                          // 2
  update_history_view_rows(state);                       // 3
  run_view_upkeep(state, gui);                           // 4
  if (run_automated_hooks(state, gui)) return;           // 5
  if (state.qa_screenshot_path) {                        // 6
    run_screenshot_trigger(state, gui, clock.monotonic());
    gui.request_repaint();
  }
  draw_top_bar(state, gui);                              // 7
  draw_profile_prompt(state);                            // 8
  apply_prematch_wait_hook(state);                       // 9
  // 10: roster_present and the live status request come with the live match view.
  draw_central_view(state, gui);                         // 11
  draw_live_status_overlay(state, gui);                  // 12
  if (state.settings_open) draw_settings_window(state, gui);  // 13
}

}  // namespace vv
