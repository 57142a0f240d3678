/*
 * Runs download_replay against a scripted loopback server for three outcomes: a replay fetched, a
 * replay refused, and a demo already on disk. SetUp points the API at that server, scripts the
 * salts answer and seeds a shared watched list with one live record. Each test adds its own answer
 * or file and calls download(), which runs the task to its end and returns the kinds of the events
 * in the order sent, leaving build requests and failure text in the fixture for the test to check.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/backend/replays.h"
#include "src/runtime/runtime.h"
#include "tests/support/compress.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::bzip2_of;

// The scripted routes and expected file names spell this number out, so a new value has to be
// changed there too.
constexpr uint64_t kMatch = 143414938;

class ReplayDownloadTask : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(
        tmp_ / "data" / "cache", std::move(*client), pool_,
        ApiEndpoints{server_.base(), server_.base(), "localhost:" + std::to_string(server_.port()), server_.base()});
    WatchedMatchRecord live;
    live.match_id = kMatch;
    live.is_live = true;
    watched_ = std::make_shared<WatchedMatchList>(std::vector<WatchedMatchRecord>{live});
    server_.script("/v1/matches/143414938/salts", {{200, R"({"match_id":143414938,"cluster_id":1,"replay_salt":7})"}});
  }

  // The kinds of the events sent, and how many builds were started.
  std::vector<uint8_t> download() {
    auto [tx, rx] = make_channel<BackendEvent>();
    DownloadReplayArgs a;
    a.event_sender = tx;
    a.replays_dir = tmp_ / "replays";
    a.data_dir = tmp_ / "data";
    a.watched_matches_path = tmp_ / "data" / "watched_matches_v1.json";
    a.api = api_;
    a.watched_matches = watched_;
    a.match_id = kMatch;
    // Only the path is recorded; no detail build runs, so a test can count the builds asked for.
    a.spawn_detail_load = [this](CachedDetailLoadArgs args) { builds_.push_back(args.demo_path); };
    BackendRuntime::block_on(download_replay(std::move(a)));
    std::vector<uint8_t> kinds;
    // try_recv does not wait. That is enough because block_on has returned, so what the task sent
    // is already queued.
    while (auto e = rx.try_recv()) {
      kinds.push_back(e->kind());
      if (auto* d = e->get_if<backend_events::ReplayDownloaded>(); d && !d->result) failure_ = d->result.error();
      // The event has to carry the seeded record with its live mark already cleared.
      if (auto* w = e->get_if<backend_events::WatchedMatches>()) {
        EXPECT_EQ(w->matches.size(), 1u);
        EXPECT_FALSE(w->matches.front().is_live);
      }
    }
    return kinds;
  }

  testkit::TempDir tmp_;
  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<WatchedMatchList> watched_;
  std::vector<fs::path> builds_;
  std::string failure_;  // the last failed download's text
};

TEST_F(ReplayDownloadTask, WatchedRecordBeforeTheOutcomeThenTheBuild) {
  // The 7 after the match number is the replay_salt from the salts answer in SetUp.
  server_.script("/1422450/143414938_7.dem.bz2", {{200, bzip2_of(std::string(4096, 'd'))}});
  EXPECT_EQ(download(), (std::vector<uint8_t>{backend_events::ReplayDownloadProgress::kKind,
                                              backend_events::WatchedMatches::kKind,
                                              backend_events::ReplayDownloaded::kKind}));
  EXPECT_EQ(builds_, std::vector<fs::path>{tmp_ / "replays" / "143414938.dem"});
  EXPECT_TRUE(fs::exists(tmp_ / "data" / "watched_matches_v1.json"));
}

TEST_F(ReplayDownloadTask, AFailedDownloadSendsOnlyTheOutcome) {
  server_.script("/1422450/143414938_7.dem.bz2", {{410, ""}});
  EXPECT_EQ(download(), std::vector<uint8_t>{backend_events::ReplayDownloaded::kKind});
  EXPECT_TRUE(builds_.empty());
  // The record keeps its live mark, as only a finished download clears it.
  EXPECT_TRUE(watched_->copy().front().is_live);
  // The player's sentence first, the download's own text after it.
  EXPECT_EQ(failure_, "Match #143414938's replay is not on Valve's replay server: not there yet, or too old (Valve "
                      "keeps replays for a limited time). Press the replay button on its row in Hideout & History "
                      "to try again.\nReplay #143414938 isn't available on Valve's server yet (or has expired).");
}

TEST_F(ReplayDownloadTask, ADemoAlreadyThereIsBuiltWithoutTouchingTheWatchedStore) {
  testkit::write_file(tmp_ / "replays" / "143414938.dem", "demo");
  EXPECT_EQ(download(), std::vector<uint8_t>{backend_events::ReplayDownloaded::kKind});
  EXPECT_EQ(builds_, std::vector<fs::path>{tmp_ / "replays" / "143414938.dem"});
  // Not even the salts are asked for when the file exists.
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace vv
