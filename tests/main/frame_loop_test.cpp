// Whole frames of the window drawn headless, with what arrives between them.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "src/ui/settings/file_dialog.h"
#include "src/main/frame.h"
#include "src/main/settings_view.h"
#include "src/main/view_transitions.h"
#include "src/platform/gui/frame_schedule.h"
#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/imgui/headless_imgui.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets its own ImGui context, opened before the body and destroyed in TearDown, so no
// window, active item or key state passes from one test to the next. The fields are destroyed
// after TearDown, so state_ outlives the context. Time moves only when a test advances clock_.
class FrameLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    test::create_headless_imgui(1480, 880);
    state_.data_dir = dir_.path() / "data";
  }
  void TearDown() override { ImGui::DestroyContext(); }

  // Draws one frame in the order ImGui requires: NewFrame takes in the input queued so far,
  // update_frame submits the windows, Render closes the frame. A test must therefore queue a key
  // before the call, and reads the effect from state_ after it.
  void frame() {
    ImGui::NewFrame();
    update_frame(state_, gui_, clock_);
    ImGui::Render();
  }

  testkit::TempDir dir_;
  AppState state_;
  platform::FakeGuiContext gui_;
  platform::FakeClock clock_;
};

TEST_F(FrameLoop, EscapeClosesTheSettingsWindow) {
  state_.settings_window.open = true;
  frame();
  frame();
  ASSERT_TRUE(state_.settings_window.open) << "open until a key says otherwise";
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame();
  EXPECT_FALSE(state_.settings_window.open);
}

// One Escape in the "Enter a folder path" box closes the box, and Settings stays open behind it;
// the next one closes Settings.
TEST_F(FrameLoop, EscapeInTheTypedPathBoxClosesOnlyTheBox) {
  state_.settings_window.open = true;
  state_.settings_window.typed_path_prompt =
      TypedPathPrompt{SettingsActionKind::SetDeadlockDir, "Deadlock folder", FileFilter{}, "/games/Dead", false, true};
  frame();
  frame();
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame();
  // The release matters: ImGui acts on the change from up to down, so without it the Escape below
  // would not count as a new press and Settings would stay open.
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
  frame();
  EXPECT_FALSE(state_.settings_window.typed_path_prompt) << "the box is closed";
  EXPECT_TRUE(state_.settings_window.open) << "Settings is not";
  ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
  frame();
  EXPECT_FALSE(state_.settings_window.open);
}

// Keys typed faster than frames are drawn, as the window gets them: ImGui trickles them over
// later frames, and the window's schedule keeps drawing until none is left, with no further
// event. The field shows every digit, and the message judged on it comes with the Enter.
TEST_F(FrameLoop, TypedTextIsDrawnWithoutAFurtherEvent) {
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigInputTrickleEventQueue = true;  // the window's setting
  state_.settings.onboarding_dismissed = true;
  platform::FrameSchedule schedule;
  // Draws for as long as the schedule asks, telling it after each frame how many input events
  // ImGui still holds. The cap of 500 ends the loop if the schedule never comes to rest.
  const auto draw_scheduled_frames = [&](ImGuiID activate) {
    int frames = 0;
    while (schedule.frame_due() && frames < 500) {
      ImGui::NewFrame();
      // The exchange hands the ID over once and leaves 0 behind, so only the first frame of a call
      // asks for the activation. ImGui carries it out on a later frame, when it meets the item
      // again, so the schedule has to grant more than one.
      if (activate) ImGui::ActivateItemByID(std::exchange(activate, 0));
      update_frame(state_, gui_, clock_);
      ImGui::Render();
      schedule.frame_drawn(platform::queued_input_events());
      ++frames;
    }
  };
  draw_scheduled_frames(0);
  const ImGuiWindow* bar = ImGui::FindWindowByName("##top_bar");
  ASSERT_NE(bar, nullptr);
  // The ID is a hash of the label seeded by the window's ID stack, so this matches only while the
  // field is submitted directly in the bar, with no pushed ID around it. GetID is not const, hence
  // the cast.
  const ImGuiID field = const_cast<ImGuiWindow*>(bar)->GetID("##match_id");
  // The first run went on until no frame was due, so the schedule must be asked again or the loop
  // would draw nothing.
  schedule.want_frames();
  draw_scheduled_frames(field);
  ASSERT_EQ(ImGui::GetActiveID(), field);

  // 23 digits and Enter between two frames: each key's press, character and release.
  const std::string digits = "12345678901234567890123";
  // Digits are consecutive both in ASCII and in ImGuiKey: '7' - '0' is 7, which gives ImGuiKey_7.
  // With three events for a digit and two for Enter, 23 * 3 + 2 = 71 events wait in the queue
  // before the next frame.
  for (char c : digits) {
    const auto key = static_cast<ImGuiKey>(ImGuiKey_0 + (c - '0'));
    io.AddKeyEvent(key, true);
    io.AddInputCharacter(static_cast<unsigned>(c));
    io.AddKeyEvent(key, false);
  }
  io.AddKeyEvent(ImGuiKey_Enter, true);
  io.AddKeyEvent(ImGuiKey_Enter, false);
  schedule.want_frames();  // the window saw input
  draw_scheduled_frames(0);
  EXPECT_EQ(platform::queued_input_events(), 0);
  EXPECT_EQ(state_.shell.match_id_input, digits) << "every digit is in the field";
  // The text is all digits and is still refused: a 64-bit number has at most 20 digits, and this
  // one has 23.
  EXPECT_EQ(state_.status_message.text, "Enter a valid numeric Match ID (e.g. 143414938).");
}

