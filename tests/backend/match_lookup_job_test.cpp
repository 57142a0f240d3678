/*
 * Runs match_detail_join_task for match 77 against a loopback HTTP server and checks which events
 * it sends and in what order. A test scripts the active-match list first, then look_up runs the
 * task to its end and drains the channel. It returns the event kinds, while lookup_ok_ and the
 * shared watched_ list hold the rest of the outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/backend/lookup.h"
#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

class MatchLookupJob : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(tmp_ / "data" / "cache", std::move(*client), pool_,
                                        ApiEndpoints{server_.base(), server_.base(), "localhost"});
    // Replaces the wait with one that finishes at once, so any pause made through this hook costs
    // the test no time.
    api_->sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
    // With metadata answering 404, the active list is what separates the two tests' outcomes.
    server_.script("/v1/matches/77/metadata", {{404, ""}});
    server_.script("/v1/players/steam", {{200, "[]"}});
  }

  // The kinds of the events sent.
  std::vector<uint8_t> look_up() {
    auto [tx, rx] = make_channel<BackendEvent>();
    MatchDetailJoinArgs a;
    a.event_sender = tx;
    a.data_dir = tmp_ / "data";
    a.watched_matches_path = tmp_ / "data" / "watched_matches_v1.json";
    a.api = api_;
    a.hero_names = std::make_shared<const HeroNameTable>();
    a.items = std::make_shared<const ItemTable>();
    a.watched_matches = watched_;
    a.match_id = 77;
    BackendRuntime::block_on(match_detail_join_task(std::move(a)));
    std::vector<uint8_t> kinds;
    // The task has finished by now, so try_recv finds all its events and an empty answer ends the
    // loop.
    while (auto e = rx.try_recv()) {
      kinds.push_back(e->kind());
      if (auto* w = e->get_if<backend_events::WatchedMatches>()) {
        EXPECT_EQ(w->matches, watched_->copy());
      }
      if (auto* l = e->get_if<backend_events::MatchLookup>()) {
        EXPECT_EQ(l->match_id, 77u);
        lookup_ok_ = l->result.has_value();
      }
    }
    return kinds;
  }

  testkit::TempDir tmp_;
  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<WatchedMatchList> watched_ = std::make_shared<WatchedMatchList>();
  // Set by look_up when a MatchLookup event arrives, so it means something only after that call.
  bool lookup_ok_ = false;
};

TEST_F(MatchLookupJob, StoredListBeforeTheOutcome) {
  server_.script("/v1/matches/active", {{200, R"([{"match_id":77,"match_mode_parsed":"Ranked"}])"}});
  EXPECT_EQ(look_up(), (std::vector<uint8_t>{backend_events::WatchedMatches::kKind, backend_events::MatchLookup::kKind}));
  EXPECT_TRUE(lookup_ok_);
  EXPECT_EQ(watched_->copy().size(), 1u);
}

TEST_F(MatchLookupJob, NothingStoredOnlyTheOutcome) {
  server_.script("/v1/matches/active", {{200, "[]"}});
  EXPECT_EQ(look_up(), std::vector<uint8_t>{backend_events::MatchLookup::kKind});
  EXPECT_FALSE(lookup_ok_);
  EXPECT_TRUE(watched_->copy().empty());
}

}  // namespace
}  // namespace vv
