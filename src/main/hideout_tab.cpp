#include "src/main/hideout_tab.h"

#include <imgui.h>

#include "src/main/frame.h"

namespace vv {
namespace {

LiveMatchPanelMaps panel_maps(const AppState& state) {
  return {state.hero_assets, state.item_assets, state.roster_player_stats, state.textures};
}

void apply_panel_status(AppState& state, const LivePanelResult& result) {
  if (result.status_message) state.status_message = *result.status_message;
}

// A pointer-moved or press event this frame with the pointer inside the rectangle (edges included).
bool pointer_active_inside(const LiveStatusRequest& r) {
  const ImGuiIO& io = ImGui::GetIO();
  const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
  bool pressed = false;
  for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) pressed = pressed || ImGui::IsMouseClicked(b);
  if (!moved && !pressed) return false;
  const ImVec2 p = io.MousePos;
  return p.x >= r.x && p.x <= r.x + r.w && p.y >= r.y && p.y <= r.y + r.h;
}

void draw_held_panel(AppState& state, platform::GuiContext& gui, std::chrono::steady_clock::time_point now,
                     const LiveStatusRequest& rect) {
  gui.request_repaint_after(std::chrono::seconds(1));
  const bool active = pointer_active_inside(rect);
  const auto& held = *state.post_match_view;
  const int64_t elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - held.stored_at).count();
  const int64_t hold = held.hold.count();
  const uint64_t remaining = elapsed >= hold ? 0 : static_cast<uint64_t>(hold - elapsed);
  const LivePanelResult result = draw_live_match_panel(gui, held.state, held.summary, panel_maps(state),
                                                       LiveMatchPanelMode::Held, remaining);
  apply_panel_status(state, result);
  if (result.return_requested) {
    drop_post_match_view(state, now);
  } else if (active && state.post_match_view) {
    state.post_match_view->stored_at = now;
  }
}

}  // namespace

void draw_hideout_history_tab(AppState& state, platform::GuiContext& gui, bool live_shown, bool held_shown,
                              std::chrono::steady_clock::time_point now, LiveStatusRequest& out_rect) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  out_rect.set(pos.x, pos.y, avail.x, avail.y);
  if (live_shown) {
    apply_panel_status(state, draw_live_match_panel(gui, state.live_state, state.team_summary, panel_maps(state),
                                                    LiveMatchPanelMode::Vada, 0));
    return;
  }
  if (held_shown && state.post_match_view) {
    draw_held_panel(state, gui, now, out_rect);
    return;
  }
}

}  // namespace vv