// A looked-up match whose demo is in the replay library, history row or not, offers Watch.
TEST_F(FrameLoop, ALookedUpMatchFindsItsDemoInTheLibrary) {
  ReplayLibraryEntry entry;
  entry.path = "/games/replays/90000001.dem";
  entry.match_id = 90000001;
  // No history row is added, so a path found below can only come from this library entry.
  state_.replays.view.library_entries = {entry};
  LogWatcherState& live = state_.live_match.live_state;
  live.current_match_id = 90000001;
  EXPECT_FALSE(opened_match_replay(state_)) << "a live match is not an opened one";
  live.opened_match_flag = true;
  EXPECT_EQ(opened_match_replay(state_), entry.path);
  // The flag is still set, but no library entry carries this ID, so the result is empty.
  live.current_match_id = 90000002;
  EXPECT_FALSE(opened_match_replay(state_));
}

// The first number of the message decides its fate: with 1 it is still there after 3 seconds and
// gone after 6, with 0 it is unchanged after 600. The fade may thus end anywhere after the third
// second and up to the sixth without failing the test.
TEST_F(FrameLoop, TheStatusLineHasItsOwnStripAndASuccessFades) {
  state_.status_message = {1, "Saved."};
  frame();
  const ImGuiWindow* central = ImGui::FindWindowByName("##central_panel");
  const ImGuiWindow* strip = ImGui::FindWindowByName("##status_line");
  ASSERT_TRUE(central && strip);
  // The lower edge of the central panel may touch the upper edge of the strip but not pass it.
  EXPECT_LE(central->Pos.y + central->Size.y, strip->Pos.y) << "no view lies under the line";
  clock_.advance(3s);
  frame();
  EXPECT_EQ(state_.status_message.text, "Saved.");
  clock_.advance(3s);
  frame();
  EXPECT_TRUE(state_.status_message.text.empty()) << "faded out";

  state_.status_message = {0, "Failed writing settings: disk full"};
  frame();
  clock_.advance(600s);
  frame();
  EXPECT_EQ(state_.status_message.text, "Failed writing settings: disk full") << "an error stays";
}

TEST_F(FrameLoop, WhatLiesUnderSettingsShowsNoTooltip) {
  // The profile card's name, top left of Hideout & History, has a tooltip.
  state_.settings.onboarding_dismissed = true;
  // Holds the pointer on one spot for 60 frames and tells whether a tooltip is showing at the end.
  // The first call has to find one; otherwise its absence under Settings would prove nothing.
  const auto tooltip_after_hover = [&] {
    for (int i = 0; i < 60; ++i) {  // past any hover delay
      test::set_pointer(ImVec2(120, 78), false);
      frame();
    }
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    // ImGui keeps a window it has once created, so after the first call the lookup succeeds even
    // with no tooltip showing. Active tells whether the window was submitted in the latest frame.
    return tip && tip->Active;
  };
  ASSERT_TRUE(tooltip_after_hover());
  state_.settings_window.open = true;
  EXPECT_FALSE(tooltip_after_hover());
}

TEST_F(FrameLoop, EscapeLeavesAnOpenedMatchOnceSettingsIsClosed) {
  auto channels = create_backend_channels();
  state_.backend = std::move(channels.link);
  // Empties the command queue and counts the resets in it, dropping other commands. Each call
  // therefore counts only what was sent since the one before, which is why the second check
  // expects 1 and not a running total.
  const auto resets = [&] {
    size_t n = 0;
    while (auto c = channels.inputs.command_receiver.try_recv()) n += c->get_if<commands::ResetLiveView>() ? 1 : 0;
    return n;
  };
  // Press and release each get a frame, so the next call starts with the key up and counts as a
  // new press.
  const auto escape = [&] {
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, true);
    frame();
    ImGui::GetIO().AddKeyEvent(ImGuiKey_Escape, false);
    frame();
  };
  state_.settings.onboarding_dismissed = true;
  state_.live_match.live_state.opened_match_flag = true;
  state_.live_match.live_state.current_match_id = 5;
  state_.live_match.live_state.view_message = "Lookup failed for #5: x";  // the error card
  state_.settings_window.open = true;
  frame();
  escape();
  EXPECT_FALSE(state_.settings_window.open);
  EXPECT_EQ(resets(), 0u) << "the first Escape closes Settings only";
  escape();
  EXPECT_EQ(resets(), 1u);
}

