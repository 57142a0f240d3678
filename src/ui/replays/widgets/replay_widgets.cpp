/*
 * Draws the framed badge and the segmented selector, and collects the keys pressed this frame.
 * Both widgets paint their frame straight into the window's draw list at the cursor, then submit
 * items of the same size so that ImGui's layout makes room for them. The selector's width and its
 * buttons come from one shared calculation, which keeps frame and contents aligned. All of it
 * needs a running ImGui frame, and the widgets also need a current window.
 */
#include "src/ui/replays/widgets/replay_widgets.h"

#include <algorithm>
#include <utility>

#include <imgui.h>

namespace vv::ui {

void framed_badge(std::string_view text, float size, Rgba text_colour, Rgba border, Rgba fill) {
  const ImVec2 ts = text_extent(text, size);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + ts.x + 14.0f, p.y + ts.y + 4.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, q, col(fill), 4.0f);
  dl->AddRect(p, q, col(border), 4.0f);
  dl->AddText(ImGui::GetFont(), size, ImVec2(p.x + 7.0f, p.y + 2.0f), col(text_colour), text.data(),
              text.data() + text.size());
  // Draw list calls don't move the cursor; without this item the next widget would land on the
  // badge.
  ImGui::Dummy(ImVec2(q.x - p.x, q.y - p.y));
}

namespace {

std::vector<float> segment_widths(const std::vector<SegmentOption>& options) {
  std::vector<float> widths;
  for (const auto& o : options) widths.push_back(std::max(segment_button_width(o.label), 38.0f));
  return widths;
}

}  // namespace

// Widths of 38, 50 and 38 give 126 + 2 * 2 + 4 = 134. The empty case is split off because size() -
// 1 is unsigned and would wrap to a huge number.
float segmented_selector_width(const std::vector<SegmentOption>& options) {
  float sum = 0.0f;
  for (float w : segment_widths(options)) sum += w;
  return sum + 2.0f * float(options.empty() ? 0 : options.size() - 1) + 4.0f;
}

bool segmented_selector(const char* id, const std::vector<SegmentOption>& options, uint8_t& value) {
  const std::vector<float> widths = segment_widths(options);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 q(p.x + segmented_selector_width(options), p.y + 26.0f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, q, col(kSegmentFill), 7.0f);
  dl->AddRect(p, q, col(kDarkRedBorder), 7.0f);
  ImGui::PushID(id);
  ImGui::BeginGroup();
  // Reserves the whole frame, then the cursor goes back inside it for the buttons: 22 high with a
  // margin of 2 above and below makes the 26. The group lets the caller treat it all as one item.
  ImGui::Dummy(ImVec2(q.x - p.x, q.y - p.y));
  ImGui::SetCursorScreenPos(ImVec2(p.x + 2.0f, p.y + 2.0f));
  bool changed = false;
  segmented_choice_row(2.0f, options, value, widths, 22.0f, changed);
  ImGui::EndGroup();
  ImGui::PopID();
  return changed;
}

KeyFrame read_key_frame() {
  const ImGuiIO& io = ImGui::GetIO();
  KeyFrame k;
  static constexpr std::pair<ImGuiKey, ReplayViewKey> kKeys[] = {
      {ImGuiKey_Space, ReplayViewKey::Space},          {ImGuiKey_F, ReplayViewKey::F},
      {ImGuiKey_F3, ReplayViewKey::F3},                {ImGuiKey_LeftArrow, ReplayViewKey::Left},
      {ImGuiKey_RightArrow, ReplayViewKey::Right},     {ImGuiKey_LeftBracket, ReplayViewKey::LeftBracket},
      {ImGuiKey_RightBracket, ReplayViewKey::RightBracket}, {ImGuiKey_P, ReplayViewKey::P},
      {ImGuiKey_T, ReplayViewKey::T},                  {ImGuiKey_V, ReplayViewKey::V},
      {ImGuiKey_Escape, ReplayViewKey::Escape},        {ImGuiKey_Z, ReplayViewKey::Z},
  };
  // Repeat is on, so a held key is reported again at ImGui's repeat rate; Tab and the modifiers
  // are read as held states instead.
  for (const auto& [key, replay_key] : kKeys)
    if (ImGui::IsKeyPressed(key, true)) k.pressed.push_back(replay_key);
  // Keys 1 to 6 are mapped by offset, so the six digit values of ReplayViewKey must stay
  // consecutive: n = 3 is key 4 and gives Digit1 + 3.
  for (int n = 0; n < 6; ++n)
    if (ImGui::IsKeyPressed(static_cast<ImGuiKey>(ImGuiKey_1 + n), true))
      k.pressed.push_back(static_cast<ReplayViewKey>(int(ReplayViewKey::Digit1) + n));
  k.tab_held = ImGui::IsKeyDown(ImGuiKey_Tab);
  k.ctrl = io.KeyCtrl;
  k.shift = io.KeyShift;
  k.alt = io.KeyAlt;
  // Only a text field takes the keyboard: a clicked button keeps none of it.
  k.focus = io.WantTextInput;
  return k;
}

}  // namespace vv::ui
