#include <gtest/gtest.h>
#include <imgui.h>

#include "src/ui/components/widgets.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

constexpr int kGlfwEscape = 256;  // the window layer's key code for Escape

// The window layer maps ImGuiKey_Escape to its own key code; a press of that code is Escape,
// while the ImGuiKey_ value itself names no key.
TEST(NamedKeys, EscapeIsReadThroughTheKeyMap) {
  test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Escape] = kGlfwEscape;
  ImGui::NewFrame();
  EXPECT_FALSE(ui::named_key_pressed(ImGuiKey_Escape));
  ImGui::EndFrame();
  io.KeysDown[kGlfwEscape] = true;
  ImGui::NewFrame();
  EXPECT_TRUE(ui::named_key_pressed(ImGuiKey_Escape));
  EXPECT_FALSE(ImGui::IsKeyPressed(ImGuiKey_Escape, false)) << "the enum value is not a key index";
  ImGui::EndFrame();
  ImGui::NewFrame();
  EXPECT_FALSE(ui::named_key_pressed(ImGuiKey_Escape)) << "held, no repeat asked";
  ImGui::EndFrame();
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace vv
