// The installation task against a loopback listing: every event is followed by a repaint and
// each installation ends with exactly one final event.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "src/backend/tools.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"
#include "tests/support/sha256.h"
#include "tests/support/zip_test_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testkit::LoopbackServer;

// The mode goes on after the write, since chmod needs the file to exist.
void write_fake_program(const fs::path& p) {
  testkit::write_file(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), 0755);
}

// The events up to and with the final one, waiting at most 20 s.
std::vector<ToolEvent> until_final(Receiver<ToolEvent>& rx) {
  // A missing final event gives a shorter list instead of a hang: an empty receive ends the loop.
  std::vector<ToolEvent> out;
  // One deadline covers the whole sequence, so a slow run of many events cannot stretch the wait
  // to 20 s for each.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (auto e = rx.recv_until(deadline)) {
    // Read before the move below, which leaves the event in e without a usable value.
    const bool last = e->get_if<tool_events::ToolsInstalled>() || e->get_if<tool_events::InstallFailed>();
    out.push_back(std::move(*e));
    if (last) break;
  }
  return out;
}

// Serves both the release listing and the archive from one loopback server, with a data folder
// that already holds a Blender. SetUp makes the archive; each case then calls list with the digest
// it wants announced.
class ToolTasksInstallation : public ::testing::Test {
 protected:
  void SetUp() override {
    // This folder is needed only until the archive's bytes are in zip_, from where the server's
    // answer and the expected digests are taken.
    testkit::TempDir zips("vv_tools_zip_");
    zip_test::write_zip(zips / "t.zip", {{"Source2Viewer-CLI", "#!/bin/sh\n"}});
    zip_ = testkit::read_file(zips / "t.zip");
    // A Blender of the data folder, found before the machine's own.
    write_fake_program(data_ / "tools/blender/blender");
    srv_.script("/dl/cli.zip", {{200, zip_}});
  }
  // The asset's URL points back at the same server, and the digest is the caller's, so a case
  // chooses between a match and a mismatch. The doubled braces are fmt's escape for literal ones
  // in the JSON.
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
  // Must stay declared before data_, whose initializer uses it.
  testkit::TempDir tmp_{"vv_tools_"};
  fs::path data_ = tmp_ / "data";
  std::string zip_;
};

TEST_F(ToolTasksInstallation, EachInstallationEndsWithOneFinalEventAndEveryEventIsRepainted) {
  struct Case {
    const char* name;
    std::string digest;
    // The whole sequence in order, compared as text, so a missing, extra or swapped event fails
    // the case.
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
    // Scripts the listing anew for each case, while the archive was scripted once in SetUp and is
    // fetched by both.
    list(c.digest);
    BackendRuntime runtime;
    auto [tx, rx] = make_channel<ToolEvent>();
    auto gui = std::make_shared<platform::FakeGuiContext>();
    // The task runs to its end before the first event is read, so the channel has to hold the full
    // sequence, four events in the installed case.
    BackendRuntime::block_on(run_tool_setup_task(runtime, std::move(tx), data_, gui, config()));
    std::vector<std::string> got;
    for (const ToolEvent& e : until_final(rx)) {
      if (const auto* p = e.get_if<tool_events::InstallProgress>()) got.push_back("progress " + p->text);
      if (const auto* f = e.get_if<tool_events::InstallFailed>()) got.push_back("failed " + f->message);
      if (const auto* i = e.get_if<tool_events::ToolsInstalled>()) {
        got.push_back("installed " + i->installed_path);
        EXPECT_EQ(i->s2v_cli_path, data_ / "tools/s2v/Source2Viewer-CLI");
        EXPECT_EQ(i->blender_path, data_ / "tools/blender/blender");
      }
    }
    EXPECT_EQ(got, c.events);
    EXPECT_FALSE(rx.try_recv()) << "nothing after the final event";
    // The context is new for each case, so the count is this run's alone: four repaints for the
    // installed case, three for the failed one.
    EXPECT_EQ(gui->repaint_requests.load(), static_cast<int>(c.events.size()));
    runtime.shutdown();
  }
}

}  // namespace
}  // namespace vv
