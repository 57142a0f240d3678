/*
 * Checks the tasks that load one match's details, using match 9 and a loopback server that answers
 * its metadata request with 404. A successful answer therefore has to come from elsewhere: the
 * detail file written by cache_detail or a record in watched_. Tests run a task to its end with
 * block_on, then drain the channel through events() and inspect what was sent. An empty
 * server_.seen() shows that the cached file was enough and no request went out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/backend/history.h"
#include "src/core/player_message.h"
#include "src/backend/lookup.h"
#include "src/runtime/runtime.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

class MetadataTasks : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(
        tmp_ / "cache", std::move(*client), pool_,
        ApiEndpoints{server_.base(), server_.base(), "localhost:" + std::to_string(server_.port()), server_.base()});
    server_.script("/v1/matches/9/metadata", {{404, ""}});
  }
  // The match id appears both in the file name and in the record. Tests call this before the run
  // that should find the file, because it decides whether that run needs the server.
  void cache_detail() {
    CachedMatchDetail d;
    d.match_id = 9;
    d.duration_s = 65;
    d.players.push_back(CachedMatchPlayer{.account_id = 3, .name = "Ann"});
    testkit::write_file(tmp_ / "cache" / "matches" / "detail_v2_9.json", serialize_cached_match_detail(d));
  }
  // Empties the channel, so a second call returns only what was sent since the first.
  std::vector<BackendEvent> events() {
    std::vector<BackendEvent> out;
    while (auto e = rx_.try_recv()) out.push_back(std::move(*e));
    return out;
  }
  FetchMatchMetadataArgs fetch_args() {
    FetchMatchMetadataArgs a;
    a.event_sender = tx_;
    a.data_dir = tmp_.path();
    a.api = api_;
    a.local_matches = std::make_shared<LocalMatchList>();
    a.watched_matches = watched_;
    a.match_id = 9;
    a.account_id = 3;
    return a;
  }

  testkit::TempDir tmp_;
  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<WatchedMatchList> watched_ = std::make_shared<WatchedMatchList>();
  std::pair<Sender<BackendEvent>, Receiver<BackendEvent>> channel_ = make_channel<BackendEvent>();
  // tx_ and rx_ refer into channel_, and members are initialised in declaration order, so channel_
  // has to stay above them.
  Sender<BackendEvent>& tx_ = channel_.first;
  Receiver<BackendEvent>& rx_ = channel_.second;
};

TEST_F(MetadataTasks, OpenedMatchAnswersWithOneView) {
  cache_detail();
  BackendRuntime::block_on(fetch_match_metadata_task(fetch_args()));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  auto* m = got[0].get_if<backend_events::MatchMetadata>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->match_id, 9u);
  ASSERT_TRUE(m->result);
  EXPECT_EQ(m->result->bridge_source, "API");
  EXPECT_TRUE(server_.seen().empty());
}

// No detail file is written and the server answers 404, which leaves the live record in watched_
// as the source. The view is labelled LIVE API instead of API.
TEST_F(MetadataTasks, WatchedRecordWhenNoSourceKnowsTheMatch) {
  WatchedMatchRecord live;
  live.match_id = 9;
  live.is_live = true;
  watched_->with_lock([&](std::vector<WatchedMatchRecord>& v) { v.push_back(live); });
  BackendRuntime::block_on(fetch_match_metadata_task(fetch_args()));
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  auto* m = got[0].get_if<backend_events::MatchMetadata>();
  ASSERT_NE(m, nullptr);
  ASSERT_TRUE(m->result) << m->result.error();
  EXPECT_EQ(m->result->bridge_source, "LIVE API");
  EXPECT_FALSE(m->result->opened_match_flag);
}

TEST_F(MetadataTasks, RefetchReportsTheDetail) {
  RefetchMatchMetadataArgs a;
  a.event_sender = tx_;
  a.data_dir = tmp_.path();
  a.api = api_;
  a.match_id = 9;
  // The first run has no cached file, meets the 404 and reports an error. The arguments are passed
  // as a copy, so the same ones serve the second run, which finds the file.
  BackendRuntime::block_on(refetch_match_metadata_task(a));
  cache_detail();
  // Forgets the requests of the failed run, so the check on seen() at the end covers the second
  // run only.
  server_.clear_log();
  BackendRuntime::block_on(refetch_match_metadata_task(a));
  auto got = events();
  ASSERT_EQ(got.size(), 2u);
  auto* failed = got[0].get_if<backend_events::MatchDetailReady>();
  auto* ok = got[1].get_if<backend_events::MatchDetailReady>();
  ASSERT_TRUE(failed && ok);
  ASSERT_TRUE(failed->error);
  // The message carries more than the sentence meant for the player, so it is split and only that
  // part is compared.
  EXPECT_EQ(split_player_message(*failed->error).sentence,
            "Match #9 has no results in the community API yet. Matches show up a few minutes after they end; try "
            "again later.");
  EXPECT_EQ(ok->match_id, 9u);
  EXPECT_EQ(ok->error, std::nullopt);
  EXPECT_TRUE(server_.seen().empty());
}

TEST_F(MetadataTasks, HistoryDetailLoadWithoutSteam) {
  cache_detail();
  std::unordered_set<uint64_t> got;
  // The coroutine uses the lambda's captures while it runs, so the lambda is kept in a named
  // variable that outlives block_on.
  auto load = [&]() -> asio::awaitable<void> {
    // Only match 9 has a detail file. Match 10 is left out of the returned set, and neither id
    // causes an event.
    std::vector<uint64_t> ids = {9, 10};
    std::filesystem::path no_log;
    std::string domain;
    got = co_await load_match_detail(std::nullopt, std::move(ids), tmp_.path(), std::move(no_log),
                                     tmp_ / "local_matches_v1.json", nullptr, nullptr,
                                     std::make_shared<LocalMatchList>(), api_, tx_, 3, std::move(domain));
  };
  BackendRuntime::block_on(load());
  EXPECT_EQ(got, (std::unordered_set<uint64_t>{9}));
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace vv
