// A pointer that lands and clicks between two frames clicks what it landed on: not a drag of the
// view behind it, not a click on what was under it before.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

#include "src/platform/gui/quick_click.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

ImGuiInputEvent pos(float x, float y) {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_MousePos;
  e.MousePos.PosX = x;
  e.MousePos.PosY = y;
  return e;
}
ImGuiInputEvent button(bool down) {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_MouseButton;
  e.MouseButton.Button = ImGuiMouseButton_Left;
  e.MouseButton.Down = down;
  return e;
}
ImGuiInputEvent key(ImGuiKey k) {
  ImGuiInputEvent e{};
  e.Type = ImGuiInputEventType_Key;
  e.Key.Key = k;
  e.Key.Down = true;
  return e;
}

TEST(QuickClick, ThePressAfterAMoveWaitsForTheNextFrame) {
  const struct {
    const char* name;
    std::vector<ImGuiInputEvent> events;
    int cut;
  } cases[] = {
      {"nothing", {}, 0},
      {"a press where the pointer is", {button(true), button(false)}, 2},
      {"a move alone", {pos(5, 5), pos(9, 9)}, 2},
      {"a move to where it already is, then a press", {pos(1, 1), button(true)}, 2},
      {"a move and a press: the press waits", {pos(9, 9), button(true), button(false)}, 1},
      {"a press, then a move and a release: the release waits", {button(true), pos(9, 9), button(false)}, 2},
      {"keys before the move stay", {key(ImGuiKey_A), pos(9, 9), key(ImGuiKey_B), button(true)}, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::quick_click_cut(c.events.data(), static_cast<int>(c.events.size()), ImVec2(1, 1)), c.cut)
        << c.name;
}

// The hideout's layout: a stage over the whole window that drags its camera (drawn first and
// letting later items overlap it), and a small chip over its corner.
struct Stage {
  bool dragged = false;
  int chip_clicks = 0;
  void frame(bool hold) {
    if (hold) platform::hold_quick_click();
    ImGui::NewFrame();
    if (hold) platform::release_quick_click();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("hideout", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorScreenPos(ImVec2(0, 0));
    ImGui::SetNextItemAllowOverlap();
    ImGui::InvisibleButton("##stage", ImVec2(600, 400));
    if (ImGui::IsItemActive()) dragged = true;
    ImGui::SetCursorScreenPos(ImVec2(20, 340));
    if (ImGui::Button("chip", ImVec2(46, 46))) ++chip_clicks;
    ImGui::End();
    ImGui::Render();
  }
};

TEST(QuickClick, AQuickClickOnTheChipOpensItAndDragsNothing) {
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "the press held for a frame" : "as ImGui alone applies it");
    test::HeadlessImGui context(600, 400);
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigInputTrickleEventQueue = true;  // as in the window
    Stage s;
    io.AddMousePosEvent(300, 150);  // resting on the stage
    s.frame(hold);
    s.frame(hold);
    io.AddMousePosEvent(40, 360);  // lands on the chip and clicks before the next frame
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, true);
    io.AddMouseButtonEvent(ImGuiMouseButton_Left, false);
    for (int i = 0; i < 5; ++i) s.frame(hold);
    if (hold) {
      EXPECT_EQ(s.chip_clicks, 1);
      EXPECT_FALSE(s.dragged);
    } else {
      EXPECT_EQ(s.chip_clicks, 0) << "the fault this mends: the stage takes the press";
      EXPECT_TRUE(s.dragged);
    }
  }
}

}  // namespace
}  // namespace vv
