// Everything typed between two frames reaches the text field in the next frame, in the order it
// was typed, editing keys included; what is not typing keeps its place for ImGui.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>
#include <string_view>
#include <vector>

#include "src/platform/gui/typed_text.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

using platform::TypedStep;

ImGuiKey key_of(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'a'));
  if (c >= 'A' && c <= 'Z') return static_cast<ImGuiKey>(ImGuiKey_A + (c - 'A'));
  if (c >= '0' && c <= '9') return static_cast<ImGuiKey>(ImGuiKey_0 + (c - '0'));
  if (c == '_') return ImGuiKey_Minus;
  return ImGuiKey_Space;
}

// As the window's back end queues them: the modifier states first, then the key.
void shift(bool down) {
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Shift, down);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftShift, down);
}
void ctrl(bool down) {
  ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_LeftCtrl, down);
}

// A typed character: its key down, the character, the key up, inside Shift for capitals and '_'.
void type(std::string_view text) {
  ImGuiIO& io = ImGui::GetIO();
  for (char c : text) {
    const bool shifted = c == '_' || (c >= 'A' && c <= 'Z');
    if (shifted) shift(true);
    io.AddKeyEvent(key_of(c), true);
    io.AddInputCharacter(static_cast<unsigned>(c));
    io.AddKeyEvent(key_of(c), false);
    if (shifted) shift(false);
  }
}

void press(ImGuiKey key, int times = 1) {
  for (int i = 0; i < times; ++i) {
    ImGui::GetIO().AddKeyEvent(key, true);
    ImGui::GetIO().AddKeyEvent(key, false);
  }
}

int queued() { return ImGui::GetCurrentContext()->InputEventsQueue.Size + platform::held_back_input_events(); }

struct Field {
  std::string text;
  bool focus = true;
  // One frame of the window: the typing applied, the frame begun, held keys repeated, the field
  // drawn (given the keyboard on the first frame).
  void frame(bool merge = true) {
    if (merge) platform::merge_typed_text();
    ImGui::NewFrame();
    if (merge) platform::typed_frame_begun();
    ImGui::Begin("typing");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##field", &text);
    ImGui::End();
    ImGui::Render();
  }
  // Frames until ImGui has nothing left queued (at most 20).
  int settle() {
    int n = 0;
    while (queued() > 0 && n < 20) {
      frame();
      ++n;
    }
    return n;
  }
};

struct TypingContext {
  test::HeadlessImGui context{400, 200};
  Field field;
  TypingContext() {
    ImGui::GetIO().ConfigInputTrickleEventQueue = true;  // as in the window
    field.frame();
    field.frame();  // the field has the keyboard
  }
};

