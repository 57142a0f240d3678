#include <gtest/gtest.h>
#include <imgui.h>

#include "src/ui/components/widgets.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// A consumed press is gone for every reader after it in the frame, and back in the next press.
TEST(ConsumedKeys, APressTakenAwayIsNotSeenLaterInTheFrame) {
  test::create_headless_imgui(800, 600);
  ImGuiIO& io = ImGui::GetIO();
  io.AddKeyEvent(ImGuiKey_Tab, true);
  ImGui::NewFrame();
  EXPECT_TRUE(ImGui::IsKeyPressed(ImGuiKey_Tab, false));
  ui::consume_key_press(ImGuiKey_Tab);
  EXPECT_FALSE(ImGui::IsKeyPressed(ImGuiKey_Tab, false));
  EXPECT_FALSE(ImGui::IsKeyDown(ImGuiKey_Tab));
  ImGui::EndFrame();
  io.AddKeyEvent(ImGuiKey_Tab, false);
  ImGui::NewFrame();
  ImGui::EndFrame();
  io.AddKeyEvent(ImGuiKey_Tab, true);
  ImGui::NewFrame();
  EXPECT_TRUE(ImGui::IsKeyPressed(ImGuiKey_Tab, false)) << "a new press is read again";
  ImGui::EndFrame();
  ImGui::DestroyContext();
}

}  // namespace
}  // namespace vv
