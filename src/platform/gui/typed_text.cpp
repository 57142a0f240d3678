#include "src/platform/gui/typed_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>
#include <vector>

namespace vv::platform {
namespace {

ImGuiKey plain_key(ImGuiKey key) { return (key & ImGuiMod_Mask_) ? ImGui::ConvertSingleModFlagToKey(key) : key; }

bool is_shift(ImGuiKey key) {
  return key == ImGuiKey_LeftShift || key == ImGuiKey_RightShift || key == ImGuiKey_ReservedForModShift;
}

// A key the run may hold: one that types a character (Tab moves the focus instead), or Shift.
bool typing_key(const ImGuiContext& g, ImGuiKey key) {
  if (is_shift(key)) return true;
  return ImGui::IsNamedKey(key) && key != ImGuiKey_Tab && g.KeysMayBeCharInput.TestBit(key);
}

}  // namespace

void merge_typed_text() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->IO.ConfigInputTrickleEventQueue || g->WantTextInputNextFrame != 1) return;
  if (g->IO.KeyCtrl || g->IO.KeyAlt || g->IO.KeySuper) return;
  ImVector<ImGuiInputEvent>& queue = g->InputEventsQueue;
  int end = 0;
  int texts = 0;
  for (; end < queue.Size; ++end) {
    const ImGuiInputEvent& e = queue[end];
    if (e.Type == ImGuiInputEventType_Text)
      ++texts;
    else if (e.Type != ImGuiInputEventType_Key || !typing_key(*g, plain_key(e.Key.Key)))
      break;
  }
  if (texts < 2) return;  // one character already applies in one frame
  std::vector<ImGuiInputEvent> merged;
  std::map<ImGuiKey, ImGuiInputEvent> last;  // each key's last event in the run
  for (int i = 0; i < end; ++i) {
    const ImGuiInputEvent& e = queue[i];
    if (e.Type == ImGuiInputEventType_Text)
      merged.push_back(e);
    else
      last.insert_or_assign(plain_key(e.Key.Key), e);
  }
  for (const auto& [key, e] : last)
    if (ImGui::GetKeyData(g, key)->Down != e.Key.Down) merged.push_back(e);
  merged.insert(merged.end(), queue.begin() + end, queue.end());
  queue.resize(static_cast<int>(merged.size()));
  std::copy(merged.begin(), merged.end(), queue.Data);
}

}  // namespace vv::platform