TEST(TypedText, EverythingTypedBeforeAFrameAppliesInThatFrameInOrder) {
  TypingContext t;
  ASSERT_EQ(ImGui::GetCurrentContext()->WantTextInputNextFrame, 1);
  struct Case {
    const char* name;
    std::string before;
    void (*typing)();
    std::string after;
  };
  const Case cases[] = {
      {"a burst with Shift", "", [] { type("good_dl_Ten"); }, "good_dl_Ten"},
      {"ten digits", "", [] { type("1234567890"); }, "1234567890"},
      {"Backspace between characters", "", [] { type(" ab"); press(ImGuiKey_Backspace); type("cd"); }, " acd"},
      {"Backspace three times", "abcdef", [] { press(ImGuiKey_Backspace, 3); }, "abc"},
      {"arrows and Home", "abc", [] { press(ImGuiKey_LeftArrow, 2); type("X"); press(ImGuiKey_Home); type("^"); },
       "^aXbc"},
      {"End and Delete", "abc", [] { press(ImGuiKey_Home); press(ImGuiKey_Delete, 2); press(ImGuiKey_End); type("!"); },
       "c!"},
      {"Shift+Left selects what the next character replaces", "abcd",
       [] { shift(true); press(ImGuiKey_LeftArrow, 2); shift(false); type("Z"); }, "abZ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.field.text = c.before;
    ImGui::GetCurrentContext()->InputTextState.ReloadUserBufAndMoveToEnd();
    t.field.frame();
    c.typing();
    t.field.frame();
    EXPECT_EQ(t.field.text, c.after);
    EXPECT_EQ(queued(), 0);
  }
}

TEST(TypedText, StepsComeInTheOrderTyped) {
  TypingContext t;
  type("a");
  press(ImGuiKey_Backspace);
  ImGui::GetIO().AddMousePosEvent(5, 5);  // a pointer move does not end the run
  shift(true);
  press(ImGuiKey_LeftArrow);
  shift(false);
  type("B");
  press(ImGuiKey_Enter);  // ends the run, and stays for ImGui
  type("c");
  const std::vector<TypedStep> steps = platform::take_typed_steps();
  const std::vector<TypedStep> expected = {
      {'a', ImGuiKey_None, false}, {0, ImGuiKey_Backspace, false}, {0, ImGuiKey_LeftArrow, true}, {'B', ImGuiKey_None, false}};
  EXPECT_EQ(steps, expected);
  // Left in the queue: the pointer move, then Enter and what follows it.
  const ImVector<ImGuiInputEvent>& q = ImGui::GetCurrentContext()->InputEventsQueue;
  ASSERT_GE(q.Size, 2);
  EXPECT_EQ(q[0].Type, ImGuiInputEventType_MousePos);
  EXPECT_EQ(q[1].Type, ImGuiInputEventType_Key);
  EXPECT_EQ(q[1].Key.Key, ImGuiKey_Enter);
}

TEST(TypedText, NothingIsTakenWithoutATextField) {
  test::HeadlessImGui context(400, 200);
  ImGui::GetIO().ConfigInputTrickleEventQueue = true;
  ImGui::NewFrame();
  ImGui::Render();
  type("abc");
  press(ImGuiKey_Backspace);
  const int n = queued();
  EXPECT_TRUE(platform::take_typed_steps().empty());
  EXPECT_EQ(queued(), n);
}

TEST(TypedText, ShortcutsAndHeldKeysAreImGuis) {
  TypingContext t;
  // Ctrl held: the shortcut keys stay as they came, and Ctrl+A selects the whole text.
  t.field.text = "C:/old/path";
  ImGui::GetCurrentContext()->InputTextState.ReloadUserBufAndMoveToEnd();
  t.field.frame();
  ctrl(true);
  press(ImGuiKey_A);
  ctrl(false);
  t.field.settle();
  press(ImGuiKey_Backspace);
  type("D:/new");
  t.field.frame();
  EXPECT_EQ(t.field.text, "D:/new");
  // A key still held when the queue ends is ImGui's, and applies once.
  press(ImGuiKey_End);
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, true);
  t.field.frame();
  EXPECT_EQ(t.field.text, "D:/ne");
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Backspace, false);
  t.field.settle();
  EXPECT_EQ(t.field.text, "D:/ne");
}

// Ctrl+A as a hand (and xdotool) types it, Ctrl let go before A, then Backspace: the text is
// cleared whatever frames the events fall into.
TEST(TypedText, CtrlAReleasedAfterCtrlStillSelectsAll) {
  const std::vector<std::pair<ImGuiKey, bool>> events = {
      {ImGuiMod_Ctrl, true},  {ImGuiKey_LeftCtrl, true},  {ImGuiKey_A, true},         {ImGuiMod_Ctrl, false},
      {ImGuiKey_LeftCtrl, false}, {ImGuiKey_A, false}, {ImGuiKey_Backspace, true}, {ImGuiKey_Backspace, false}};
  const int n = static_cast<int>(events.size());
  for (int frames_after = 0; frames_after < (1 << (n - 1)); ++frames_after) {
    SCOPED_TRACE(frames_after);
    TypingContext t;
    t.field.text = "C:/old/path";
    ImGui::GetCurrentContext()->InputTextState.ReloadUserBufAndMoveToEnd();
    t.field.frame();
    for (int i = 0; i < n; ++i) {
      ImGui::GetIO().AddKeyEvent(events[i].first, events[i].second);
      if (i + 1 < n && ((frames_after >> i) & 1)) t.field.frame();
    }
    t.field.settle();
    EXPECT_EQ(t.field.text, "");
  }
}

TEST(TypedText, AHeldKeyRepeatsAsOftenAsTheTimeAllows) {
  TypingContext t;
  t.field.text = std::string(40, 'x');
  ImGui::GetCurrentContext()->InputTextState.ReloadUserBufAndMoveToEnd();
  t.field.frame();
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = 0.35f;  // slow frames
  io.AddKeyEvent(ImGuiKey_Backspace, true);
  t.field.frame();  // pressed: one
  t.field.frame();  // 0.35 s held: the repeats at 0.275 and 0.325 s
  t.field.frame();  // 0.70 s: seven more (every 0.05 s)
  EXPECT_EQ(t.field.text.size(), 40u - 1 - 2 - 7);
  io.AddKeyEvent(ImGuiKey_Backspace, false);
  t.field.settle();
  EXPECT_EQ(t.field.text.size(), 30u);
}

