/*
 * Turns the program's sRGB byte colours into ImGui's float colours and lays them over ImGui's dark
 * theme. The theme is loaded first and single entries are then overwritten, so a colour without a
 * line here keeps its dark value. Corner radii, outlines and spacing follow, and the other fields
 * of the style stay as they came.
 */
#include "src/main/style.h"

namespace vv {

// Scales each byte to 0..1 and takes alpha as a fraction already: kWindowFill {51, 11, 17} becomes
// about (0.2, 0.043, 0.067, 1).
ImVec4 to_imvec4(Rgb c, float alpha) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha); }

void apply_app_style(ImGuiStyle& style) {
  // Has to come before the assignments below, since it writes the colour table and would undo
  // them.
  ImGui::StyleColorsDark(&style);
  ImVec4* c = style.Colors;
  const ImVec4 white(1.0f, 1.0f, 1.0f, 1.0f);

  c[ImGuiCol_Text] = white;
  c[ImGuiCol_WindowBg] = to_imvec4(kWindowFill);
  c[ImGuiCol_PopupBg] = to_imvec4(kWindowFill);
  // Fully transparent, so a child region shows the fill of the window behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_TableRowBgAlt] = to_imvec4(kFaintFill);
  c[ImGuiCol_Border] = to_imvec4(kWindowOutline);
  c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);

  // Text fields and other frames: the extreme fill at rest, the widget states on hover and press.
  c[ImGuiCol_FrameBg] = to_imvec4(kExtremeFill);
  c[ImGuiCol_FrameBgHovered] = to_imvec4(kHoveredFill);
  c[ImGuiCol_FrameBgActive] = to_imvec4(kActiveFill);
  c[ImGuiCol_Button] = to_imvec4(kWindowFill);
  c[ImGuiCol_ButtonHovered] = to_imvec4(kHoveredFill);
  c[ImGuiCol_ButtonActive] = to_imvec4(kActiveFill);
  c[ImGuiCol_Header] = to_imvec4(kFaintFill);
  c[ImGuiCol_HeaderHovered] = to_imvec4(kHoveredFill);
  c[ImGuiCol_HeaderActive] = to_imvec4(kActiveFill);
  c[ImGuiCol_Tab] = to_imvec4(kWindowFill);
  c[ImGuiCol_TabHovered] = to_imvec4(kHoveredFill);
  c[ImGuiCol_TabSelected] = to_imvec4(kActiveFill);
  c[ImGuiCol_Separator] = to_imvec4(kWidgetOutline);
  c[ImGuiCol_SeparatorHovered] = white;
  c[ImGuiCol_SeparatorActive] = to_imvec4(kGold);
  c[ImGuiCol_CheckMark] = white;
  c[ImGuiCol_SliderGrab] = to_imvec4(kHoveredFill);
  c[ImGuiCol_SliderGrabActive] = to_imvec4(kGold);
  c[ImGuiCol_TitleBg] = to_imvec4(kWindowFill);
  c[ImGuiCol_TitleBgActive] = to_imvec4(kFaintFill);
  c[ImGuiCol_MenuBarBg] = to_imvec4(kWindowFill);
  c[ImGuiCol_ScrollbarBg] = to_imvec4(kExtremeFill);
  // Selection: white at alpha 42 (ImGui blends straight alpha).
  c[ImGuiCol_TextSelectedBg] = ImVec4(1.0f, 1.0f, 1.0f, 42.0f / 255.0f);
  c[ImGuiCol_NavCursor] = white;
  c[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 150.0f / 255.0f);

  style.WindowRounding = 10.0f;
  style.ChildRounding = 10.0f;
  style.PopupRounding = 10.0f;
  style.FrameRounding = 7.0f;
  style.GrabRounding = 7.0f;
  style.TabRounding = 7.0f;
  style.ScrollbarRounding = 7.0f;
  style.WindowBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;

  style.ItemSpacing = ImVec2(8.0f, 6.0f);
  // Makes a frame 11 pixels taller than its text, 5.5 above and 5.5 below.
  style.FramePadding = ImVec2(11.0f, 5.5f);
}

}  // namespace vv
