// A match looked up by id against a loopback community API: which answer wins, the error
// texts, and the watched record written to watched_matches_v1.json.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/history/match_lookup.h"
#include "src/history/watched_matches.h"
#include "src/core/player_message.h"
#include "src/runtime/runtime.h"
#include "tests/support/fake_api/fake_community_api.h"
#include "tests/support/files.h"
#include "tests/support/loopback_http/loopback_server.h"

namespace vv {
namespace {

constexpr uint64_t kNow = 1'800'000'000;
constexpr const char* kMatch9 =
    R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[{"account_id":3,"team":0},{"account_id":4,"team":1}]}})";
constexpr const char* kActive77 =
    R"([{"match_id":77,"start_time":1799999900,"match_mode_parsed":"Ranked","match_score":4,"players":[{"account_id":3,"hero_id":1,"team":0},{"account_id":4,"hero_id":2,"team":1}]}])";

class MatchLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    api_ = std::make_shared<ApiContext>(data_ / "cache", std::move(*client), pool_,
                                        ApiEndpoints{server_.base(), server_.base(), "localhost"});
    api_->sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
    clock_.set_unix_seconds(kNow);
    server_.script("/v1/players/steam", {{200, R"([{"account_id":3,"personaname":"Ann"}])"}});
  }

  MatchLookupOutcome look_up(uint64_t match_id) {
    MatchLookupInput in{data_, watched_path_, api_, nullptr, nullptr, watched_, match_id, 3};
    std::optional<MatchLookupOutcome> out;
    BackendRuntime::block_on([](MatchLookupInput in, const platform::Clock& clock,
                                std::optional<MatchLookupOutcome>& o) -> asio::awaitable<void> {
      o.emplace(co_await match_detail_join_task(std::move(in), clock));
    }(std::move(in), clock_, out));
    return std::move(*out);
  }
  std::string watched_file() const { return std::filesystem::exists(watched_path_) ? testkit::read_file(watched_path_) : ""; }
  std::filesystem::path detail_file(uint64_t match) const {
    return data_ / "cache" / "matches" / fmt::format("detail_v2_{}.json", match);
  }
  std::string metadata_url(uint64_t match) const { return fmt::format("{}/v1/matches/{}/metadata", server_.base(), match); }

  testkit::LoopbackServer server_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  testkit::TempDir temp_{"vv-lookup-"};
  const std::filesystem::path data_ = temp_.path();
  const std::filesystem::path watched_path_ = data_ / kWatchedMatchesFile;
  std::shared_ptr<ApiContext> api_;
  std::shared_ptr<WatchedMatchStore> watched_ = std::make_shared<WatchedMatchStore>();
  platform::FakeClock clock_;
};

TEST_F(MatchLookup, NotIndexedAndNotRunning) {
  server_.script("/v1/matches/77/metadata", {{404, "{\"error\":\"not indexed\"}\n"}});
  server_.script("/v1/matches/active", {{200, "[]"}});
  const MatchLookupOutcome out = look_up(77);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(),
            fmt::format("Match #77 has no results in the community API yet, and it is not in the API's public list of "
                        "live matches (only the 200 most watched are listed). Results show up a few minutes after a "
                        "match ends; try again then.\nHTTP 404 Not Found from {}: {{\"error\":\"not indexed\"}}",
                        metadata_url(77)));
  EXPECT_FALSE(out.watched_matches);
  EXPECT_EQ(watched_file(), "");
  EXPECT_TRUE(watched_->copy().empty());
}

TEST_F(MatchLookup, ActiveListFailing) {
  server_.script("/v1/matches/77/metadata", {{404, ""}});
  server_.script("/v1/matches/active", {{500, "down"}});
  const MatchLookupOutcome out = look_up(77);
  ASSERT_FALSE(out.result);
  // Both failed: the text names the match's own request, not the active list.
  EXPECT_EQ(out.result.error(), fmt::format("Match #77 has no results in the community API yet. Matches show up a few "
                                            "minutes after they end; try again later.\nHTTP 404 Not Found from {}:",
                                            metadata_url(77)));
  EXPECT_FALSE(out.watched_matches);
  EXPECT_EQ(watched_file(), "");
}

