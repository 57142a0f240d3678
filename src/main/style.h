#pragma once
// The program's dark red look on top of ImGui's dark style.
#include <imgui.h>

namespace vv {

// Colours shared with the frame and the views (sRGB bytes).
struct Rgb {
  unsigned char r, g, b;
};
inline constexpr Rgb kPanelFill{35, 7, 11};
inline constexpr Rgb kWindowFill{51, 11, 17};
inline constexpr Rgb kFaintFill{68, 16, 24};
inline constexpr Rgb kExtremeFill{28, 5, 8};
inline constexpr Rgb kWindowOutline{153, 51, 66};
inline constexpr Rgb kWidgetOutline{106, 32, 43};
inline constexpr Rgb kHoveredFill{86, 22, 32};
inline constexpr Rgb kActiveFill{108, 26, 38};
inline constexpr Rgb kGold{255, 209, 71};

ImVec4 to_imvec4(Rgb c, float alpha = 1.0f);

// Starts from ImGui's dark colours and sets the program's colours, corner radii,
// outlines and spacing. The rest of `style` is kept.
void apply_app_style(ImGuiStyle& style);

}  // namespace vv
