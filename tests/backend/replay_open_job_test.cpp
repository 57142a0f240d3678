/*
 * Runs run_open_replay_job on small made-up demo files and compares the full sequence of events
 * and repaints with an expected log. The job sends into a channel whose receiver LoggingGui drains
 * at each repaint, so one list holds both in order. The first test walks through a valid, a stale
 * and an unreadable cache for the same demo; the second covers files too short to parse.
 */
#include "src/backend/replays.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/records_test_util.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Drains the channel at each repaint, so the log shows which events each repaint followed.
class LoggingGui : public platform::FakeGuiContext {
 public:
  // Keeps a reference, so the receiver has to outlive the gui; the tests declare the channel
  // first.
  explicit LoggingGui(Receiver<AssetEvent>& rx) : rx_(rx) {}
  void request_repaint() override {
    // The base class still counts the request, which the first test compares with the log.
    FakeGuiContext::request_repaint();
    while (auto e = rx_.try_recv()) log.push_back(describe(*e));
    log.push_back("repaint");
  }
  std::vector<std::string> log;

 private:
  static std::string describe(const AssetEvent& e) {
    // std::to_string gives six decimals, so 0.25 becomes "0.250000" and its first four characters
    // are "0.25".
    if (auto* p = e.get_if<asset_events::ReplayProgress>())
      return "progress " + std::to_string(p->generation) + " " + std::to_string(p->fraction).substr(0, 4) + " " + p->text;
    if (auto* l = e.get_if<asset_events::ReplayLoaded>())
      return "loaded " + std::to_string(l->generation) + " " + l->replay->timeline.map_name;
    if (auto* f = e.get_if<asset_events::ReplayFailed>())
      return "failed " + std::to_string(f->generation) + " " + f->error.text;
    // Any other event kind still leaves an entry, so an unexpected one makes the comparison fail.
    return "other";
  }
  Receiver<AssetEvent>& rx_;
};

TEST(ReplayOpenJob, SendsEachEventWithItsGenerationAndARepaint) {
  testkit::TempDir dir;
  const fs::path dem = dir.path() / "5_1.dem";
  // Seven bytes of magic and 25 zeros make 32 bytes with nothing to parse. Opening it must fail,
  // so a "loaded" entry can only come from the cache.
  std::ofstream(dem, std::ios::binary) << "PBDEMS2" << std::string(25, '\0');
  const fs::path cache = replay_cache_path(dir.path(), dem);
  // Read after the demo is written, since the cache is matched against the file's size and
  // modification time.
  const ReplaySourceIdentity id = replay_source_identity(dem);
  ASSERT_TRUE(save_replay_cache(cache, testkit::TimelineBuilder().map("dl_midtown").build(), id.size, id.mtime_s));

  struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> log;
  };
  // The cases share one folder and run in order: the first uses the cache saved above, the second
  // overwrites it with a size one byte off, and the third puts a folder in its place.
  const Case cases[] = {
      {"cache hit", [] {},
       {"progress 7 0.25 Loading cached replay timeline...", "repaint", "progress 7 1.00 Replay loaded from cache.",
        "repaint", "loaded 7 dl_midtown", "repaint"}},
      {"stale cache",
       [&] { ASSERT_TRUE(save_replay_cache(cache, testkit::TimelineBuilder().build(), id.size + 1, id.mtime_s)); },
       {"progress 7 0.25 Loading cached replay timeline...", "repaint", "progress 7 0.05 Opening Deadlock .dem replay...",
        "repaint", "failed 7 this replay file ends early: it holds only zero bytes from byte 7 on; download it again", "repaint"}},
      {"directory at the cache path",
       [&] {
         // The file has to go first, because a directory can't be created over it.
         fs::remove(cache);
         fs::create_directories(cache);
       },
       {"progress 7 0.05 Opening Deadlock .dem replay...", "repaint", "failed 7 this replay file ends early: it holds only zero bytes from byte 7 on; download it again",
        "repaint"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.setup();
    auto [tx, rx] = make_channel<AssetEvent>();
    LoggingGui gui(rx);
    run_open_replay_job(tx, &gui, 7, dem, dir.path(), std::nullopt);
    EXPECT_EQ(gui.log, c.log);
    // Each event is followed by one repaint, so half the entries are repaints: six entries in the
    // cache hit mean three.
    EXPECT_EQ(gui.repaint_requests.load(), static_cast<int>(c.log.size() / 2));
  }
}

// An empty file is reported as empty, and a file cut inside its header by the reader's text.
TEST(ReplayOpenJob, AnEmptyFileSaysItIsEmpty) {
  testkit::TempDir dir;
  const fs::path empty = dir.path() / "91000002.dem";
  const fs::path cut = dir.path() / "91000005.dem";
  std::ofstream(empty, std::ios::binary).flush();
  std::ofstream(cut, std::ios::binary) << "PBDEMS2";
  // The empty file is refused before any progress is sent. The seven-byte one passes that check,
  // so its opening progress comes before the reader's error.
  for (const auto& [dem, log] : {std::pair{empty, std::vector<std::string>{"failed 3 Replay file is empty (0 bytes): " +
                                                                          empty.string(), "repaint"}},
                                 std::pair{cut, std::vector<std::string>{
                                                    "progress 3 0.05 Opening Deadlock .dem replay...", "repaint",
                                                    "failed 3 Invalid Deadlock .dem file: parse error: file too small "
                                                    "for demo header", "repaint"}}}) {
    auto [tx, rx] = make_channel<AssetEvent>();
    LoggingGui gui(rx);
    run_open_replay_job(tx, &gui, 3, dem, dir.path(), std::nullopt);
    EXPECT_EQ(gui.log, log);
  }
}

}  // namespace
}  // namespace vv
