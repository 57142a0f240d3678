// Start-up over replay folders on a drive that does not answer.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "src/config_manager/settings.h"
#include "src/main/init_app_state.h"
#include "src/main/replays_links.h"
#include "src/replays/acquisition/download_part.h"
#include "src/replays/acquisition/replay_library.h"
#include "tests/main/startup_fixture.h"
#include "tests/support/files.h"
#include "tests/support/stopped_mount.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint64_t kCutMatch = 58741234;
// Far past any start over a folder that answers: a start still out then waits on the folder, and
// the test lets the folder answer so that it ends (and fails) rather than hangs.
constexpr auto kStartLimit = 60s;

enum class Hold : uint8_t { Look, Mount };
struct HeldFolderCase {
  const char* name;
  bool in_game_folder;  // the Deadlock folder is set: downloads go to its replays folder
  Hold hold;            // the library's read held, or the whole folder on a stopped mount
  friend void PrintTo(const HeldFolderCase& c, std::ostream* out) { *out << c.name; }
};

class StartupReplaysTest : public test::StartupTest, public ::testing::WithParamInterface<HeldFolderCase> {
 protected:
  fs::path deadlock() const { return root_ / "games" / "Deadlock"; }
};

// A start whose download folder does not answer (a sleeping USB drive or network share): the
// first frame is not held, the status line says which folder does not answer, and the download a
// quit cut goes on once the folder answers, with the line gone.
TEST_P(StartupReplaysTest, AReplaysFolderThatDoesNotAnswerHoldsNoStart) {
  const HeldFolderCase& c = GetParam();
  if (c.in_game_folder) {
    AppSettings settings;
    settings.deadlock_dir = deadlock().string();
    testkit::write_file(data_dir() / "settings.json", write_settings_text(settings));
    testkit::write_file(deadlock() / "game" / "citadel" / "gameinfo.gi", "\"GameInfo\" {}\n");
  }
  const fs::path folder =
      c.in_game_folder ? game_replays_dir(deadlock()) : downloaded_replays_dir(data_dir());
  const fs::path drive = c.hold == Hold::Mount ? root_ / "drive" : folder;
  testkit::write_file(replay_part_path(drive, kCutMatch), std::string(4096, 'x'));
  ASSERT_TRUE(write_replay_part_record(drive, kCutMatch, ReplayPartRecord{.url = "https://replays.test/1.dem.bz2"}));

  std::unique_ptr<testkit::StoppedMount> mount;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> opened = gate->get_future().share();
  if (c.hold == Hold::Mount) {
    std::string why;
    mount = testkit::StoppedMount::make(drive, folder, why);
    if (!mount) GTEST_SKIP() << "no folder that stops answering here: " << why;
    mount->stop();
  } else {
    replay_folder_reader_ = [opened](const ReplayFolderQuery& query) {
      opened.wait();
      return read_replay_folders(query);
    };
  }
  bool answered = false;
  const auto answer = [&] {
    if (std::exchange(answered, true)) return;
    if (mount) mount->answer();
    gate->set_value();
  };

  std::optional<AppState> s;
  std::future<void> started = std::async(std::launch::async, [&] { s.emplace(start()); });
  if (started.wait_for(kStartLimit) != std::future_status::ready) {
    answer();
    started.get();
    FAIL() << "the start waited for the folder";
  }
  started.get();
  EXPECT_FALSE(s->replays.view.downloads_in_progress.contains(kCutMatch)) << "nothing read the folder yet";
  EXPECT_EQ(s->status_message.ok, 0);
  EXPECT_TRUE(s->status_message.text.contains("not answering")) << s->status_message.text;
  const fs::path named = c.in_game_folder ? deadlock() : folder;
  EXPECT_TRUE(s->status_message.text.contains(named.string())) << s->status_message.text;

  answer();
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (!s->replays.view.downloads_in_progress.contains(kCutMatch) && std::chrono::steady_clock::now() < deadline) {
    rescan_replays_when_changed(*s);  // a frame's look at the folders
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(s->replays.view.downloads_in_progress.contains(kCutMatch)) << "the cut download goes on";
  EXPECT_TRUE(s->replays.view.library_scanned);
  if (!c.in_game_folder) {
    EXPECT_FALSE(s->status_message.text.contains("not answering")) << "the line goes once the folder answers";
  }
}

INSTANTIATE_TEST_SUITE_P(
    HeldFolders, StartupReplaysTest,
    ::testing::Values(HeldFolderCase{"downloaded_replays_held_by_its_look", false, Hold::Look},
                      HeldFolderCase{"downloaded_replays_on_a_stopped_mount", false, Hold::Mount},
                      HeldFolderCase{"game_replays_on_a_stopped_mount", true, Hold::Mount}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vv
