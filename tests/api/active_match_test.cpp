/*
 * Checks how a match in progress becomes the view shown for it: sides as the viewer sees them,
 * estimated souls, labels and clock. The first two tests call the view functions directly with a
 * fixed time. The last one runs the fetch against a scripted server, with a fake clock set to the
 * same moment, so elapsed times are exact.
 */
#include <gtest/gtest.h>

#include "src/api/active_match.h"
#include "src/api/roster_profiles.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

constexpr uint64_t kNow = 1'800'000'000;

// Even account ids from 100 to 110 are on team 0 and odd ones from 101 to 111 on team 1; the hero
// id is the account id less 100.
RawActiveMatch six_a_side(uint32_t worth0, uint32_t worth1) {
  RawActiveMatch m;
  m.match_id = 42;
  m.net_worth_team_0 = worth0;
  m.net_worth_team_1 = worth1;
  m.start_time = kNow - 65;
  m.match_mode_parsed = "Ranked";
  m.match_score = 3;
  for (uint32_t i = 0; i < 12; ++i) m.players.push_back(RawActivePlayer{100 + i, static_cast<uint8_t>(i % 2), i});
  return m;
}

class ActiveMatch : public ApiFixture {};

TEST_F(ActiveMatch, SoulsSidesAndRows) {
  const HeroNameMap heroes = {{0, "Zero"}};
  const SteamNameTable names = {{100, "Ann"}};
  ActiveMatchView v = active_match_view(six_a_side(30000, 25000), names, heroes, 0, kNow);
  ASSERT_EQ(v.state.friendly.size(), 6u);
  // Only the team's total is known, so each player gets an equal share: 30000 / 6 = 5000. The
  // other side's 25000 / 6 is cut to 4166.
  EXPECT_EQ(v.state.friendly[0].souls_value, 5000u);
  EXPECT_EQ(v.state.friendly[0].souls_text, "~5k");
  EXPECT_EQ(v.state.enemy[0].souls_value, 4166u);
  EXPECT_EQ(v.state.enemy[0].souls_text, "~4k");
  EXPECT_EQ(v.state.friendly[0].name, "Ann");
  EXPECT_EQ(v.state.friendly[0].hero_name, "Zero");
  EXPECT_EQ(v.state.enemy[0].name, "") << "not known: shown as a dash";
  EXPECT_EQ(v.state.enemy[0].hero_name, "Hero 1");
  EXPECT_EQ(v.state.friendly[1].account_id, 102u);  // answer order
  EXPECT_EQ(roster_profile_key(v.state.friendly[1]), (RosterProfileKey{102, 2}));
  EXPECT_EQ(v.state.clock, "1:05");
  EXPECT_EQ(v.state.bridge_source, "LIVE API");
  EXPECT_TRUE(v.state.opened_match_flag);
  EXPECT_FALSE(v.state.preview);
  EXPECT_FALSE(v.state.won.has_value());
  EXPECT_EQ(v.state.phase, LivePhase::InMatch);
  EXPECT_EQ(v.state.current_match_id, 42u);
  EXPECT_EQ(v.match_mode_parsed, "Ranked");
  EXPECT_EQ(v.match_score, 3u);
  EXPECT_EQ(v.elapsed_s, 65u);

  // A viewer on team 1 gets team 1's worth and rows.
  v = active_match_view(six_a_side(30000, 25000), names, heroes, 103, kNow);
  // Account 103 is the second player of team 1, after 101, which makes it row 1 below.
  EXPECT_EQ(v.state.friendly[0].account_id, 101u);
  EXPECT_EQ(v.state.friendly[0].souls_value, 4166u);
  EXPECT_TRUE(v.state.friendly[1].is_me);

  // Account 0: no Steam id, no key, never the viewer's row; an empty side counts as one.
  RawActiveMatch lone;
  lone.net_worth_team_0 = 999;
  lone.net_worth_team_1 = 7;
  lone.players = {RawActivePlayer{0, 0, 5}};
  v = active_match_view(lone, {}, {}, 0, kNow);
  const RosterEntry& r = v.state.friendly[0];
  EXPECT_FALSE(r.steam_id_64 || r.account_id || roster_profile_key(r));
  EXPECT_EQ(r.name, "");
  EXPECT_FALSE(r.is_me);
  // One player holds the whole 999, which is under 1000 and so shown as a dash.
  EXPECT_EQ(r.souls_text, "\u2014");
  EXPECT_TRUE(v.state.enemy.empty());
  EXPECT_EQ(fallback_player_label({}, {}, 9, RawActivePlayer{9, 0, 1}, 0).second, true);
}

TEST_F(ActiveMatch, LabelsAndClock) {
  // Thousands are cut, not rounded.
  for (auto [souls, label] : {std::pair<uint32_t, const char*>{999, "\u2014"}, {1000, "~1k"}, {12345, "~12k"}})
    EXPECT_EQ(souls_estimate_label(souls), label) << souls;
  // A start of 0 or one in the future counts as no time elapsed, and three hours are capped at
  // 7200 seconds.
  const std::pair<uint64_t, uint32_t> elapsed[] = {{0, 0}, {kNow + 5, 0}, {kNow - 3 * 3600, 7200}, {kNow - 65, 65}, {kNow, 0}};
  for (auto [start, secs] : elapsed) EXPECT_EQ(active_elapsed_seconds(start, kNow), secs) << start;
  RawActiveMatch m = six_a_side(0, 0);
  m.start_time = kNow - 3 * 3600;
  EXPECT_EQ(active_match_view(m, {}, {}, 0, kNow).state.clock, "120:00");
}

TEST_F(ActiveMatch, FirstEntryNotFoundAndErrors) {
  platform::FakeClock clock;
  clock.set_unix_seconds(kNow);
  server_.script("/v1/matches/active",
                 {{200, R"([{"match_id":5,"start_time":1799999990,"players":[{"account_id":0,"hero_id":1,"team":0},{"account_id":8,"hero_id":2,"team":1}]},)"
                        R"({"match_id":5,"players":[]},{"match_id":6}])"}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":8,"personaname":"Bo"}])"}});
  // The answer lists match 5 twice and the first entry, the one with players, must be used. It
  // began 10 seconds before kNow.
  auto v = run(fetch_active_match(*ctx_, 5, {}, 0, clock));
  ASSERT_TRUE(v && *v);
  EXPECT_EQ((*v)->state.enemy[0].name, "Bo");
  EXPECT_EQ((*v)->elapsed_s, 10u);
  // Account 0 has no name to look up, so only 8 is asked for.
  EXPECT_EQ(server_.seen()[1].target, "/v1/players/steam?account_ids=8");

  server_.clear_log();
  auto empty = run(fetch_active_match(*ctx_, 6, {}, 0, clock));
  ASSERT_TRUE(empty && *empty);
  EXPECT_TRUE((*empty)->state.friendly.empty());
  EXPECT_EQ(server_.seen().size(), 1u);  // no name request without players

  auto missing = run(fetch_active_match(*ctx_, 7, {}, 0, clock));
  // A match absent from the list is a successful answer without a value, unlike the HTTP failure
  // below, which is an error.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  server_.script("/v1/matches/active", {{500, "down"}});
  auto failed = run(fetch_active_match(*ctx_, 5, {}, 0, clock));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("HTTP 500 Internal Server Error from ")) << failed.error();
}

}  // namespace
}  // namespace vv::apitest
