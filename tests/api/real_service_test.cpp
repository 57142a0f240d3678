// The program's requests against the loopback stand-in of the real community API, assets
// service and picture bucket (tests/support/fake_api): routes, queries, answer shapes and the
// rate limits they would meet.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "src/api/active_match.h"
#include "src/api/api_errors.h"
#include "src/api/asset_catalog.h"
#include "src/api/asset_fetch.h"
#include "src/api/builds_catalog_fetch.h"
#include "src/api/detail_names.h"
#include "src/api/history_rows.h"
#include "src/api/image_cache.h"
#include "src/api/match_detail.h"
#include "src/api/match_salts.h"
#include "src/api/player_fetch.h"
#include "src/api/roster_profiles.h"
#include "src/records/asset_records.h"
#include "src/core/player_message.h"
#include "src/ingest/salt_harvest.h"
#include "tests/support/api_test_support.h"
#include "tests/support/fake_api/fake_community_api.h"
#include "tests/support/http_cache_fixture.h"

namespace vv::apitest {
namespace {

using testkit::FakeCommunityApi;
using testkit::FakeWorld;

constexpr uint32_t kMe = 123456789;

class RealServices : public ApiFixture {
 protected:
  void SetUp() override {}
  void start(FakeWorld world) {
    fake_ = std::make_unique<FakeCommunityApi>(std::move(world));
    auto client = http::HttpClient::build();
    ASSERT_TRUE(client) << client.error();
    // The one fake serves all three hosts; waits are real sleeps (the limits run on time).
    ctx_ = std::make_shared<ApiContext>(root_ / "cache", std::move(*client), pool_,
                                        ApiEndpoints{fake_->base(), fake_->base(), "localhost", fake_->base(),
                                                     fake_->base()});
  }
  void TearDown() override {
    ctx_.reset();
    fake_.reset();
  }
  // The fake's log with the base's own requests only ("GET /v1/…?…").
  std::vector<std::string> log() const { return fake_->requests(); }

