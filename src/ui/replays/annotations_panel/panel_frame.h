#pragma once
// Frames of the side panel: a filled, rounded rectangle with a 1 px border drawn behind content
// laid out inside its inner margin, as wide as the space available.
#include <imgui.h>

#include <algorithm>
#include <string_view>

#include "src/ui/components/colors.h"
#include "src/ui/components/widgets.h"

namespace vv::ui {

struct PanelFrame {
  Rgba fill;
  Rgba border;
  float radius = 4.0f;
  float margin_x = 8.0f;
  float margin_y = 8.0f;
};

// `body(inner_width)` draws the content. Frames do not nest (one draw-list split at a time).
template <class F>
void framed(const PanelFrame& f, F&& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * f.margin_x + 1.0f);
  const float inner = width - 2 * f.margin_x;
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + f.margin_x, start.y + f.margin_y));
  ImGui::BeginGroup();
  body(inner);
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + f.margin_y;
  dl->ChannelsSetCurrent(0);
  const ImVec2 max(start.x + width, bottom);
  dl->AddRectFilled(start, max, col(f.fill), f.radius);
  dl->AddRect(ImVec2(start.x + 0.5f, start.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), col(f.border), f.radius, 0,
              1.0f);
  dl->ChannelsMerge();
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, bottom - start.y));
}

// Unformatted text wrapped at `width`, laid out as one item.
inline void wrapped_label(std::string_view text, float size, Rgba colour, float width) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImFont* font = ImGui::GetFont();
  const ImVec2 e = font->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, size, pos, col(colour), text.data(), text.data() + text.size(), width);
  ImGui::Dummy(ImVec2(std::min(e.x, width), e.y));
}

// The theme's colour of an ImGui role as straight bytes.
inline Rgba style_color(ImGuiCol role) {
  const ImVec4 c = ImGui::GetStyleColorVec4(role);
  return Rgba{static_cast<uint8_t>(c.x * 255.0f + 0.5f), static_cast<uint8_t>(c.y * 255.0f + 0.5f),
              static_cast<uint8_t>(c.z * 255.0f + 0.5f), static_cast<uint8_t>(c.w * 255.0f + 0.5f)};
}

}  // namespace vv::ui