// The card's words for a failed lookup come from the failure's value, never its HTTP line: the
// sentence part of the text names no status, and the technical part is kept after it.
TEST_F(MatchLookup, FailureWordsComeFromTheValue) {
  struct Case {
    const char* name;
    testkit::ScriptedAnswer metadata;
    const char* sentence;  // its start when a wait is counted down
  };
  const Case cases[] = {
      {"500", {500, "Internal Server Error"},
       "Match #77 can't be loaded: the community API is having trouble. Try again in a few minutes."},
      {"429 with a wait", {429, "slow down", {{"Retry-After", "40"}}},
       "Match #77 can't be loaded now: the community API limits how often we may ask. Try again in "},
      {"503", {503, "maintenance"},
       "Match #77 can't be loaded: the community API is having trouble. Try again in a few minutes."},
      {"503 with a wait", {503, "maintenance", {{"Retry-After", "30"}}},
       "Match #77 can't be loaded now: the community API is busy and asked us to wait. Try again in "},
      {"sign-in redirect", {302, "", {{"Location", "http://portal.localhost:9/login?next=api"}}},
       "Match #77 can't be read: a web page came back instead of data \u2014 your network may ask you to sign in. "
       "Sign in with your web browser, then try again."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data_ / "cache");
    SetUp();  // a fresh client: no wait held from the case before
    server_.script("/v1/matches/77/metadata", {c.metadata});
    server_.script("/v1/matches/active", {{200, "[]"}});
    const MatchLookupOutcome out = look_up(77);
    ASSERT_FALSE(out.result);
    const PlayerMessage said = split_player_message(out.result.error());
    if (std::string_view(c.sentence).ends_with(' ')) {
      EXPECT_TRUE(said.sentence.starts_with(c.sentence)) << said.sentence;
      EXPECT_TRUE(said.sentence.ends_with(" s.")) << said.sentence;
    } else {
      EXPECT_EQ(said.sentence, c.sentence);
    }
    EXPECT_EQ(said.sentence.find("HTTP"), std::string_view::npos);
    EXPECT_FALSE(said.detail.empty()) << "the technical line is kept for the tooltip";
  }
  // No connection at all: both the live list and the metadata fail; the match's own request is named.
  auto client = http::HttpClient::build();
  ASSERT_TRUE(client);
  const std::string dead = fmt::format("http://127.0.0.1:{}", testkit::LoopbackServer::closed_port());
  api_ = std::make_shared<ApiContext>(data_ / "cache", std::move(*client), pool_, ApiEndpoints{dead, dead, "localhost"});
  api_->sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
  const MatchLookupOutcome out = look_up(77);
  ASSERT_FALSE(out.result);
  EXPECT_EQ(split_player_message(out.result.error()).sentence,
            "Match #77 can't be loaded: the community API could not be reached. Check your internet connection, then "
            "try again.");
}

// A name whose ask failed is not known: the saved detail holds none for it, the next opening
// asks it again, and the name it then gets is saved.
TEST_F(MatchLookup, AFailedNameIsAskedAgainAtTheNextOpening) {
  server_.script("/v1/matches/9/metadata", {{200, kMatch9}});
  server_.script("/v1/matches/active", {{200, "[]"}});
  // The request layer's three attempts all fail on the first opening.
  server_.script("/v1/players/steam", {{500, "down"}, {500, "down"}, {500, "down"}, {200, R"([{"account_id":3,"personaname":"Ann"},{"account_id":4,"personaname":"Bo"}])"}});
  const MatchLookupOutcome first = look_up(9);
  ASSERT_TRUE(first.result) << first.result.error();
  for (const RosterEntry& r : first.result->friendly) EXPECT_EQ(r.name, "") << "not an invented label";
  const auto saved = load_detail_v2_cache(data_, 9);
  ASSERT_TRUE(saved);
  for (const CachedMatchPlayer& p : saved->players) EXPECT_FALSE(p.name);
  const MatchLookupOutcome second = look_up(9);
  ASSERT_TRUE(second.result) << second.result.error();
  ASSERT_EQ(second.result->friendly.size(), 1u);
  EXPECT_EQ(second.result->friendly[0].name, "Ann");
  const auto again = load_detail_v2_cache(data_, 9);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->players[0].name, "Ann");
  EXPECT_EQ(again->players[1].name, "Bo");
}

TEST_F(MatchLookup, RunningMatchIsKeptLive) {
  server_.script("/v1/matches/77/metadata", {{404, ""}});
  server_.script("/v1/matches/active", {{200, kActive77}});
  const MatchLookupOutcome out = look_up(77);
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(out.result->bridge_source, "LIVE API");
  // A running match has no results yet: its metadata is not asked.
  for (const auto& r : server_.requests()) EXPECT_FALSE(r.ends_with("/metadata")) << r;
  ASSERT_TRUE(out.watched_matches);
  ASSERT_EQ(out.watched_matches->size(), 1u);
  const WatchedMatchRecord& r = out.watched_matches->front();
  EXPECT_TRUE(r.is_live);
  EXPECT_EQ(r.match_mode, "Ranked");
  EXPECT_EQ(r.match_score, 4u);
  EXPECT_EQ(r.start_time, 1799999900u);
  EXPECT_EQ(r.duration_s, 100u);
  EXPECT_EQ(r.added_at, kNow);
  const std::string file = watched_file();
  EXPECT_EQ(file, serialize_watched_matches(*out.watched_matches));
  EXPECT_NE(file.find("\"is_live\": true"), std::string::npos) << file;
  EXPECT_NE(file.find("\"match_mode\": \"Ranked\""), std::string::npos) << file;
  EXPECT_EQ(watched_->copy(), *out.watched_matches);
}

