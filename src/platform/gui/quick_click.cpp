/*
 * Splits the queued input at the first button change after a real pointer move and carries the
 * tail over one NewFrame in a static buffer; the hold and the release must bracket that call on
 * the same context.
 */
#include "src/platform/gui/quick_click.h"

#include <imgui_internal.h>

#include <vector>

namespace vv::platform {
namespace {

// Events held over one NewFrame, for one context at a time.
struct HeldClick {
  const ImGuiContext* context = nullptr;
  std::vector<ImGuiInputEvent> events;
};
HeldClick& held_click() {
  static HeldClick held;
  return held;
}

}  // namespace

int quick_click_cut(const ImGuiInputEvent* events, int count, ImVec2 pointer) {
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    const ImGuiInputEvent& e = events[i];
    if (e.Type == ImGuiInputEventType_MousePos) {
      // With the last pointer at (5, 5), a move to (5, 5) and a press give no cut; a move to (9,
      // 5) and a press cut at 1.
      moved = moved || e.MousePos.PosX != pointer.x || e.MousePos.PosY != pointer.y;
    } else if (e.Type == ImGuiInputEventType_MouseButton && moved) {
      return i;
    }
  }
  return count;
}

void hold_quick_click() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->IO.ConfigInputTrickleEventQueue) return;
  ImVector<ImGuiInputEvent>& queue = g->InputEventsQueue;
  const int cut = quick_click_cut(queue.Data, queue.Size, g->IO.MousePos);
  HeldClick& held = held_click();
  held.context = g;
  // Copied first, since the resize below drops them.
  held.events.assign(queue.Data + cut, queue.Data + queue.Size);
  queue.resize(cut);
}

void release_quick_click() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  HeldClick& held = held_click();
  if (!g || held.context != g || held.events.empty()) return;
  for (const ImGuiInputEvent& e : held.events) g->InputEventsQueue.push_back(e);
  held.events.clear();
}

}  // namespace vv::platform
