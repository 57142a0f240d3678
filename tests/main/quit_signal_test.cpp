// SIGTERM quits as a close of the window does: through the frame's wait for a game-config change,
// then the end of every tool's process group, a wrapper's own child included.
#include <gtest/gtest.h>
#include <imgui.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "src/backend/backend_thread.h"
#include "src/main/app_state.h"
#include "src/main/window_app.h"
#include "src/platform/gui_context.h"
#include "src/platform/quit_signal.h"
#include "src/platform/spawn.h"
#include "tests/support/files.h"
#include "tests/support/imgui/headless_imgui.h"
#include "tests/support/process_kit.h"

namespace vv {
namespace {

class QuitSignal : public ::testing::Test {
 protected:
  void SetUp() override { test::create_headless_imgui(1480, 880); }
  void TearDown() override { ImGui::DestroyContext(); }

  AppState fresh_state() const {
    AppState state;
    state.data_dir = dir_.path() / "data";
    state.settings.onboarding_dismissed = true;
    return state;
  }
  static void frame(AppState& state, platform::GuiContext& gui, bool signalled) {
    ImGui::NewFrame();
    update_window_frame(state, gui, signalled);
    ImGui::Render();
  }

  testkit::TempDir dir_;
};

TEST_F(QuitSignal, TheWindowClosesAsOnACloseAfterTheConfigChange) {
  AppState state = fresh_state();
  platform::FakeGuiContext gui;
  frame(state, gui, false);
  EXPECT_FALSE(gui.closed);

  // The signal is passed in on each frame while one command is outstanding; the second such frame
  // shows that repeating it does not force the close.
  state.mods.commands_outstanding = 1;
  frame(state, gui, true);
  frame(state, gui, true);
  EXPECT_FALSE(gui.closed) << "a game-config change is waited for";
  EXPECT_TRUE(gui.kept_open);
  state.mods.commands_outstanding = 0;
  frame(state, gui, true);
  EXPECT_TRUE(gui.closed);

  AppState idle = fresh_state();
  platform::FakeGuiContext idle_gui;
  frame(idle, idle_gui, true);
  EXPECT_TRUE(idle_gui.closed) << "with nothing to wait for, the first frame closes";
}

// The program's process under test: the handler, a tool started through a wrapper that forks a
// child, the window's frames until it closes, then the program's own end.
TEST_F(QuitSignal, SigtermEndsTheProgramAndAToolsWrapperWithItsChild) {
  const auto pid_file = dir_.path() / "tool.pid";
  const pid_t program = ::fork();
  // The child plays the program and reports through its exit code: 2 if the handler could not be
  // set, 3 if the waker never ran, 0 for a proper quit. _exit skips the test process's own exit
  // handlers, which the fork copied.
  if (program == 0) {
    if (!platform::catch_quit_signal()) ::_exit(2);
    platform::FakeGuiContext gui;
    std::atomic<bool> woken{false};
    platform::set_quit_signal_waker([&] { woken = true; });
    // run_process holds its thread while the tool runs, so it gets one that nothing joins, and the
    // frames go on meanwhile.
    std::thread([&] { (void)platform::run_process("/bin/sh", {"-c", testkit::kWrapper, pid_file.string()}); }).detach();
    AppState state = fresh_state();
    while (!gui.closed) {
      frame(state, gui, platform::quit_signal_received());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    end_process(woken ? 0 : 3);
  }
  // The handler is set before the tool starts, so once the tool's pid is in the file the signal
  // sent below cannot meet the default action.
  const auto child = testkit::pid_in(pid_file);
  ASSERT_TRUE(child);
  int wrapper = 0;
  {
    // The fourth field of the stat line is the parent's pid: 120 (sleep) S 118 gives wrapper 118.
    // Splitting at spaces works only while the process name has none.
    std::ifstream stat("/proc/" + std::to_string(*child) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state >> wrapper;
  }
  ASSERT_TRUE(testkit::runs(wrapper));
  // Goes to the program alone, not to its group, so the tools end only if the program ends them.
  ASSERT_EQ(::kill(program, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(program, &status, 0), program);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by its own quit, status " << status;
  EXPECT_TRUE(testkit::ends_within(wrapper, std::chrono::seconds(10)));
  EXPECT_TRUE(testkit::ends_within(*child, std::chrono::seconds(10))) << "the wrapper's child is gone too";
  ::kill(*child, SIGKILL);
}

}  // namespace
}  // namespace vv