TEST(TypedText, AFixedBufferKeepsWhatFits) {
  test::HeadlessImGui context(400, 200);
  ImGui::GetIO().ConfigInputTrickleEventQueue = true;
  char buffer[8] = {};
  bool focus = true;
  const auto frame = [&] {
    platform::merge_typed_text();
    ImGui::NewFrame();
    ImGui::Begin("typing");
    if (focus) ImGui::SetKeyboardFocusHere();
    focus = false;
    ImGui::InputText("##fixed", buffer, sizeof(buffer));
    ImGui::End();
    ImGui::Render();
  };
  frame();
  frame();
  type("1234567890");
  frame();
  EXPECT_STREQ(buffer, "1234567");
}


// A box that opens as a popup (hidden on its first frame, its focus request resolved a frame
// later) while the player types: every key typed from the moment it was asked for is in it, in
// order, editing keys included; and what is typed for a box that never opens is dropped.
struct OpeningBox {
  std::string text;
  bool asked = false;    // the box is wanted (a Browse answered with no dialog tool)
  bool pending = true;   // it has not got the keyboard yet
  bool opened = false;
  void frame() {
    platform::merge_typed_text();
    ImGui::NewFrame();
    platform::typed_frame_begun();
    ImGui::Begin("window");
    if (asked) {
      if (!opened) ImGui::OpenPopup("Enter a folder path");
      opened = true;
      ImGui::SetNextWindowSize(ImVec2(300, 0));
      if (ImGui::BeginPopupModal("Enter a folder path")) {
        // As ui::ask_field_focus and settle_field_focus do.
        if (pending) {
          ImGui::SetKeyboardFocusHere();
          ImGui::GetCurrentContext()->PlatformImeData.WantTextInput = true;
        }
        ImGui::InputText("##typed_path_text", &text);
        if (pending && ImGui::IsItemActive()) pending = false;
        ImGui::EndPopup();
      }
    }
    ImGui::End();
    ImGui::Render();
  }
};

TEST(TypedText, KeysTypedWhileABoxOpensAreKeptForIt) {
  const struct {
    const char* name;
    std::vector<std::string> bursts;  // typed before each frame after the one the box is asked in
    std::string expected;
  } cases[] = {
      {"a burst before the first frame", {"abc/def"}, "abc/def"},
      {"a key a frame", {"a", "b", "c", "/", "d", "e", "f"}, "abc/def"},
      {"two keys, then the rest once it shows", {"ab", "", "c/def"}, "abc/def"},
      {"a Backspace among them", {"abx", "\b", "c/def"}, "abc/def"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::HeadlessImGui context(600, 400);
    ImGui::GetIO().ConfigInputTrickleEventQueue = true;
    OpeningBox box;
    box.frame();
    box.asked = true;  // the frame the box is asked for in: typing starts after it
    box.frame();
    for (const std::string& burst : c.bursts) {
      for (char ch : burst) {
        if (ch == '\b') press(ImGuiKey_Backspace);
        else type(std::string(1, ch));
      }
      box.frame();
    }
    for (int i = 0; i < 6 && (queued() > 0 || box.pending); ++i) box.frame();
    EXPECT_FALSE(box.pending);
    EXPECT_EQ(box.text, c.expected);
    EXPECT_TRUE(platform::kept_for_opening_field().empty());
  }
}

TEST(TypedText, TypingForABoxThatNeverOpensIsDropped) {
  test::HeadlessImGui context(600, 400);
  ImGui::GetIO().ConfigInputTrickleEventQueue = true;
  const auto frame = [](bool expecting) {
    platform::merge_typed_text();
    ImGui::NewFrame();
    if (expecting) ImGui::GetCurrentContext()->PlatformImeData.WantTextInput = true;
    ImGui::Render();
  };
  frame(true);
  type("abc");
  frame(true);
  EXPECT_EQ(platform::kept_for_opening_field().size(), 3u);
  frame(false);  // the box was not opened after all
  frame(false);
  EXPECT_TRUE(platform::kept_for_opening_field().empty());
  // A field that comes later starts empty.
  Field later;
  later.frame();
  later.frame();
  EXPECT_EQ(later.text, "");
}

}  // namespace
}  // namespace vv
