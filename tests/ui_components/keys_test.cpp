#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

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

namespace vv {
namespace {

// A box in a popup that opens for typing takes the keyboard, though the popup is hidden on its
// first frame, and typing goes in without a click; the focus is asked for only until then.
TEST(FieldFocus, ABoxThatOpensHasTheKeyboard) {
  test::HeadlessImGui context(800, 600);
  std::string text;
  bool pending = true;
  ImGuiID field = 0;
  const auto frame = [&](bool open) {
    ImGui::NewFrame();
    ImGui::Begin("window");
    if (open) ImGui::OpenPopup("prompt");
    if (ImGui::BeginPopupModal("prompt", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
      ui::ask_field_focus(pending);
      char buffer[32] = {};
      text.copy(buffer, sizeof(buffer) - 1);
      ImGui::InputText("##path", buffer, sizeof(buffer));
      text = buffer;
      field = ImGui::GetItemID();
      ui::settle_field_focus(pending);
      ImGui::EndPopup();
    }
    ImGui::End();
    ImGui::Render();
  };
  frame(true);
  for (int i = 0; i < 3 && pending; ++i) frame(false);
  EXPECT_FALSE(pending);
  EXPECT_EQ(ImGui::GetActiveID(), field);
  ImGui::GetIO().AddInputCharacter('x');
  frame(false);
  EXPECT_EQ(text, "x");
}

}  // namespace
}  // namespace vv
