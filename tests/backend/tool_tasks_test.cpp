// The tool commands in the loop: DetectTools answered inline with one event, InstallTools
// starting the installation task on the endpoints.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "tests/backend/service_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void program(const fs::path& p) {
  testkit::write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
}

// The two paths in the command cover both ways to an answer: the first does not exist, so the tool
// in the data folder is found instead; the second exists and is taken as given.
TEST(ToolTasks, DetectToolsAnswersWithBothLocatorsInOneEvent) {
  testkit::TempDir tmp("vv_tools_");
  const fs::path data = tmp / "data";
  program(data / "tools/s2v/Source2Viewer-CLI");
  program(tmp / "mine/blender-4.1");
  test::ServiceKit kit(BackendStartArgs{.data_dir = data});
  kit.command(commands::DetectTools{tmp / "missing", tmp / "mine/blender-4.1"});
  // No wait is needed: the command is answered inline, so the event is already in the channel when
  // command returns.
  auto event = kit.ch.link.tool_event_receiver.try_recv();
  ASSERT_TRUE(event);
  const auto* detected = event->get_if<tool_events::ToolsDetected>();
  ASSERT_NE(detected, nullptr);
  EXPECT_EQ(detected->s2v_cli_path, data / "tools/s2v/Source2Viewer-CLI");
  EXPECT_EQ(detected->blender_path, tmp / "mine/blender-4.1");
  EXPECT_FALSE(kit.ch.link.tool_event_receiver.try_recv()) << "one event";
  EXPECT_EQ(kit.repaints(), 1);
}

TEST(ToolTasks, InstallToolsStartsTheTaskOnTheEndpoints) {
  // Both endpoints on a closed loopback port: the task reports, falls back to the pinned
  // release's listing and fails without either, all on its own.
  ASSERT_EQ(::setenv("VELTRANE_QA_S2V_RELEASES", "http://127.0.0.1:9", 1), 0);
  // Both variables are set before the kit is built, so the service finds them whenever it reads
  // them.
  ASSERT_EQ(::setenv("VELTRANE_QA_S2V_DOWNLOADS", "http://127.0.0.1:9", 1), 0);
  testkit::TempDir tmp("vv_tools_");
  // Declared outside the block below so that the events outlive the kit. The kit is destroyed at
  // the end of that block, before the variables are unset.
  std::vector<ToolEvent> events;
  {
    test::ServiceKit kit(BackendStartArgs{.data_dir = tmp / "data"});
    kit.command(commands::InstallTools{});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (auto e = kit.ch.link.tool_event_receiver.recv_until(deadline)) {
      // Either outcome ends the loop, so an unexpected installation shows up in the checks below
      // and not as a 20 s wait.
      const bool last = e->get_if<tool_events::InstallFailed>() || e->get_if<tool_events::ToolsInstalled>();
      events.push_back(std::move(*e));
      if (last) break;
    }
  }
  ::unsetenv("VELTRANE_QA_S2V_RELEASES");
  ::unsetenv("VELTRANE_QA_S2V_DOWNLOADS");
  // An assertion that stops the test, because the lines below index both events. The fallback to
  // the pinned release adds no progress event of its own.
  ASSERT_EQ(events.size(), 2u);
  ASSERT_NE(events[0].get_if<tool_events::InstallProgress>(), nullptr);
  EXPECT_EQ(events[0].get_if<tool_events::InstallProgress>()->text, "Checking latest Source2Viewer-CLI release...");
  const auto* failed = events[1].get_if<tool_events::InstallFailed>();
  ASSERT_NE(failed, nullptr);
  // Only the start is compared, as the message goes on with details of the attempts; the next
  // check looks for the one about the latest release.
  EXPECT_TRUE(failed->message.starts_with(
      "Source2Viewer-CLI was not installed: its release listing could not be read. Try again later"))
      << failed->message;
  EXPECT_NE(failed->message.find("\nLatest release: no connection"), std::string::npos) << failed->message;
  EXPECT_FALSE(fs::exists(tmp / "data/tools/s2v")) << "nothing is made before a listing names an archive";
}

}  // namespace
}  // namespace vv
