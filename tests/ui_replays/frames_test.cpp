// One headless frame of each screen: the loading card, "No Replay Active" and the replay screen.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <string>

#include "src/replays/annotations/editing.h"
#include "src/ui/replays/replays_screen.h"
#include "src/ui/replays/widgets/replay_widgets.h"
#include "tests/ui_replays/view_fixtures.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

// Runs the replay screens through ImGui without a real window. The helper draws one full frame of
// the view in a fixed 1480 by 830 area and hands back its actions and bounds; it may change the
// view state passed in, which the first test relies on. The other tests skip the helper and feed
// pointer and key events to small bodies of widgets, then read what ImGui reports. All of them
// need a live headless context before the first frame.
ui::ReplaysViewFrame draw_once(ReplayViewState& view) {
  platform::FakeGuiContext gui;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(1480, 830));
  ImGui::Begin("##area", nullptr, ImGuiWindowFlags_NoDecoration);
  ui::ReplaysViewFrame out = ui::replays_view(gui, view, nullptr, {}, {}, {}, std::chrono::steady_clock::now());
  ImGui::End();
  ImGui::Render();
  return out;
}

TEST(ReplaysScreen, EachScreenDrawsAFrame) {
  test::HeadlessImGui context(1480, 880);
  ReplayViewState loading;
  loading.opening = true;
  loading.open_title = "4242_7.dem";
  loading.open_status = "Reading demo";
  EXPECT_TRUE(draw_once(loading).actions.empty());

  ReplayViewState none;
  none.open_error = ReplayError{ReplayErrorKind::Unreadable, "Failed reading demo"};
  // Left over from an earlier replay, as it were: both values must be gone after one frame without
  // a timeline.
  none.breakdown_slot = 3;
  none.scoreboard_visible = true;
  const ui::ReplaysViewFrame frame = draw_once(none);
  EXPECT_TRUE(frame.actions.empty());
  EXPECT_FALSE(none.breakdown_slot || none.scoreboard_visible) << "cleared while no replay is shown";
  EXPECT_FLOAT_EQ(frame.area_max.x - frame.area_min.x, 1480.0f - 2 * ImGui::GetStyle().WindowPadding.x);

  testkit::TimelineBuilder b = test::six_player_match(30);
  KillEvent k;
  k.time_s = 8.0f;
  k.killer_slot = 0;
  k.victim_slot = 3;
  // Slot 20 is outside the six players, so the kill also covers an assister that has no player.
  k.assister_slots = {2, 20};
  k.first_blood = true;
  k.killfeed_gold = 250;
  b.add(k);
  ReplayViewState open = test::view_of(b.build());
  // One second after the kill, and the same time as the stroke and the note below, so all three
  // are there to draw.
  open.current_time_s = 9.0f;
  open.draw_tool = 1;
  add_drawing_stroke(open.annotations, 9.0f, DrawingStroke{{{0, 0}, {1, 1}}, {}, 5}, {}, AnnotationSurface::Viewport);
  add_text_note(open.annotations, 9.0f, {0.5f, 0.5f}, {1, 2, 3, 0}, "hold", {}, AnnotationSurface::Viewport);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(draw_once(open).actions.empty());
  // The scene is shared through the renderer, so it is read only under its mutex.
  std::lock_guard lock(open.viewport_renderer->mutex);
  ASSERT_TRUE(open.viewport_renderer->scene) << "the scene is handed over each frame";
  EXPECT_EQ(open.viewport_renderer->scene->heroes.size(), 6u);
}

TEST(ReplaysScreen, OnlyATextFieldTakesTheKeyboard) {
  test::HeadlessImGui context(1480, 880);
  std::string text;
  KeyFrame keys;
  const auto body = [&] {
    ImGui::SetCursorScreenPos(ImVec2(10, 10));
    ImGui::Button("2x", ImVec2(40, 20));
    ImGui::SetCursorScreenPos(ImVec2(10, 100));
    ImGui::InputText("##note", &text);
    // Captured by reference, so after every frame the test sees the keys as that frame read them.
    keys = ui::read_key_frame();
  };
  // A button held down or just clicked: Space still reaches the view.
  for (bool down : {false, true}) {
    test::pointer_frame(body, ImVec2(20, 20), down);
    // The event is only queued; the next frame delivers it. The release queued below arrives with
    // the frame after that, so the second round sees a fresh press.
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, true);
    test::pointer_frame(body, ImVec2(20, 20), down);
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Space, false);
    EXPECT_FALSE(keys.focus) << down;
    EXPECT_EQ(keys.pressed, std::vector<ReplayViewKey>{ReplayViewKey::Space}) << down;
  }
  // Lets go of the mouse button held in the last round, so the click on the text field starts from
  // a released pointer.
  test::pointer_frame(body, ImVec2(20, 20), false);
  // A clicked text field keeps it.
  test::click_frames(body, ImVec2(30, 108), [] { return false; });
  test::pointer_frame(body, ImVec2(30, 108), false);
  EXPECT_TRUE(keys.focus);
}

TEST(ReplaysScreen, ColourSwatchesShareOneRow) {
  test::HeadlessImGui context(1480, 880);
  ReplayViewState view;
  view.draw_tool = 1;
  ReplayActions actions;
  std::vector<ImGuiID> ids(kStrokeColours.size());
  const auto body = [&] {
    for (size_t i = 0; i < ids.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      // The ID must be built on the same stack as the toolbar's own swatch. If the two differ,
      // nothing matches, the rows keep their start values of 1e9 and -1e9, and the height check
      // fails.
      ids[i] = ImGui::GetID("##swatch");
      ImGui::PopID();
    }
    ui::replay_toolbar(view, actions);
  };
  // The rows each swatch answers the pointer on.
  std::vector<std::pair<float, float>> rows(ids.size(), {1e9f, -1e9f});
  // Rows are scanned one by one because the height is measured exactly, while steps of 3 across
  // are enough to land on a swatch.
  for (float y = 0; y < 48; y += 1)
    for (float x = 300; x < 900; x += 3) {
      test::pointer_frame(body, ImVec2(x, y), false);
      for (size_t i = 0; i < ids.size(); ++i)
        if (GImGui->HoveredId == ids[i]) rows[i] = {std::min(rows[i].first, y), std::max(rows[i].second, y)};
    }
  for (size_t i = 0; i < ids.size(); ++i) {
    SCOPED_TRACE(i);
    // The difference between first and last row is one less than their number, so 15 means 16 rows
    // answer.
    EXPECT_EQ(rows[i].second - rows[i].first, 15.0f) << "the whole swatch answers";
    EXPECT_EQ(rows[i], rows[0]);
  }
}

}  // namespace
}  // namespace vv
