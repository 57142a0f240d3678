// The tool commands: DetectTools answered in the loop, InstallTools as a task whose every
// event is followed by a repaint and which ends with exactly one final event.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/main/backend/studio_tasks.h"
#include "src/studio/tool_locations.h"
#include "tests/backend/service_kit.h"
#include "tests/config_manager/zip_test_kit.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/sha256.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::LoopbackServer;

void program(const fs::path& p) {
  testkit::write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
}

// Everything the receiver holds once the senders are done, waiting up to 20 s for `finals`
// final events.
std::vector<ToolEvent> collect(Receiver<ToolEvent>& rx, size_t finals) {
  std::vector<ToolEvent> out;
  size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (seen < finals) {
    auto e = rx.recv_until(deadline);
    if (!e) break;
    seen += e->get_if<tool_events::ToolsInstalled>() || e->get_if<tool_events::InstallFailed>();
    out.push_back(std::move(*e));
  }
  return out;
}

class ToolTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::TempDir zips("vv_tools_zip_");
    zip_test::write_zip(zips / "t.zip", {{"Source2Viewer-CLI", "#!/bin/sh\n"}});
    zip_ = testkit::read_file(zips / "t.zip");
    // A Blender of the data folder, found before the machine's own.
    program(data_ / "tools/blender/blender");
    srv_.script("/dl/cli.zip", {{200, zip_}});
  }
  void list(const std::string& digest) {
    srv_.script(std::string(kS2vListingPath),
                {{200, fmt::format(R"({{"assets":[{{"name":"cli-linux-x64.zip","browser_download_url":"{}",)"
                                   R"("digest":"sha256:{}"}}]}})",
                                   srv_.base() + "/dl/cli.zip", digest)}});
  }
  S2vInstallConfig config() const {
    S2vInstallConfig c;
    c.releases_base = c.downloads_base = srv_.base();
    c.timeout = 10s;
    return c;
  }

  LoopbackServer srv_;
  testkit::TempDir tmp_{"vv_tools_"};
  fs::path data_ = tmp_ / "data";
  std::string zip_;
};

TEST_F(ToolTasks, DetectToolsAnswersWithBothLocatorsInOneEvent) {
  program(data_ / "tools/s2v/Source2Viewer-CLI");
  program(tmp_ / "mine/blender-4.1");
  test::ServiceKit kit(BackendStartArgs{.data_dir = data_});
  kit.command(commands::DetectTools{tmp_ / "missing", tmp_ / "mine/blender-4.1"});
  auto event = kit.ch.link.tool_event_receiver.try_recv();
  ASSERT_TRUE(event);
  const auto* detected = event->get_if<tool_events::ToolsDetected>();
  ASSERT_NE(detected, nullptr);
  EXPECT_EQ(detected->s2v_cli_path, data_ / "tools/s2v/Source2Viewer-CLI");
  EXPECT_EQ(detected->blender_path, tmp_ / "mine/blender-4.1");
  EXPECT_FALSE(kit.ch.link.tool_event_receiver.try_recv()) << "one event";
  EXPECT_EQ(kit.repaints(), 1);
}

TEST_F(ToolTasks, EachInstallationEndsWithOneFinalEventAndEveryEventIsRepainted) {
  struct Case {
    const char* name;
    std::string digest;
    std::vector<std::string> events;  // "progress <text>", "installed <path>" or "failed <text>"
  } cases[] = {
      {"installed",
       testkit::sha256_hex(zip_),
       {"progress Checking latest Source2Viewer-CLI release...", "progress Downloading Source2Viewer-CLI: 0.0 / 0.0 MB",
        "progress Extracting Source2Viewer-CLI...", "installed " + (data_ / "tools/s2v/Source2Viewer-CLI").string()}},
      {"failed",
       std::string(64, 'f'),
       {"progress Checking latest Source2Viewer-CLI release...", "progress Downloading Source2Viewer-CLI: 0.0 / 0.0 MB",
        fmt::format("failed Downloaded Source2Viewer-CLI archive failed verification: SHA-256 {} does not match {}",
                    testkit::sha256_hex(zip_), std::string(64, 'f'))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list(c.digest);
    BackendRuntime runtime;
    auto [tx, rx] = make_channel<ToolEvent>();
    auto gui = std::make_shared<platform::FakeGuiContext>();
    BackendRuntime::block_on(run_tool_setup_task(runtime, std::move(tx), data_, gui, config()));
    std::vector<std::string> got;
    for (const ToolEvent& e : collect(rx, 1)) {
      if (const auto* p = e.get_if<tool_events::InstallProgress>()) got.push_back("progress " + p->text);
      if (const auto* f = e.get_if<tool_events::InstallFailed>()) got.push_back("failed " + f->message);
      if (const auto* i = e.get_if<tool_events::ToolsInstalled>()) {
        got.push_back("installed " + i->installed_path);
        EXPECT_EQ(i->s2v_cli_path, data_ / "tools/s2v/Source2Viewer-CLI");
        EXPECT_EQ(i->blender_path, data_ / "tools/blender/blender");
      }
    }
    EXPECT_EQ(got, c.events);
    EXPECT_EQ(gui->repaint_requests.load(), static_cast<int>(c.events.size()));
    runtime.shutdown();
  }
}

TEST_F(ToolTasks, InstallToolsStartsTheTaskOnTheEndpoints) {
  list(testkit::sha256_hex(zip_));
  ASSERT_EQ(::setenv("VELTRANE_QA_S2V_RELEASES", srv_.base().c_str(), 1), 0);
  ASSERT_EQ(::setenv("VELTRANE_QA_S2V_DOWNLOADS", srv_.base().c_str(), 1), 0);
  {
    test::ServiceKit kit(BackendStartArgs{.data_dir = data_});
    // Two commands at once: the installations follow each other and each ends once.
    kit.command(commands::InstallTools{});
    kit.command(commands::InstallTools{});
    const auto events = collect(kit.ch.link.tool_event_receiver, 2);
    size_t installed = 0;
    for (const ToolEvent& e : events) installed += e.get_if<tool_events::ToolsInstalled>() != nullptr;
    EXPECT_EQ(installed, 2u);
    EXPECT_EQ(events.size(), 8u);
    EXPECT_EQ(srv_.max_in_flight(), 1);
  }
  ::unsetenv("VELTRANE_QA_S2V_RELEASES");
  ::unsetenv("VELTRANE_QA_S2V_DOWNLOADS");
  EXPECT_TRUE(fs::exists(data_ / "tools/s2v/Source2Viewer-CLI"));
}

}  // namespace
}  // namespace vv
