/*
 * Draws text, outlines and badges straight onto an ImGui draw list and turns rectangles into
 * clickable areas. The aligned text helpers measure first and then draw through text; hit_area
 * draws nothing but registers an ImGui item.
 */
#include "src/ui/info/info_paint.h"

#include <imgui_internal.h>

#include <algorithm>

#include "src/ui/components/widgets.h"

namespace vv::ui::info_paint {

namespace {
constexpr Rgba kSpiritFill{82, 42, 118};
constexpr Rgba kSpiritBorder{194, 136, 240};
}  // namespace

void text(ImDrawList* dl, ImVec2 pos, float size, Rgba colour, std::string_view s) {
  // The end pointer is passed because a string_view need not end in a null character.
  dl->AddText(ImGui::GetFont(), size, pos, col(colour), s.data(), s.data() + s.size());
}

float text_width(std::string_view s, float size) { return text_extent(s, size).x; }

void text_left_mid(ImDrawList* dl, float x, float cy, float size, Rgba colour, std::string_view s) {
  const ImVec2 e = text_extent(s, size);
  text(dl, ImVec2(x, cy - e.y * 0.5f), size, colour, s);
}

void text_centred(ImDrawList* dl, ImVec2 centre, float size, Rgba colour, std::string_view s) {
  const float total = text_extent(s, size).y;
  float y = centre.y - total * 0.5f;
  size_t start = 0;
  // The <= gives an empty last line its pass too. For "A\nB" start runs 0, 2, 4 and stops.
  // Limiting end to the size matters: npos + 1 would wrap to 0 and the loop would not finish.
  while (start <= s.size()) {
    const size_t end = std::min(s.find('\n', start), s.size());
    const std::string_view part = s.substr(start, end - start);
    text(dl, ImVec2(centre.x - text_width(part, size) * 0.5f, y), size, colour, part);
    y += size;  // the font's line height at that size
    start = end + 1;
  }
}

void outline_inside(ImDrawList* dl, ImVec2 min, ImVec2 max, Rgba colour, float width) {
  // A stroke straddles its path, so the corners move in by half its width.
  const float h = width * 0.5f;
  dl->AddRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), col(colour), 0.0f, 0, width);
}

void plus_badge(ImDrawList* dl, ImVec2 c, float half, float arm, float stroke) {
  const ImVec2 min(c.x - half, c.y - half), max(c.x + half, c.y + half);
  dl->AddRectFilled(min, max, col(kSpiritFill), 2.0f);
  dl->AddRect(min, max, col(kSpiritBorder), 2.0f, 0, 1.0f);
  const ImU32 white = IM_COL32_WHITE;
  dl->AddLine(ImVec2(c.x - arm, c.y), ImVec2(c.x + arm, c.y), white, stroke);
  dl->AddLine(ImVec2(c.x, c.y - arm), ImVec2(c.x, c.y + arm), white, stroke);
}

Hit hit_area(ImGuiID id, ImVec2 min, ImVec2 max) {
  const ImRect bb(min, max);
  Hit h;
  // ItemAdd refuses a clipped item, which then reports neither hover nor click.
  if (!ImGui::ItemAdd(bb, id)) return h;
  bool held = false;
  h.clicked = ImGui::ButtonBehavior(bb, id, &h.hovered, &held);
  if (h.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return h;
}

}  // namespace vv::ui::info_paint
