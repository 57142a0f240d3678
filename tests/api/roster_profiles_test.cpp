/*
 * Checks how roster profiles are built per account and optional hero: which early matches are
 * picked for a badge lookup, how figures are assembled from already collected answers, and how the
 * whole fetch behaves against a scripted server. The first two tests call the pure steps directly
 * with hand-built inputs, while the later ones drive fetch_average_badges through the fixture's
 * server and context. In the fetch, match ids found in the histories feed the later metadata
 * request, whose badges give the pre_mm_rank asserted at the end.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "src/api/api_errors.h"
#include "src/api/roster_profiles.h"
#include "tests/support/api_test_support.h"
#include "tests/support/service_failures.h"

namespace vv::apitest {
namespace {

// Sets match_result to the player's own team, so every game built here is a win; the won check on
// the first recent match relies on that. Callers that name only an id and a start time get mode 1,
// team 0 and no badge.
MatchHistoryEntry game(uint64_t match, uint64_t start, int32_t mode = 1, uint8_t team = 0,
                       std::optional<uint32_t> badge = std::nullopt) {
  MatchHistoryEntry e;
  e.match_id = match;
  e.start_time = start;
  e.game_mode = mode;
  e.player_team = team;
  e.match_result = team;
  e.hero_id = 1;
  e.ranked_display_badge = badge;
  return e;
}

PlayerHeroStat hero_stat(uint32_t account, uint32_t hero, uint32_t games, uint32_t wins, uint32_t k = 0,
                         uint32_t d = 0, uint32_t a = 0) {
  return PlayerHeroStat{account, hero, games, wins, k, d, a};
}

// Spells tier and subrank out in the text, so an assertion shows which numbers arrived: tier 5,
// subrank 7 becomes "T5.7" with colour "#000005".
const RankDisplayFn kRanks = [](uint32_t tier, uint32_t sub) {
  return RankDisplay{fmt::format("T{}.{}", tier, sub), fmt::format("#0000{:02}", tier)};
};

class RosterProfiles : public ApiFixture {};

// At most three matches are picked. Mode 1 entries go first in listed order, and other modes only
// fill the places left: with modes 2, 1, 3, 1, 4, 2 for ids 1 to 6, ids 2 and 4 are taken first,
// then id 1.
TEST_F(RosterProfiles, PreMmPicks) {
  constexpr uint64_t before = kPreMmCutoff - 100;
  struct Case {
    const char* what;
    std::vector<MatchHistoryEntry> history;
    std::vector<uint64_t> picked;
  };
  const Case cases[] = {
      {"mode 1 first, then the earliest listed other",
       {game(1, before, 2), game(2, before, 1), game(3, before, 3), game(4, before, 1), game(5, before, 4),
        game(6, before, 2)},
       {2, 4, 1}},
      {"three of mode 1", {game(1, before), game(2, before), game(3, before), game(4, before)}, {1, 2, 3}},
      {"at and after the cut-off", {game(1, kPreMmCutoff), game(2, kPreMmCutoff + 5)}, {}},
      {"a repeated match id once", {game(1, before, 1), game(1, before, 2), game(2, before, 2)}, {1, 2}},
  };
  // Comparing whole vectors checks the order of the picks as well as their membership.
  for (const Case& c : cases) {
    std::vector<uint64_t> ids;
    for (const PreMmPick& p : pick_pre_mm_matches(c.history)) ids.push_back(p.match_id);
    EXPECT_EQ(ids, c.picked) << c.what;
  }
  // Shared matches are requested once, in first-seen order.
  std::unordered_map<uint32_t, HistoryResult> histories;
  histories[1] = std::vector{game(10, before), game(11, before)};
  histories[2] = std::vector{game(11, before), game(12, before)};
  // A failed history adds no ids and must not stop those of accounts 1 and 2 from being collected.
  histories[3] = fail(testkit::status_failure(500));
  const uint32_t accounts[] = {1, 2, 3};
  EXPECT_EQ(pre_mm_request_ids(accounts, histories), (std::vector<uint64_t>{10, 11, 12}));
}

// Feeds the assembly step without a server. Account 7 has full data, 8 has only an empty hero stat
// and a history, 9 has a failed history, and 10 has no answer of its own.
TEST_F(RosterProfiles, AssembledFigures) {
  constexpr uint64_t before = kPreMmCutoff - 100;
  RosterProfileInputs in;
  const PlayerRankInfo rank{7, 0, 6, 3};
  add_rank_answers(in, std::span(&rank, 1));
  // Rows are out of rank order on purpose. Heroes 20, 21 and 22 tie on 30 games, so wins must
  // decide between 20 and the other two; hero 23 has no games, and hero 24 with one game is the
  // sixth candidate for five places.
  const std::vector<PlayerHeroStat> stats = {hero_stat(7, 12, 4, 2, 5, 0, 7), hero_stat(7, 20, 30, 10),
                                             hero_stat(7, 21, 30, 12),        hero_stat(7, 22, 30, 12),
                                             hero_stat(7, 23, 0, 0),          hero_stat(7, 24, 1, 1),
                                             hero_stat(7, 25, 2, 1),          hero_stat(8, 30, 0, 0)};
  add_hero_stat_answers(in, stats);
  std::vector<MatchHistoryEntry> seven;
  seven.push_back(game(100, kSeason1End));                       // neither period
  seven.push_back(game(101, kPreMmCutoff, 2, 0, 57));            // season 1, not pre-MM
  seven.push_back(game(102, before, 1, 1));                      // pick: team badge 9
  seven.push_back(game(103, before, 1, 1));                      // pick: team 1 null, match 57
  // Lifts the history to 44 entries, past both the 10-match and the 30-id limits. Match 200 also
  // becomes the third pick, after 102 and 103, and has no metadata entry, so a pick without an
  // answer must not spoil the rank.
  for (uint64_t i = 0; i < 40; ++i) seven.push_back(game(200 + i, before - 1000 - i, 2));
  in.histories[7] = seven;
  // All 42 entries share one match id, yet the expected total is 42: the fallback counts history
  // entries, not distinct matches.
  std::vector<MatchHistoryEntry> eight(42, game(300, kPreMmCutoff + 1));
  in.histories[8] = eight;
  in.histories[9] = fail(testkit::status_failure(404, "/v1/players/9/match-history", "HTTP 404 Not Found"));
  in.visibility[7] = SteamVisibility::Private;
  // Both picks were played on team 1. For 102 that team's badge 9 applies, not the match-wide 80;
  // for 103 the team's badge is null, so the match-wide 57 stands in, not team 0's 40. The
  // expected result is 57, tier 5 subrank 7, so the two badges are not simply averaged.
  const PreMmMatchMeta metas[] = {{102, std::nullopt, 9, 80}, {103, 40, std::nullopt, 57}};
  add_metadata_answers(in, metas);

  // The key {7, 12} is listed twice and must give one entry, hence five profiles from six keys.
  const std::vector<RosterProfileKey> keys = {{7, 12}, {7, std::nullopt}, {8, 30}, {9, std::nullopt}, {10, std::nullopt},
                                              {7, 12}};
  // Only hero 20 is given a name, so the others must fall back to "Hero" and their id.
  const RosterProfileMap got = assemble_roster_profiles(keys, in, {{20, "Twenty"}}, kRanks);
  ASSERT_EQ(got.size(), 5u);

  const RosterPlayerProfile& a = got.at({7, 12});
  EXPECT_EQ(a.rank_name, "T6.3");
  EXPECT_EQ(a.rank_tier, 6u);
  EXPECT_EQ(a.rank_subrank, 3u);
  EXPECT_EQ(a.hero_games, 4u);
  EXPECT_EQ(a.hero_win_rate, 50.0f);
  // With 5 kills, 0 deaths and 7 assists the figure is 12: zero deaths must count as one rather
  // than divide by zero.
  EXPECT_EQ(a.hero_kda, 12.0f);
  // Sums the games of all of account 7's hero rows, 4 + 30 + 30 + 30 + 0 + 1 + 2, and not the 44
  // history entries.
  EXPECT_EQ(a.total_games, 97u);
  ASSERT_EQ(a.top_heroes.size(), 5u);
  std::vector<uint32_t> top;
  for (const auto& t : a.top_heroes) top.push_back(t.hero_id);
  EXPECT_EQ(top, (std::vector<uint32_t>{21, 22, 20, 12, 25}));
  EXPECT_EQ(a.top_heroes[2].hero_name, "Twenty");
  EXPECT_EQ(a.top_heroes[0].hero_name, "Hero 21");
  EXPECT_EQ(a.recent_matches.size(), 10u);
  EXPECT_EQ(a.recent_match_ids.size(), 30u);
  EXPECT_EQ(a.recent_match_ids[0], 100u);
  EXPECT_TRUE(a.recent_matches[0].won);
  ASSERT_TRUE(a.season1_rank);
  EXPECT_EQ(*a.season1_rank, (RankBadge{"T5.7", "#000005", 5, 7}));
  ASSERT_TRUE(a.pre_mm_rank);
  EXPECT_EQ(a.pre_mm_rank->tier, 5u);
  EXPECT_EQ(a.pre_mm_rank->subrank, 7u);
  EXPECT_EQ(a.steam_visibility, SteamVisibility::Private);

  // Without a hero in the key the hero figures stay empty, while the account-wide ones match those
  // of the {7, 12} profile.
  const RosterPlayerProfile& b = got.at({7, std::nullopt});
  EXPECT_EQ(b.hero_games, 0u);
  EXPECT_FALSE(b.hero_win_rate || b.hero_kda);
  EXPECT_EQ(b.total_games, a.total_games);
  EXPECT_EQ(b.top_heroes, a.top_heroes);

  const RosterPlayerProfile& c = got.at({8, 30});  // only a 0-game stat: totals from the history
  EXPECT_EQ(c.total_games, 42u);
  EXPECT_TRUE(c.top_heroes.empty());
  EXPECT_EQ(c.hero_games, 0u);
  // No games means no rate at all, rather than a rate of 0.
  EXPECT_FALSE(c.hero_win_rate);
  // An account missing from an answered rank request is "Unranked"; a rank request that failed
  // shows a dash instead, as the next test checks.
  EXPECT_EQ(c.rank_name, "Unranked");
  EXPECT_EQ(c.rank_color, "#7B8499");
  EXPECT_FALSE(c.pre_mm_rank);
  EXPECT_EQ(c.steam_visibility, SteamVisibility::Unknown);

  const RosterPlayerProfile& d = got.at({9, std::nullopt});
  // A failed history offers no length to fall back on, so the total stays 0 and the error text
  // explains why: a readable sentence first, the technical message on the second line.
  EXPECT_EQ(d.total_games, 0u);
  EXPECT_EQ(d.history_error,
            "The community API has no record of this player's recent matches. Try again later.\nHTTP 404 Not Found");
  EXPECT_TRUE(d.recent_matches.empty());
  EXPECT_FALSE(d.season1_rank);

  // No history came at all (its task ended without one): not a player without matches.
  const RosterPlayerProfile& e = got.at({10, std::nullopt});
  EXPECT_TRUE(e.history_error);
  EXPECT_FALSE(roster_profile_complete(e));
  // A private Steam profile does not make a profile incomplete.
  EXPECT_TRUE(roster_profile_complete(a));
}

// Each batched request that fails leaves its part unknown for every player, marked so that it is
// asked again, while the parts that answered stand: a 500 on the rank estimates, on the hero
// statistics (the stored history's length is no total then) and on the picked matches' badges.
TEST_F(RosterProfiles, AFailedRequestLeavesItsPartUnknown) {
  constexpr uint64_t before = kPreMmCutoff - 100;
  // Doubled braces are fmt's escape for literal ones; the bodies below are not formatted and so
  // use single braces.
  const std::string history = fmt::format(
      R"([{{"account_id":7,"hero_id":12,"match_id":1000,"start_time":{},"game_mode":1,"player_team":1}}])", before);
  const std::string mmr = R"([{"account_id":7,"match_id":1000,"start_time":1,"player_score":20.5,"rank":42,"division":4,"division_tier":2}])";
  const std::string stats = R"([{"account_id":7,"hero_id":12,"matches_played":3,"wins":3}])";
  const std::string metas = R"([{"match_id":1000,"average_badge_team0":33,"average_badge_team1":57}])";
  struct Case {
    const char* down;
    bool rank_failed, stats_failed, badges_failed;
  } cases[] = {
      {"/v1/players/mmr", true, false, false},
      {"/v1/players/hero-stats", false, true, false},
      {"/v1/matches/metadata", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.down);
    server_.clear_log();
    // Scripts a 500 for the route under test and a 200 with the given body for the others. The
    // string_view makes the comparison go by text; two const char pointers would be compared by
    // address.
    auto answer = [&](const char* route, const std::string& body) {
      server_.script(route, {{std::string_view(route) == c.down ? 500 : 200,
                              std::string_view(route) == c.down ? std::string("{}") : body}});
    };
    answer("/v1/players/mmr", mmr);
    answer("/v1/players/hero-stats", stats);
    answer("/v1/matches/metadata", metas);
    server_.script("/v1/players/7/match-history", {{200, history}});
    const RosterPlayerProfile p = run(fetch_average_badges(ctx_, {{7, 12}}, nullptr, kRanks)).at({7, 12});
    EXPECT_EQ(p.rank_failed, c.rank_failed);
    EXPECT_EQ(p.rank_name, c.rank_failed ? "\u2014" : "T4.2");
    EXPECT_EQ(p.hero_stats_failed, c.stats_failed);
    // The stored history holds one match, so a total of 1 here would mean its length had been used
    // although the statistics failed.
    EXPECT_EQ(p.total_games, c.stats_failed ? 0u : 3u);
    EXPECT_EQ(p.hero_win_rate.has_value(), !c.stats_failed);
    EXPECT_EQ(p.badges_failed, c.badges_failed);
    EXPECT_EQ(p.pre_mm_rank.has_value(), !c.badges_failed);
    EXPECT_EQ(p.recent_matches.size(), 1u);
    EXPECT_FALSE(roster_profile_complete(p));
    ASSERT_TRUE(p.failure);
    EXPECT_EQ(p.failure->status, 500) << p.failure->technical;
  }
}

// Three keys cover two accounts, so per-account requests must go out for 7 and 9 once each, and
// match 1000, shared by both histories, must be asked for once.
TEST_F(RosterProfiles, BatchedRequests) {
  constexpr uint64_t before = kPreMmCutoff - 100;
  server_.script("/v1/players/mmr",
                 {{200, R"([{"account_id":7,"match_id":1000,"start_time":1,"player_score":20.5,"rank":42,"division":4,"division_tier":2}])"}});
  server_.script("/v1/players/hero-stats", {{200, R"([{"account_id":7,"hero_id":12,"matches_played":3,"wins":3}])"}});
  server_.script("/v1/players/7/match-history",
                 {{200, fmt::format(R"([{{"account_id":7,"hero_id":12,"match_id":1000,"start_time":{},"game_mode":1,"player_team":1}}])", before)}});
  server_.script("/v1/players/9/match-history",
                 {{200, fmt::format(R"([{{"account_id":9,"hero_id":1,"match_id":1000,"start_time":{},"game_mode":1,"player_team":1}},)"
                                    R"({{"account_id":9,"hero_id":1,"match_id":1001,"start_time":{},"game_mode":1,"player_team":0}}])",
                                    before, before)}});
  // Match 1001 is requested but not answered, so account 9's rank must come from match 1000 alone,
  // where its null team badge gives way to the match-wide 57.
  server_.script("/v1/matches/metadata",
                 {{200, R"([{"match_id":1000,"average_badge_team0":33,"average_badge_team1":null,"average_badge":57}])"}});
  const std::vector<RosterProfileKey> keys = {{7, 12}, {7, std::nullopt}, {9, std::nullopt}};
  auto got = run(fetch_average_badges(ctx_, keys, nullptr, kRanks));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got.at({7, 12}).hero_games, 3u);
  EXPECT_EQ(got.at({7, 12}).rank_name, "T4.2");
  ASSERT_TRUE(got.at({9, std::nullopt}).pre_mm_rank);
  EXPECT_EQ(got.at({9, std::nullopt}).pre_mm_rank->tier, 5u);
  EXPECT_EQ(got.at({9, std::nullopt}).pre_mm_rank->subrank, 7u);

  std::vector<std::string> targets;
  for (const auto& r : server_.seen()) targets.push_back(r.target);
  auto count = [&](std::string_view prefix) {
    return std::count_if(targets.begin(), targets.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  };
  EXPECT_EQ(count("/v1/players/mmr?account_ids=7,9"), 1);
  EXPECT_EQ(count("/v1/players/hero-stats?account_ids=7,9"), 1);
  EXPECT_EQ(count("/v1/players/7/match-history?only_stored_history=true"), 1);
  EXPECT_EQ(count("/v1/players/9/match-history?only_stored_history=true"), 1);
  // Counting without the query string shows that no further history request was sent in another
  // form.
  EXPECT_EQ(count("/v1/players/7/match-history") + count("/v1/players/9/match-history"), 2);
  EXPECT_EQ(count("/profiles/"), 2);
  EXPECT_EQ(count("/v1/matches/metadata?match_ids=1000,1001&include_info=true"), 1);
  EXPECT_EQ(count("/v1/matches/"), 1);
  // The metadata request has to come last, since its ids are known only once the histories have
  // arrived.
  EXPECT_EQ(targets.back(), "/v1/matches/metadata?match_ids=1000,1001&include_info=true");

  // An empty key list gives an empty map and sends no request at all; the log is cleared first so
  // that only this call is seen.
  server_.clear_log();
  EXPECT_TRUE(run(fetch_average_badges(ctx_, {}, nullptr, kRanks)).empty());
  EXPECT_TRUE(server_.seen().empty());
}

}  // namespace
}  // namespace vv::apitest