  std::unique_ptr<FakeCommunityApi> fake_;
};

// One row per request the program makes of the real services: what it sends, and that the
// real shape of the answer reads.
TEST_F(RealServices, RequestTable) {
  FakeWorld world = testkit::demo_world(kMe, 12);
  // One old match for the pre-matchmaking badges; the others stay recent.
  world.matches.back().start_time = static_cast<uint32_t>(kPreMmCutoff - 1000);
  const testkit::FakeMatch old = world.matches.back();
  const testkit::FakeMatch& stored = world.matches[3];
  const uint64_t stored_id = stored.match_id;
  const uint64_t salted = world.matches[1].match_id;  // salts stored, metadata not yet
  const uint32_t other = stored.players[1].account_id;
  start(std::move(world));
  const std::string me = std::to_string(kMe);
  ingesttest::FakeSteam steam;
  steam.put("a", ingesttest::request_line(7, 58729000, 42, ".meta.bz2"));

  struct Row {
    int number;  // the reference table's row
    std::function<::testing::AssertionResult()> call;
    std::vector<std::string> requests;
  };
  auto ok = [](bool b, std::string what = "") {
    return b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << what;
  };
  const std::vector<Row> rows = {
      {1, [&] { return ok(run(fetch_match_history(*ctx_, kMe, false)).rows.has_value()); },
       {"GET /v1/players/" + me + "/match-history"}},
      {1, [&] {
         auto got = run(fetch_stored_history(*ctx_, other));
         return ok(got && !got->empty());
       },
       {fmt::format("GET /v1/players/{}/match-history?only_stored_history=true", other)}},
      {2, [&] {
         auto names = run(fetch_steam_names(*ctx_, {kMe, other}));
         return ok(names && names->size() == 2 && names->at(kMe) == "You (fake)");
       },
       {fmt::format("GET /v1/players/steam?account_ids={},{}", kMe, other)}},
      // 3 and 4 with the own profile; its history is fresh in the cache by now.
      {3, [&] {
         // The built-in ranks, as when the assets service is down.
         RankAssetMap builtin;
         for (auto& r : builtin_rank_assets()) builtin.emplace(r.tier, r);
         auto ranks = std::make_shared<const RankAssetMap>(std::move(builtin));
         auto s = run(fetch_player_profiles(*ctx_, nullptr, ranks, kMe, "", false));
         // The estimate's rank 74: tier 7 (division), subrank 4 (division_tier).
         return ok(s.rank_tier == 7 && s.rank_subrank == 4 && s.rank_name == "Archon IV" && s.total_games > 0,
                   s.rank_name);
       },
       {"GET /v1/players/steam?account_ids=" + me, "GET /v1/players/mmr?account_ids=" + me,
        "GET /v1/players/hero-stats?account_ids=" + me}},
      {5, [&] {
         auto view = run(fetch_api_match_view(*ctx_, stored_id, {}, {}, kMe));
         return ok(view && !view->friendly.empty(), view ? "" : view.error().technical);
       },
       {fmt::format("GET /v1/matches/{}/metadata", stored_id), "GET /v1/players/steam?account_ids="}},
      {6, [&] {
         auto got = run(build_history_rows({stored_id}, kMe, *ctx_, {})).rows;
         return ok(got.contains(stored_id) && got.at(stored_id).friendly.size() == 6);
       },
       {fmt::format("GET /v1/matches/metadata?match_ids={}&include_player_items=true", stored_id),
        "GET /v1/players/steam?account_ids="}},
      {7, [&] {
         const uint32_t veteran = old.players[2].account_id;
         auto got = run(fetch_average_badges(ctx_, {{veteran, std::nullopt}}, nullptr,
                                             [](uint32_t t, uint32_t s) { return RankDisplay{fmt::format("{}.{}", t, s), ""}; }));
         return ok(got.size() == 1 && got.begin()->second.pre_mm_rank.has_value());
       },
       {"GET /v1/players/mmr?account_ids=", "GET /v1/players/hero-stats?account_ids=",
        "GET /v1/players/" /* stored history */, "GET /profiles/",
        fmt::format("GET /v1/matches/metadata?match_ids={}&include_info=true", old.match_id)}},
      {8, [&] {
         auto got = run(fetch_active_match(*ctx_, 1, {}, kMe));
         return ok(got && !got->has_value(), got ? "" : got.error());  // not in the public list
       },
       {"GET /v1/matches/active?account_ids=" + me, "GET /v1/matches/active"}},
      {9, [&] { return ok(run(fetch_match_salts(*ctx_, salted))); },
       {fmt::format("GET /v1/matches/{}/salts", salted), fmt::format("GET /v1/matches/{}/metadata", salted)}},
      {10, [&] {
         auto store = std::make_shared<Guarded<IngestStore>>();
         auto got = run(submit_replay_salts(steam.root(), root_ / "ingested.json", ctx_, store,
                                            std::string(ingesttest::kDomain)));
         return ok(got.accepted, got.failure);
       },
       {"POST /v1/matches/salts"}},
      {11, [&] { return ok(run(fetch_hero_assets(root_ / "heroes.json", *ctx_)).has_value()); }, {"GET /v2/heroes"}},
      {12, [&] { return ok(run(fetch_item_assets(root_ / "items.json", *ctx_)).has_value()); }, {"GET /v2/items"}},
      {13, [&] { return ok(run(fetch_rank_assets(root_ / "ranks.json", *ctx_)).has_value()); }, {"GET /v2/ranks"}},
      // The heroes and items answers of rows 11 and 12 are this run's: only the tags are asked.
      {14, [&] {
         auto got = run(fetch_builds_catalog_assets(*ctx_));
         return ok(got.items && got.heroes && got.build_tags && !got.build_tags->empty());
       },
       {"GET /v2/build-tags"}},
      {15, [&] {
         auto ranks = run(fetch_rank_assets(root_ / "ranks.json", *ctx_));  // from the file now
         if (!ranks) return ok(false, ranks.error().technical);
         auto archon = std::ranges::find(*ranks, 7u, &RankAsset::tier);
         auto url = rank_badge_source(*archon, 3);
         if (!url) return ok(false, "no badge address");
         auto picture = run(fetch_image_cached("rank_7_3", *url, *ctx_));
         return ok(picture.has_value() && picture->width > 0, picture ? "" : picture.error());
       },
       {"GET /assets-api-res/images/ranks/rank7/badge_sm_subrank3.png"}},
      {16, [&] {
         auto heroes = run(fetch_hero_assets(root_ / "heroes.json", *ctx_));
         if (!heroes || heroes->empty() || !heroes->front().images.icon_image_small) return ok(false, "no hero picture");
         auto picture = run(fetch_image_cached("hero_1", *heroes->front().images.icon_image_small, *ctx_));
         return ok(picture.has_value(), picture ? "" : picture.error());
       },
       {"GET /assets-api-res/images/heroes/infernus_icon_image_small.png"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(fmt::format("row {}", row.number));
    fake_->clear_log();
    EXPECT_TRUE(row.call());
    const auto seen = log();
    ASSERT_EQ(seen.size(), row.requests.size()) << ::testing::PrintToString(seen);
    for (size_t i = 0; i < seen.size(); ++i) {
      // The Steam profile page and the roster's requests run side by side: compare as a set of
      // prefixes.
      const bool found = std::ranges::any_of(row.requests, [&](const std::string& want) {
        return want.contains('?') && !want.ends_with('=') ? seen[i] == want : seen[i].starts_with(want);
      });
      EXPECT_TRUE(found) << seen[i];
    }
    EXPECT_EQ(fake_->answered(429), 0u);
  }
}

// The answers made from protobuf messages send every unset field as null; one such field
// loses neither the match nor the live list.
TEST_F(RealServices, NullsInProtobufAnswersAreRead) {
  FakeWorld world = testkit::demo_world(kMe, 4);
  const uint64_t watched = *world.active[2].match_id;  // a null team net worth and an all-null player
  const uint64_t stored = world.matches[2].match_id;    // unsold items, unset healing and lane fields
  start(std::move(world));
  auto live = run(fetch_active_match(*ctx_, watched, {}, kMe));
  ASSERT_TRUE(live) << live.error();
  ASSERT_TRUE(live->has_value());
  EXPECT_EQ((*live)->state.friendly.size() + (*live)->state.enemy.size(), 12u);
  auto detail = run(fetch_api_match_view(*ctx_, stored, {}, {}, kMe));
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->friendly.size() + detail->enemy.size(), 12u);
}

// A roster of twelve and the player's own profile: one plain history request at most (the
// address may make three an hour), the others from the stored form.
TEST_F(RealServices, RosterOfTwelveSendsAtMostOnePlainHistoryRequest) {
  FakeWorld world = testkit::demo_world(kMe, 8);
  std::vector<RosterProfileKey> roster;
  for (const auto& p : world.matches[0].players) roster.push_back({p.account_id, p.hero_id});
  start(std::move(world));
  for (int round = 0; round < 3; ++round) {  // the player opens the profile and two lobbies
    (void)run(fetch_player_profiles(*ctx_, nullptr, nullptr, kMe, "", round > 0));
    auto got = run(fetch_average_badges(ctx_, roster, nullptr, [](uint32_t, uint32_t) { return RankDisplay{}; }));
    EXPECT_EQ(got.size(), 12u);
    for (const auto& [key, profile] : got) EXPECT_FALSE(profile.history_error) << key.account_id;
  }
  size_t plain = 0, stored = 0;
  for (const auto& r : log()) {
    if (!r.starts_with("GET /v1/players/") || !r.contains("/match-history")) continue;
    if (r.ends_with("/match-history") || r.contains("force_refetch")) ++plain;
    else if (r.ends_with("?only_stored_history=true")) ++stored;
  }
  EXPECT_EQ(plain, 1u);
  EXPECT_GE(stored, 12u);
  EXPECT_EQ(fake_->answered(429), 0u);
}

// The profile routes answer 200 [] for a match's twelve players (a store being rebuilt): their
// names, ranks and hero statistics are not known (never "Unranked" or no games), each part is
// a failure of kind Empty to be asked again, and the answers after the service mends fill them.
TEST_F(RealServices, EmptyAnswersForAMatchsPlayersAreNotKnown) {
  FakeWorld world = testkit::demo_world(kMe, 4);
  std::vector<RosterProfileKey> roster;
  std::vector<uint32_t> accounts;
  for (const auto& p : world.matches[2].players) {
    roster.push_back({p.account_id, p.hero_id});
    accounts.push_back(p.account_id);
  }
  world.empty_routes = {"/v1/players/steam", "/v1/players/mmr", "/v1/players/hero-stats"};
  start(std::move(world));
  const auto rank = [](uint32_t tier, uint32_t) { return RankDisplay{tier == 0 ? "Unranked" : "Ranked", "#fff"}; };

  const RosterProfileMap got = run(fetch_average_badges(ctx_, roster, nullptr, rank));
  ASSERT_EQ(got.size(), 12u);
  for (const auto& [key, p] : got) {
    EXPECT_TRUE(p.rank_failed && p.hero_stats_failed) << key.account_id;
    EXPECT_NE(p.rank_name, "Unranked") << key.account_id;
    EXPECT_FALSE(roster_profile_complete(p));
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(p.failure->kind, FailureKind::Empty);
  }
  const ServiceResult<SteamNameTable> names = run(fetch_steam_names(*ctx_, accounts));
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().kind, FailureKind::Empty);

  fake_->change([](FakeWorld& w) { w.empty_routes.clear(); });
  for (const auto& [key, p] : run(fetch_average_badges(ctx_, roster, nullptr, rank)))
    EXPECT_FALSE(p.rank_failed || p.hero_stats_failed) << key.account_id;
  const ServiceResult<SteamNameTable> named = run(fetch_steam_names(*ctx_, accounts));
  ASSERT_TRUE(named) << named.error().technical;
  EXPECT_GE(named->size(), 11u);
}

// The service answers 200 [] for an account with stored matches: the rows stay on screen and on
// disk, whichever history route answered so, and the profile says the service sent none.
TEST_F(RealServices, AnEmptyHistoryAnswerKeepsTheSavedRows) {
  start(testkit::demo_world(kMe, 22));
  const LocalProfileSummary first = run(fetch_player_profiles(*ctx_, nullptr, nullptr, kMe, "", false));
  const size_t rows = first.all_matches.size();
  ASSERT_GT(rows, 20u);
  const auto file = ctx_->cache_dir / "players" / history_cache_file_name(kMe);
  struct Case {
    const char* name;
    bool new_hour;      // the plain form may go
    bool stored_empty;  // the stored form answers [] as well
  };
  for (const Case& c : {Case{"plain form empty", true, false}, Case{"both forms empty", true, true},
                        Case{"stored form empty", false, true}}) {
    fake_->change([&](FakeWorld& w) {
      w.empty_histories.insert(kMe);
      w.empty_stored_histories = c.stored_empty;
    });
    if (c.new_hour) {
      std::filesystem::remove(history_steam_ask_path(ctx_->cache_dir, kMe));
      ctx_->own_history_asked.clear();
    }
    fake_->clear_log();
    const LocalProfileSummary s = run(fetch_player_profiles(*ctx_, nullptr, nullptr, kMe, "", true));
    EXPECT_EQ(s.all_matches.size(), rows) << c.name;
    ASSERT_TRUE(s.history_failure) << c.name;
    EXPECT_EQ(s.history_failure->kind, FailureKind::Empty) << c.name;
    ASSERT_TRUE(s.error) << c.name;
    EXPECT_EQ(split_player_message(*s.error).sentence,
              "Your match history was not updated: the community API sent an empty list. Showing the matches saved "
              "before.")
        << c.name;
    EXPECT_EQ(read_match_history(testkit::read_file(file)).value_or(std::vector<MatchHistoryEntry>{}).size(), rows)
        << c.name;
    const bool plain_asked = std::ranges::any_of(log(), [](const std::string& r) { return r.ends_with("/match-history"); });
    EXPECT_EQ(plain_asked, c.new_hour) << c.name;
  }
}

// A 429 waits what Retry-After says: the limit is held (nothing sent into it), the player reads
// the wait, and the stored form stands in.
TEST_F(RealServices, RetryAfterHoldsTheLimitAndNamesTheWait) {
  start(testkit::demo_world(kMe, 6));
  fake_->spend(FakeCommunityApi::kMatchHistory.key, 3);
  fake_->advance(std::chrono::minutes(19));  // the oldest of the three leaves the hour in 41 min

  HistoryFetch got = run(fetch_match_history(*ctx_, kMe, false));
  ASSERT_TRUE(got.rows);
  EXPECT_FALSE(got.rows->empty());
  ASSERT_TRUE(got.refresh_error);
  EXPECT_TRUE(got.refresh_error->technical.starts_with("HTTP 429 Too Many Requests from ")) << *got.refresh_error;
  const auto wait = got.refresh_error->wait;  // whole seconds, rounded down
  ASSERT_TRUE(wait);
  EXPECT_GE(wait->count(), 2450);
  EXPECT_LE(wait->count(), 2460);
  const std::string shown = kept_history_text(*got.refresh_error);
  EXPECT_EQ(split_player_message(shown).sentence,
            "Your match history can't be loaded now: the community API limits how often we may ask. Try again in "
            "41 min. Showing the matches saved before.");
  EXPECT_EQ(split_player_message(shown).detail, got.refresh_error->technical);
  EXPECT_EQ(log(), (std::vector<std::string>{"GET /v1/players/" + std::to_string(kMe) + "/match-history",
                                             "GET /v1/players/" + std::to_string(kMe) +
                                                 "/match-history?only_stored_history=true"}));

  // The limit stays held: a forced refresh an hour later on the program's clock would ask
  // Steam again, but the API's wait still runs, so nothing is sent into it.
  std::filesystem::remove(history_steam_ask_path(ctx_->cache_dir, kMe));
  fake_->clear_log();
  got = run(fetch_match_history(*ctx_, kMe, true));
  ASSERT_TRUE(got.rows);
  for (const auto& r : log()) EXPECT_FALSE(r.ends_with("/match-history")) << r;
}

// Forty history rows: their rosters and items in batches of ten per game mode, inside the bulk
// route's five a second.
TEST_F(RealServices, FortyHistoryRowsGetTheirRostersWithinTheLimit) {
  start(testkit::demo_world(kMe, 45));
  auto history = run(fetch_match_history(*ctx_, kMe, false)).rows;  // the modes come from it
  ASSERT_TRUE(history);
  ASSERT_GE(history->size(), 40u);
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < 40; ++i) ids.push_back((*history)[i].match_id);
  fake_->clear_log();
  const HistoryRowMap rows = run(build_history_rows(ids, kMe, *ctx_, {})).rows;

  size_t bulk = 0, brawl = 0;
  for (const auto& r : log()) {
    if (!r.starts_with("GET /v1/matches/metadata?")) continue;
    ++bulk;
    brawl += r.contains("&game_mode=street_brawl");
  }
  EXPECT_EQ(bulk, 5u);  // 35 normal games in four batches, 5 street brawls in one
  EXPECT_EQ(brawl, 1u);
  EXPECT_EQ(fake_->answered(429), 0u);
  // The two newest are not stored by the API yet; every other row has both teams.
  EXPECT_EQ(rows.size(), 38u);
  for (const auto& [id, row] : rows) {
    EXPECT_EQ(row.friendly.size(), 6u) << id;
    EXPECT_EQ(row.enemy.size(), 6u) << id;
  }
}

}  // namespace
}  // namespace vv::apitest
