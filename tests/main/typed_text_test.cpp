// A burst of typing queued between two frames reaches the text field in one frame; keys that
// edit or move keep their order after it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>
#include <string_view>

#include "src/platform/gui/typed_text.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

ImGuiKey key_of(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
  if (c == '_') return ImGuiKey_Minus;
  return ImGuiKey_Space;
}

// As the window's back end queues a typed character: its key down, the character, the key up,
// inside Shift for '_'.
void type(std::string_view text) {
  ImGuiIO& io = ImGui::GetIO();
  for (char c : text) {
    const bool shift = c == '_';
    if (shift) {
      io.AddKeyEvent(ImGuiKey_LeftShift, true);
      io.AddKeyEvent(ImGuiMod_Shift, true);
    }
    io.AddKeyEvent(key_of(c), true);
    io.AddInputCharacter(static_cast<unsigned>(c));
    io.AddKeyEvent(key_of(c), false);
    if (shift) {
      io.AddKeyEvent(ImGuiMod_Shift, false);
      io.AddKeyEvent(ImGuiKey_LeftShift, false);
    }
  }
}

void press(ImGuiKey key) {
  ImGui::GetIO().AddKeyEvent(key, true);
  ImGui::GetIO().AddKeyEvent(key, false);
}

struct Field {
  std::string text;
  bool focus = true;
  // One frame of the window: the queue merged, then the field drawn (focused on the first).
  void frame(bool merge = true) {
    if (merge) platform::merge_typed_text();
    ImGui::NewFrame();
    ImGui::Begin("typing");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##field", &text);
    ImGui::End();
    ImGui::Render();
  }
};

TEST(TypedText, ABurstAppliesInOneFrameAndEditingKeysKeepTheirOrder) {
  test::HeadlessImGui context(400, 200);
  ImGui::GetIO().ConfigInputTrickleEventQueue = true;  // as in the window
  Field field;
  field.frame();
  field.frame();  // the field has the keyboard
  ASSERT_EQ(ImGui::GetCurrentContext()->WantTextInputNextFrame, 1);

  type("good_dl");
  field.frame();
  EXPECT_EQ(field.text, "good_dl");
  EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, 0);

  // Backspace ends the burst: what came before it, then the key, then the rest.
  type(" ab");
  press(ImGuiKey_Backspace);
  type("cd");
  field.frame();
  EXPECT_EQ(field.text, "good_dl ab");
  for (int i = 0; i < 10 && ImGui::GetCurrentContext()->InputEventsQueue.Size > 0; ++i) field.frame();
  EXPECT_EQ(field.text, "good_dl acd");

  // Unmerged, the same burst takes a frame a character.
  type("xyz");
  field.frame(false);
  EXPECT_EQ(field.text, "good_dl acdx");
}

TEST(TypedText, NothingIsRewrittenWithoutATextFieldOrWithCtrlHeld) {
  test::HeadlessImGui context(400, 200);
  ImGui::GetIO().ConfigInputTrickleEventQueue = true;
  ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
  ImGui::NewFrame();
  ImGui::Render();
  type("abc");
  const int queued = queue.Size;
  platform::merge_typed_text();
  EXPECT_EQ(queue.Size, queued);  // no text field had the keyboard

  Field field;
  queue.clear();
  field.frame();
  field.frame();
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftCtrl, true);
  field.frame();
  ASSERT_TRUE(ImGui::GetIO().KeyCtrl);
  type("ab");
  platform::merge_typed_text();
  EXPECT_EQ(queue.Size, 6);  // the shortcut keys stay as they came
}

}  // namespace
}  // namespace vv