TEST_F(FrameLoop, TheWindowKeepsDrawingWhileTheFileDialogIsOpen) {
  // A stand-in for zenity that takes two seconds to answer and counts its runs.
  const fs::path runs = dir_.path() / "runs";
  const fs::path program = dir_.path() / "zenity";
  // The stream is a temporary and closes at the end of this statement, so the script is complete
  // on disk before it is made executable and started.
  std::ofstream(program) << "#!/bin/sh\necho run >> '" << runs.string() << "'\nsleep 2\necho /picked/pack.zip\n";
  fs::permissions(program, fs::perms::owner_all);
  SystemFileDialog tool(DialogProgram{DialogProgram::Tool::Zenity, program});
  BlockingPool pool;
  std::atomic<int> wakes{0};
  // The callback counts into an atomic because it may run on another thread than the one drawing.
  // One answered dialog must wake the window exactly once.
  state_.settings_window.file_dialog = std::make_shared<BackgroundFileDialog>(tool, pool, [&] { ++wakes; });

  SettingsActionQueue browse(state_.settings_window.actions, nullptr, &state_.settings_window.typed_path_prompt, state_.settings_window.file_dialog.get());
  const auto started = std::chrono::steady_clock::now();
  browse.choose_file(SettingsActionKind::SetPackZip, "Select pack", FileFilter{"Zip", {"zip"}});
  int frames = 0;
  // Ends when the answer arrives as an action, or after 20 seconds so that a lost answer fails the
  // checks below instead of hanging the test.
  while (state_.settings_window.actions.empty() && std::chrono::steady_clock::now() - started < 20s) {
    frame();
    ++frames;
    // The tenth frame normally falls well inside the script's two seconds, so this request meets a
    // dialog that is still open.
    if (frames == 10) browse.choose_file(SettingsActionKind::SetPackZip, "Select pack", {});  // a second Browse
    std::this_thread::sleep_for(5ms);
  }
  const auto waited = std::chrono::steady_clock::now() - started;

  ASSERT_EQ(state_.settings_window.actions,
            (std::vector<SettingsAction>{SettingsAction::with_path(SettingsActionKind::SetPackZip, "/picked/pack.zip")}));
  // Slightly less than the script's 2 seconds, to leave room for timing. With 5 ms of sleep per
  // frame at most about 400 frames fit into that time, so asking for more than 50 tolerates slow
  // frames but not a blocked loop.
  EXPECT_GE(waited, 1900ms);
  EXPECT_GT(frames, 50) << "frames went on while the dialog was open";
  EXPECT_EQ(wakes.load(), 1);
  std::ifstream in(runs);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, "run\n") << "the second Browse started nothing";
  EXPECT_FALSE(state_.settings_window.file_dialog->busy());
}

// The order under test is zenity at its fixed path, zenity on PATH, kdialog at its fixed path,
// kdialog on PATH. The second case shows that the tool outranks the place: kdialog exists under
// /usr/bin, yet zenity from PATH is chosen.
TEST(DialogProgram, AbsolutePathsBeforeThePathSearchZenityFirst) {
  using Tool = DialogProgram::Tool;
  struct Case {
    const char* name;
    std::vector<std::string> fixed;      // executables under /usr/bin
    std::vector<std::string> on_path;    // names the PATH search finds
    std::optional<DialogProgram> want;
  } cases[] = {
      {"both fixed", {"zenity", "kdialog"}, {"zenity", "kdialog"}, DialogProgram{Tool::Zenity, "/usr/bin/zenity"}},
      {"zenity only on PATH", {"kdialog"}, {"zenity"}, DialogProgram{Tool::Zenity, "/opt/bin/zenity"}},
      {"kdialog fixed", {"kdialog"}, {}, DialogProgram{Tool::Kdialog, "/usr/bin/kdialog"}},
      {"kdialog on PATH", {}, {"kdialog"}, DialogProgram{Tool::Kdialog, "/opt/bin/kdialog"}},
      {"neither", {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Both the folder and the name must match, so a probe of any path outside /usr/bin is answered
    // with no.
    auto executable = [&](const fs::path& p) {
      return p.parent_path() == "/usr/bin" &&
             std::find(c.fixed.begin(), c.fixed.end(), p.filename().string()) != c.fixed.end();
    };
    // Finds are placed under /opt/bin, so the expected path alone shows which of the two searches
    // supplied the program.
    auto on_path = [&](const std::string& name) -> std::optional<fs::path> {
      if (std::find(c.on_path.begin(), c.on_path.end(), name) == c.on_path.end()) return std::nullopt;
      return fs::path("/opt/bin") / name;
    };
    EXPECT_EQ(pick_dialog_program(executable, on_path), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vv