// An ended match: its saved detail answers with no request at all, else its metadata once the
// live list no longer holds it.
TEST_F(MatchLookup, EndedMatchIsReadFromItsDetail) {
  struct Case {
    const char* name;
    bool cached_before;  // detail_v2_9.json already there: nothing is asked
    bool cache_blocked;  // the matches folder cannot be made: no detail to read the duration from
    uint32_t duration;
  };
  const Case cases[] = {{"cached", true, false, 65}, {"fetched", false, false, 65}, {"no detail", false, true, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(data_ / "cache");
    std::filesystem::remove(watched_path_);
    watched_ = std::make_shared<WatchedMatchStore>();
    server_.clear_log();
    server_.script("/v1/matches/9/metadata", {{c.cached_before ? 404 : 200, kMatch9}});
    server_.script("/v1/matches/active", {{200, R"([{"match_id":8,"match_mode_parsed":"Ranked"}])"}});
    if (c.cached_before) {
      CachedMatchDetail d{};
      d.match_id = 9;
      d.duration_s = 65;
      d.players = {CachedMatchPlayer{}, CachedMatchPlayer{}};
      d.players[0].account_id = 3;
      d.players[0].name = "Ann";
      d.players[1].account_id = 4;
      d.players[1].name = "Bo";
      d.players[1].team = 1;
      ASSERT_TRUE(store_detail_v2_cache(data_, d));
    }
    if (c.cache_blocked) {
      std::filesystem::create_directories(data_ / "cache");
      testkit::write_file(data_ / "cache" / "matches", "not a folder");
    }
    const MatchLookupOutcome out = look_up(9);
    ASSERT_TRUE(out.result) << out.result.error();
    EXPECT_EQ(out.result->bridge_source, "API");
    if (c.cached_before) {
      EXPECT_TRUE(server_.requests().empty());
    }
    EXPECT_EQ(std::filesystem::exists(detail_file(9)), !c.cache_blocked);
    ASSERT_TRUE(out.watched_matches);
    ASSERT_EQ(out.watched_matches->size(), 1u);
    const WatchedMatchRecord& r = out.watched_matches->front();
    EXPECT_FALSE(r.is_live);
    EXPECT_EQ(r.duration_s, c.duration);
    EXPECT_EQ(r.start_time, r.added_at - c.duration);
    EXPECT_EQ(r.added_at, kNow);
    EXPECT_FALSE(r.match_mode);
    EXPECT_EQ(r.winning_team, 0);
    const std::string file = watched_file();
    EXPECT_EQ(file, serialize_watched_matches(*out.watched_matches));
    EXPECT_NE(file.find("\"is_live\": false"), std::string::npos);
    EXPECT_NE(file.find(fmt::format("\"duration_s\": {}", c.duration)), std::string::npos);
  }
}

TEST_F(MatchLookup, SecondLookupReplacesTheRecord) {
  server_.script("/v1/matches/9/metadata", {{404, ""}});
  server_.script("/v1/matches/active", {{200, R"([{"match_id":9,"start_time":1799999990}])"}});
  ASSERT_TRUE(look_up(9).result);
  // The match has ended: off the live list, its results in.
  server_.script("/v1/matches/active", {{200, "[]"}});
  server_.script("/v1/matches/9/metadata", {{200, kMatch9}});
  clock_.set_unix_seconds(kNow - 100);  // an older clock: the first added_at is kept
  const MatchLookupOutcome out = look_up(9);
  ASSERT_TRUE(out.watched_matches);
  ASSERT_EQ(out.watched_matches->size(), 1u);
  EXPECT_FALSE(out.watched_matches->front().is_live);
  EXPECT_EQ(out.watched_matches->front().added_at, kNow);
  EXPECT_EQ(load_watched_matches(watched_path_), *out.watched_matches);
}

// Against the stand-in of the real service, whose metadata route spends the replay-key quota
// (three an hour) on a match it has not stored: four lookups of a live match in a row all show
// the live answer and meet no limit.
TEST_F(MatchLookup, FourLiveLookupsInARowMeetNoLimit) {
  testkit::FakeWorld world = testkit::demo_world(3, 4);
  const uint64_t live = *world.active[0].match_id;
  testkit::FakeCommunityApi fake(std::move(world));
  auto client = http::HttpClient::build();
  ASSERT_TRUE(client);
  api_ = std::make_shared<ApiContext>(data_ / "cache", std::move(*client), pool_,
                                      ApiEndpoints{fake.base(), fake.base(), "localhost", fake.base(), fake.base()});
  for (int i = 0; i < 4; ++i) {
    const MatchLookupOutcome out = look_up(live);
    ASSERT_TRUE(out.result) << i << ": " << out.result.error();
    EXPECT_EQ(out.result->bridge_source, "LIVE API");
  }
  EXPECT_EQ(fake.answered(429), 0u);
  EXPECT_EQ(fake.count(fmt::format("GET /v1/matches/{}/metadata", live)), 0u);
}

}  // namespace
}  // namespace vv
