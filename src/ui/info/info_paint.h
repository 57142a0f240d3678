#pragma once
// Painting helpers shared by the Info tab's drawing files: sized text, inner outlines, the plus
// badge and hit areas placed without taking layout room.
#include <imgui.h>

#include <string_view>

#include "src/ui/components/colors.h"

namespace vv::ui::info_paint {

inline constexpr Rgba kGrid{66, 60, 54};  // cell outlines

// Text at `size` points with its top-left at `pos`.
void text(ImDrawList* dl, ImVec2 pos, float size, Rgba colour, std::string_view s);
// Text left-aligned at x and vertically centred on cy.
void text_left_mid(ImDrawList* dl, float x, float cy, float size, Rgba colour, std::string_view s);
// Text whose lines are each centred on the point.
void text_centred(ImDrawList* dl, ImVec2 centre, float size, Rgba colour, std::string_view s);
float text_width(std::string_view s, float size);

// A rectangle outlined inside its edges with a stroke of `width`.
void outline_inside(ImDrawList* dl, ImVec2 min, ImVec2 max, Rgba colour, float width);
// A rounded square of half side `half` filled and outlined, holding a white plus sign whose
// strokes reach `arm` from the centre.
void plus_badge(ImDrawList* dl, ImVec2 centre, float half, float arm, float stroke);

struct Hit {
  bool hovered = false;
  bool clicked = false;
};
// A clickable area over `min`..`max` under `id`, placed without moving the layout cursor; the
// pointing hand while hovered.
Hit hit_area(ImGuiID id, ImVec2 min, ImVec2 max);

}  // namespace vv::ui::info_paint
