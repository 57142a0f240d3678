#include <fmt/format.h>
#include <gtest/gtest.h>


#include "src/api/player_fetch.h"
#include "src/core/player_message.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedAnswer;
using History = std::vector<MatchHistoryEntry>;

void write_aged(const std::filesystem::path& p, std::string_view text, std::chrono::seconds age_or_future) {
  testkit::write_file(p, text);
  std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - age_or_future);
}

MatchHistoryEntry entry(uint32_t hero, uint64_t start, bool won = false, uint32_t k = 0, uint32_t d = 0, uint32_t a = 0) {
  MatchHistoryEntry e;
  e.hero_id = hero;
  e.start_time = start;
  e.match_id = start;
  e.player_team = 1;
  e.match_result = won ? 1 : 0;
  e.player_kills = k;
  e.player_deaths = d;
  e.player_assists = a;
  return e;
}

PlayerHeroStat stat(uint32_t hero, uint32_t games, uint32_t wins, uint32_t k = 0, uint32_t d = 0, uint32_t a = 0) {
  PlayerHeroStat s;
  s.hero_id = hero;
  s.matches_played = games;
  s.wins = wins;
  s.kills = k;
  s.deaths = d;
  s.assists = a;
  return s;
}

const HeroNameMap kHeroes = {{1, "Alpha"}, {3, "Gamma"}};

class PlayerProfiles : public ApiFixture {};

RankAssetMap ritualist() {
  RankAsset r;
  r.tier = 7;
  r.name = "Ritualist";
  r.color = "#AA00CC";
  return {{7, r}};
}

LocalProfileSummary summary_of(std::optional<std::vector<PlayerRankInfo>> ranks, const RankAssetMap& map) {
  return build_profile_summary(5, std::nullopt, ranks, std::nullopt, History{}, kHeroes, map, "");
}

TEST_F(PlayerProfiles, RankNames) {
  struct Case {
    uint32_t tier, sub;
    bool with_map;
    const char* name;
    const char* color;
  };
  const Case cases[] = {{7, 3, true, "Ritualist III", "#AA00CC"}, {7, 0, true, "Ritualist", "#AA00CC"},
                        {7, 9, true, "Ritualist ", "#AA00CC"},     {7, 3, false, "Unranked III", "#7B8499"},
                        {0, 2, true, "Unranked", "#7B8499"}};
  for (const auto& c : cases) {
    PlayerRankInfo r;
    r.rank = c.tier;
    r.subrank = c.sub;
    const auto s = summary_of(std::vector{r}, c.with_map ? ritualist() : RankAssetMap{});
    EXPECT_EQ(s.rank_name, c.name);
    EXPECT_EQ(s.rank_color, c.color);
  }
  // No rank answer: the map is not consulted; two records: the second counts.
  auto none = summary_of(std::nullopt, ritualist());
  EXPECT_EQ(none.rank_name, "Unranked");
  EXPECT_EQ(none.rank_color, "#7B8499");
  PlayerRankInfo a, b;
  a.rank = 3;
  b.rank = 7;
  b.subrank = 1;
  EXPECT_EQ(summary_of(std::vector{a, b}, ritualist()).rank_name, "Ritualist I");
}

TEST_F(PlayerProfiles, SteamNameAndAvatar) {
  PlayerSteamInfo empty_name;
  empty_name.avatar = "a.png";
  auto s = build_profile_summary(5, std::vector{empty_name}, std::nullopt, std::nullopt, History{}, kHeroes, {}, "Fallback");
  EXPECT_EQ(s.persona_name, "Fallback");
  EXPECT_EQ(s.avatar_url, "a.png");
  s = build_profile_summary(5, std::nullopt, std::nullopt, std::nullopt, History{}, kHeroes, {}, "Fallback");
  EXPECT_EQ(s.persona_name, "Fallback");
  EXPECT_FALSE(s.avatar_url);
  PlayerSteamInfo full;
  full.personaname = "Tester";
  full.avatar = "a.png";
  full.avatarmedium = "m.png";
  s = build_profile_summary(5, std::vector{full}, std::nullopt, std::nullopt, History{}, kHeroes, {}, "Fallback");
  EXPECT_EQ(s.persona_name, "Tester");
  EXPECT_EQ(s.avatar_url, "m.png");
}

TEST_F(PlayerProfiles, HeroStatisticsAndFavourite) {
  // API statistics only.
  auto s = build_profile_summary(5, std::nullopt, std::nullopt, std::vector{stat(1, 10, 6, 4, 0, 2), stat(2, 0, 0)},
                                 History{}, kHeroes, {}, "");
  ASSERT_EQ(s.hero_stats_by_id.size(), 1u);
  EXPECT_FLOAT_EQ(s.hero_stats_by_id.at(1).winrate, 60.0f);
  EXPECT_FLOAT_EQ(s.hero_stats_by_id.at(1).kda, 6.0f);  // deaths 0 count as 1
  EXPECT_EQ(s.total_games, 10u);
  EXPECT_EQ(s.favorite_hero_id, 1u);
  EXPECT_EQ(s.favorite_hero_name, "Alpha");
  EXPECT_EQ(s.top_3_hero_ids, (std::vector<uint32_t>{1}));

  // A zero-game API record does not hide the history's hero.
  s = build_profile_summary(5, std::nullopt, std::nullopt, std::vector{stat(5, 0, 0)}, History{entry(5, 1, true)},
                            kHeroes, {}, "");
  ASSERT_TRUE(s.hero_stats_by_id.contains(5));
  EXPECT_EQ(s.hero_stats_by_id.at(5).games, 1u);
  EXPECT_EQ(s.favorite_hero_name, "Hero 5");

  // 35 entries: the five oldest are hero 9, outside the recent 30.
  History h;
  for (int i = 0; i < 30; ++i) h.push_back(entry(i < 4 ? 3 : 4 + i % 2 * 10, 100 - i, i < 3));
  for (int i = 0; i < 5; ++i) h.push_back(entry(9, 10 - i));
  s = build_profile_summary(5, std::nullopt, std::nullopt, std::nullopt, h, kHeroes, {}, "");
  EXPECT_TRUE(s.hero_stats_by_id.contains(9));
  EXPECT_NE(s.favorite_hero_id, 9u);

  // Equal recent games: more wins wins.
  s = build_profile_summary(5, std::nullopt, std::nullopt, std::nullopt,
                            History{entry(3, 8, true), entry(4, 7, true), entry(3, 6, true), entry(4, 5, true),
                                    entry(3, 4, true), entry(4, 3, false), entry(3, 2, false), entry(4, 1, false)},
                            kHeroes, {}, "");
  EXPECT_EQ(s.favorite_hero_id, 3u);
  EXPECT_EQ(s.favorite_hero_games, 4u);

  // Favourite first, then by API games.
  s = build_profile_summary(5, std::nullopt, std::nullopt,
                            std::vector{stat(1, 50, 1), stat(2, 40, 1), stat(3, 40, 1), stat(4, 60, 1)},
                            History{entry(3, 1)}, kHeroes, {}, "");
  EXPECT_EQ(s.top_3_hero_ids, (std::vector<uint32_t>{3, 4, 1}));
}

TEST_F(PlayerProfiles, FailedHistoryAndLongHistory) {
  auto s = build_profile_summary(5, std::nullopt, std::nullopt, std::nullopt, fail(ServiceFailure{.kind = FailureKind::Status, .status = 500, .technical = "HTTP 500 Internal Server Error from u: x"}),
                                 kHeroes, {}, "");
  EXPECT_EQ(s.favorite_hero_name, "No Recent Hero");
  EXPECT_FALSE(s.favorite_hero_id);
  EXPECT_TRUE(s.top_3_hero_ids.empty());
  EXPECT_EQ(s.error,
            "Your match history can't be loaded: the community API is having trouble. Try again in a few minutes.\n"
            "HTTP 500 Internal Server Error from u: x");

  History h;
  for (int i = 0; i < 100; ++i) h.push_back(entry(1, 1000 - i));
  s = build_profile_summary(5, std::nullopt, std::nullopt, std::nullopt, h, kHeroes, {}, "");
  EXPECT_EQ(s.recent_matches.size(), 40u);
  EXPECT_EQ(s.all_matches.size(), 100u);
}

TEST_F(PlayerProfiles, WritesCacheUnlessHistoryFailedWithoutGames) {
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester"}])"}});
  server_.script("/v1/players/mmr", {{200, "[]"}});
  server_.script("/v1/players/hero-stats", {{200, "[]"}});
  server_.script("/v1/players/5/match-history", {{500, "down"}});  // plain and stored form
  auto heroes = std::make_shared<const HeroNameMap>(kHeroes);
  auto ranks = std::make_shared<const RankAssetMap>();
  auto s = run(fetch_player_profiles(*ctx_, heroes, ranks, 5, "", false));
  EXPECT_EQ(s.persona_name, "Tester");
  ASSERT_TRUE(s.error);
  EXPECT_TRUE(s.error->starts_with(
      "Your match history can't be loaded: the community API is having trouble. Try again in a few minutes.\nHTTP 500 "))
      << *s.error;
  EXPECT_FALSE(std::filesystem::exists(players() / "profile_v1_5.json"));

  server_.script("/v1/players/5/match-history", {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":1}])"}});
  s = run(fetch_player_profiles(*ctx_, heroes, ranks, 5, "", false));
  EXPECT_FALSE(s.error);
  const std::string text = testkit::read_file(players() / "profile_v1_5.json");
  EXPECT_NE(text.find(R"("persona_name":"Tester")"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

// A history that answers at once while two other parts of the profile do not: its rows are told
// at once (the other parts still coming), and the whole profile follows when they come.
TEST_F(PlayerProfiles, AQuickHistoryIsToldWhileOtherPartsAreSlow) {
  http::ClientOptions options;
  options.head_timeout = std::chrono::seconds(5);  // without the early word the test ends here
  use_client(options);
  testkit::ScriptedAnswer held{200, R"([{"account_id":5,"personaname":"Tester"}])"};
  held.held = true;
  server_.script("/v1/players/steam", {held});
  testkit::ScriptedAnswer held_rank{200, R"([{"account_id":5,"rank":74,"division":7,"division_tier":4}])"};
  held_rank.held = true;
  server_.script("/v1/players/mmr", {held_rank});
  server_.script("/v1/players/hero-stats", {{200, "[]"}});
  server_.script("/v1/players/5/match-history", {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":1}])"}});
  std::vector<LocalProfileSummary> early;
  std::mutex m;
  const LocalProfileSummary whole = run(fetch_player_profiles(*ctx_, nullptr, nullptr, 5, "Player 5", false,
                                                              [&](LocalProfileSummary p) {
                                                                {
                                                                  std::lock_guard lock(m);
                                                                  early.push_back(std::move(p));
                                                                }
                                                                server_.release_held();
                                                              }));
  ASSERT_EQ(early.size(), 1u);
  EXPECT_TRUE(early[0].loading) << "the other parts are still coming";
  EXPECT_EQ(early[0].all_matches.size(), 1u);
  EXPECT_FALSE(early[0].error);
  EXPECT_FALSE(whole.loading);
  EXPECT_EQ(whole.persona_name, "Tester");
  EXPECT_EQ(whole.rank_tier, 7u);
  EXPECT_EQ(whole.all_matches.size(), 1u);
}

// Offline after a good refresh: the name, rank and match count saved then stay, and the profile
// says it was not updated; a later answer replaces them.
TEST_F(PlayerProfiles, FailedPartsKeepWhatWasSaved) {
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester","avatarmedium":"m.png"}])"}});
  server_.script("/v1/players/mmr", {{200, R"([{"account_id":5,"rank":74,"division":7,"division_tier":4}])"}});
  server_.script("/v1/players/hero-stats", {{200, R"([{"account_id":5,"hero_id":1,"matches_played":60,"wins":30}])"}});
  server_.script("/v1/players/5/match-history", {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":1}])"}});
  auto ranks = std::make_shared<const RankAssetMap>(ritualist());
  auto s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", false));
  ASSERT_FALSE(s.error) << *s.error;

  for (const char* route : {"/v1/players/steam", "/v1/players/mmr", "/v1/players/hero-stats"})
    server_.script(route, {{500, "down"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", false));
  EXPECT_EQ(s.persona_name, "Tester");
  EXPECT_EQ(s.avatar_url, "m.png");
  EXPECT_EQ(s.rank_name, "Ritualist IV");
  EXPECT_EQ(s.total_games, 60u);
  EXPECT_EQ(s.all_matches.size(), 1u);
  ASSERT_TRUE(s.error);
  EXPECT_EQ(split_player_message(*s.error).sentence,
            "Your profile can't be loaded: the community API is having trouble. Try again in a few minutes. "
            "Showing what was saved before.");
  // Kept on disk as well, so the next start offline still has them.
  EXPECT_NE(testkit::read_file(players() / "profile_v1_5.json").find(R"("persona_name":"Tester")"), std::string::npos);

  // A new name replaces the saved one; an empty rank answer knows no rank, so the saved stays.
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Renamed"}])"}});
  server_.script("/v1/players/mmr", {{200, "[]"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", false));
  EXPECT_EQ(s.persona_name, "Renamed");
  EXPECT_EQ(s.rank_name, "Ritualist IV");
  EXPECT_EQ(s.total_games, 60u);  // hero stats still down
  server_.script("/v1/players/mmr", {{200, R"([{"account_id":5,"rank":0,"division":0,"division_tier":0}])"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", false));
  EXPECT_EQ(s.rank_name, "Unranked") << "a rank the API names replaces the saved one";
}

// A start whose asks all fail leaves the saved summary as it was, top heroes included, and shows
// it; a later start with some answers keeps what the failed parts could not give.
TEST_F(PlayerProfiles, AStartWithEveryAskFailedKeepsTheSavedSummary) {
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester","avatarmedium":"m.png"}])"}});
  server_.script("/v1/players/mmr", {{200, R"([{"account_id":5,"rank":74,"division":7,"division_tier":4}])"}});
  server_.script("/v1/players/hero-stats",
                 {{200, R"([{"account_id":5,"hero_id":64,"matches_played":60,"wins":30},)"
                        R"({"account_id":5,"hero_id":60,"matches_played":20,"wins":9},)"
                        R"({"account_id":5,"hero_id":1,"matches_played":10,"wins":5}])"}});
  server_.script("/v1/players/5/match-history",
                 {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":1,"player_team":1,"match_result":1}])"}});
  auto ranks = std::make_shared<const RankAssetMap>(ritualist());
  auto s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", false));
  ASSERT_FALSE(s.error) << *s.error;
  ASSERT_EQ(s.top_3_hero_ids, (std::vector<uint32_t>{1, 64, 60}));
  const auto file = players() / "profile_v1_5.json";
  const std::string good = testkit::read_file(file);

  // Every ask fails, the history standing on its cached copy, then without it: the file stays
  // byte for byte.
  for (const char* route : {"/v1/players/steam", "/v1/players/mmr", "/v1/players/hero-stats",
                            "/v1/players/5/match-history"})
    server_.script(route, {{500, "down"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", true));
  EXPECT_EQ(testkit::read_file(file), good);
  EXPECT_EQ(s.top_3_hero_ids, (std::vector<uint32_t>{1, 64, 60}));
  std::filesystem::remove(players() / "history_v2_5.json");
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", true));
  EXPECT_EQ(testkit::read_file(file), good);
  EXPECT_EQ(s.persona_name, "Tester");
  EXPECT_EQ(s.rank_name, "Ritualist IV");
  EXPECT_EQ(s.top_3_hero_ids, (std::vector<uint32_t>{1, 64, 60}));
  EXPECT_EQ(s.all_matches.size(), 1u);
  EXPECT_EQ(s.favorite_hero_id, 1u);
  EXPECT_EQ(s.favorite_hero_games, 10u) << "the saved statistics behind the favourite";
  ASSERT_TRUE(s.error);
  EXPECT_TRUE(split_player_message(*s.error).sentence.ends_with("Showing the matches saved before."));

  // The name comes back alone: the file is rewritten with it, the rest kept.
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Renamed"}])"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, ranks, 5, "Player 5", true));
  const std::string text = testkit::read_file(file);
  EXPECT_NE(text.find(R"("persona_name":"Renamed")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("top_3_hero_ids":[1,64,60])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("rank_tier":7)"), std::string::npos) << text;
  EXPECT_EQ(s.total_games, 90u);
}

class SteamPrivacy : public ApiFixture {
 protected:
  static constexpr uint64_t kSteamId = 76561197960265735ull;
  const std::string page = "/profiles/76561197960265735/";
  std::filesystem::path file() const { return players() / "privacy_76561197960265735.txt"; }
  ServiceResult<SteamVisibility> ask() { return run(fetch_steam_privacy(*ctx_, kSteamId)); }
  SteamVisibility lookup() {
    const ServiceResult<SteamVisibility> got = ask();
    EXPECT_TRUE(got) << got.error().technical;
    return got.value_or(SteamVisibility::Unknown);
  }
};

TEST_F(SteamPrivacy, ParsePrivacyState) {
  const std::pair<const char*, SteamVisibility> cases[] = {
      {"<profile><privacyState> Public </privacyState></profile>", SteamVisibility::Public},
      {"<PRIVACYSTATE>friendsonly</PrivacyState>", SteamVisibility::FriendsOnly},
      {"<privacystate>private</privacystate>", SteamVisibility::Private},
      {"<privacystate>hidden</privacystate>", SteamVisibility::Unknown},
      {"<profile></profile>", SteamVisibility::Unknown},
      {"<privacystate>public", SteamVisibility::Unknown},
  };
  for (const auto& [body, want] : cases) EXPECT_EQ(parse_privacy_state(body), want) << body;
}

TEST_F(SteamPrivacy, CacheAgesAndAnswers) {
  server_.script(page, {{200, "<profile><privacyState> Public </privacyState></profile>"}});
  write_aged(file(), "private\n", 2h);
  EXPECT_EQ(lookup(), SteamVisibility::Private);
  EXPECT_TRUE(server_.requests().empty());

  for (auto age : {25h, -1h}) {  // stale, then in the future
    write_aged(file(), "private", std::chrono::duration_cast<std::chrono::seconds>(age));
    server_.clear_log();
    EXPECT_EQ(lookup(), SteamVisibility::Public);
    ASSERT_EQ(server_.requests(), std::vector<std::string>{page + "?xml=1"});
    EXPECT_EQ(testkit::read_file(file()), "public");
  }

  std::filesystem::remove(file());
  // A page that did not answer is a failure, not an Unknown; an answer without a word is one.
  server_.script(page, {{500, "<privacyState>public</privacyState>"}});
  const ServiceResult<SteamVisibility> failed = ask();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, FailureKind::Status);
  EXPECT_EQ(failed.error().status, 500);
  server_.script(page, {{200, "<profile/>"}});
  EXPECT_EQ(lookup(), SteamVisibility::Unknown);
  EXPECT_FALSE(std::filesystem::exists(file()));
}

class MatchHistoryFetch : public ApiFixture {
 protected:
  const std::string plain = "/v1/players/5/match-history";
  const std::string stored = plain + "?only_stored_history=true";
  std::filesystem::path file() const { return players() / "history_v2_5.json"; }
  HistoryFetch fetch(bool force) { return run(fetch_match_history(*ctx_, 5, force)); }
  // As a new run without the ask time on disk.
  void forget_steam_ask() {
    std::filesystem::remove(history_steam_ask_path(ctx_->cache_dir, 5));
    ctx_->own_history_asked.clear();
  }
  static std::vector<uint64_t> starts(const History& h) {
    std::vector<uint64_t> out;
    for (const auto& e : h) out.push_back(e.start_time);
    return out;
  }
};

TEST_F(MatchHistoryFetch, SortsAndCachesCompact) {
  server_.script(plain, {{200, R"([{"account_id":5,"hero_id":1,"match_id":1,"start_time":1},{"account_id":5,"hero_id":1,"match_id":3,"start_time":3},)"
                               R"({"account_id":5,"hero_id":1,"match_id":2,"start_time":2},{"account_id":5,"hero_id":1,"match_id":4,"start_time":2}])"}});
  auto got = fetch(false).rows;
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(starts(*got), (std::vector<uint64_t>{3, 2, 2, 1}));
  EXPECT_EQ((*got)[1].match_id, 2u);  // equal times keep their order
  const std::string text = testkit::read_file(file());
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_LT(text.find(R"("match_id":3)"), text.find(R"("match_id":1)"));
  auto back = read_match_history(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, *got);
}

// A null in a number field of one row costs that row, not the history.
TEST_F(MatchHistoryFetch, ABadRowCostsThatRow) {
  server_.script(plain, {{200, R"([{"account_id":5,"hero_id":1,"match_id":1,"start_time":1},)"
                               R"({"account_id":5,"hero_id":1,"match_id":2,"start_time":2,"net_worth":null},)"
                               R"({"account_id":5,"hero_id":1,"match_id":3,"start_time":3}])"}});
  auto got = fetch(false).rows;
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(starts(*got), (std::vector<uint64_t>{3, 1}));
  server_.script(plain, {{200, R"({"not":"a list"})"}});
  forget_steam_ask();
  std::filesystem::remove(file());
  server_.script(stored, {{200, R"({"not":"a list"})"}});
  got = fetch(true).rows;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, FailureKind::Unreadable) << "a body that is no list at all is still the answer's";
}

// Steam is reached at most once an hour, the time kept on disk; in between the stored form
// answers.
TEST_F(MatchHistoryFetch, CacheWindowAndHourlySteamRequest) {
  const std::string cached = R"([{"account_id":5,"hero_id":1,"match_id":1,"start_time":1},{"account_id":5,"hero_id":1,"match_id":2,"start_time":2}])";
  server_.script(plain, {{200, R"([{"account_id":5,"hero_id":1,"match_id":8,"start_time":8}])"},
                         {200, R"([{"account_id":5,"hero_id":1,"match_id":7,"start_time":7}])"}});
  server_.script(stored, {{200, R"([{"account_id":5,"hero_id":1,"match_id":6,"start_time":6}])"}});

  write_aged(file(), cached, 5min);
  auto got = fetch(false);
  ASSERT_TRUE(got.rows);
  EXPECT_EQ(starts(*got.rows), (std::vector<uint64_t>{2, 1}));
  EXPECT_TRUE(server_.requests().empty());

  got = fetch(true);  // forced past the fresh copy: the plain form, never force_refetch
  ASSERT_TRUE(got.rows);
  EXPECT_EQ(starts(*got.rows), std::vector<uint64_t>{8});
  EXPECT_FALSE(got.refresh_error);
  EXPECT_EQ(server_.requests(), std::vector<std::string>{plain});
  EXPECT_NE(testkit::read_file(file()).find(R"("match_id":8)"), std::string::npos);

  for (bool force : {true, false}) {  // within the hour: the stored form, forced or not
    write_aged(file(), cached, 600s);
    server_.clear_log();
    got = fetch(force);
    ASSERT_TRUE(got.rows);
    EXPECT_EQ(starts(*got.rows), std::vector<uint64_t>{6});
    EXPECT_EQ(server_.requests(), std::vector<std::string>{stored});
  }

  // An hour later (or an ask time in the future), the plain form again.
  int hours = 0;
  for (auto asked : {-3601s, 7200s}) {
    hours += 2;  // the run's own clock too
    ctx_->cooldown.now = [hours] { return ApiCooldown::Clock::now() + std::chrono::hours(hours); };
    testkit::write_file(history_steam_ask_path(ctx_->cache_dir, 5),
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                           (std::chrono::system_clock::now() + asked).time_since_epoch())
                                           .count()));
    write_aged(file(), cached, -60s);  // a cache time in the future is not fresh
    server_.clear_log();
    got = fetch(false);
    ASSERT_TRUE(got.rows);
    EXPECT_EQ(starts(*got.rows), std::vector<uint64_t>{7});
    EXPECT_EQ(server_.requests(), std::vector<std::string>{plain});
  }

  // The stored form lacks the matches the API has not stored yet: the cached rows newer than its
  // newest stay (the cached copy's older rows are the stored form's to say), here and in the
  // stored-only fetch.
  const std::string newer = R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":9},)"
                            R"({"account_id":5,"hero_id":1,"match_id":6,"start_time":6},)"
                            R"({"account_id":5,"hero_id":1,"match_id":5,"start_time":5}])";
  for (int stored_only = 0; stored_only < 2; ++stored_only) {
    write_aged(file(), newer, 600s);
    server_.script(stored, {{200, R"([{"account_id":5,"hero_id":1,"match_id":6,"start_time":6}])"}});
    const auto rows = stored_only ? run(fetch_stored_history(*ctx_, 5)) : fetch(false).rows;
    ASSERT_TRUE(rows);
    EXPECT_EQ(starts(*rows), (std::vector<uint64_t>{9, 6})) << stored_only;
    auto back = read_match_history(testkit::read_file(file()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *rows);
  }

  write_aged(file(), cached + " x", 1min);  // unparsable: the network is asked
  server_.clear_log();
  got = fetch(false);
  ASSERT_TRUE(got.rows);
  EXPECT_EQ(server_.requests(), std::vector<std::string>{stored});
}

// A wall clock set back an hour and right again lets no second plain ask through within the
// hour: the run counts it on the monotonic clock. Then the hour is over and the plain form goes.
TEST_F(MatchHistoryFetch, AClockSetBackAndRightAgainSpendsNoMorePlainAsks) {
  using namespace std::chrono_literals;
  const std::string row = R"([{"account_id":5,"hero_id":1,"match_id":8,"start_time":8}])";
  server_.script(plain, {{200, row}});
  server_.script(stored, {{200, row}});
  const auto wall0 = std::chrono::system_clock::now();
  const auto mono0 = ApiCooldown::Clock::now();
  auto at = [&](std::chrono::seconds wall, std::chrono::seconds mono) {
    ctx_->system_clock_now = [t = wall0 + wall] { return t; };
    ctx_->cooldown.now = [t = mono0 + mono] { return t; };
  };
  auto plain_asks = [&] {
    const auto seen = server_.requests();
    return std::count(seen.begin(), seen.end(), plain);
  };
  const struct {
    std::chrono::seconds wall, mono;
    long plain_asks;
  } steps[] = {
      {0s, 0s, 1},
      {-3600s + 60s, 60s, 1},  // set back an hour
      {300s, 300s, 1},         // right again
      {3540s, 3540s, 1},
      {3660s, 3660s, 2},       // the hour is over
  };
  for (const auto& s : steps) {
    at(s.wall, s.mono);
    ASSERT_TRUE(fetch(true).rows);
    EXPECT_EQ(plain_asks(), s.plain_asks) << s.mono.count() << " s into the run";
  }
}

// A failed Steam request is not repeated: the stored form stands in, then the cached copy of
// any age, each with the reason.
TEST_F(MatchHistoryFetch, FailuresFallBackWithReason) {
  server_.script(plain, {{404, "gone"}});
  server_.script(stored, {{200, R"([{"account_id":5,"hero_id":1,"match_id":1,"start_time":1}])"}});
  auto got = fetch(true);
  ASSERT_TRUE(got.rows);
  EXPECT_EQ(got.rows->size(), 1u);
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{plain, stored}));
  ASSERT_TRUE(got.refresh_error);
  EXPECT_EQ(got.refresh_error->technical, "HTTP 404 Not Found from " + server_.base() + plain + ": gone");

  const std::string before = testkit::read_file(file());
  std::filesystem::last_write_time(file(), std::filesystem::file_time_type::clock::now() - 2h);
  server_.script(stored, {{500, "down"}});
  got = fetch(true);
  ASSERT_TRUE(got.rows);  // the old copy, with why it was not refreshed
  EXPECT_EQ(got.rows->size(), 1u);
  ASSERT_TRUE(got.refresh_error);
  EXPECT_NE(got.refresh_error->technical.find("HTTP 500"), std::string::npos);
  EXPECT_EQ(testkit::read_file(file()), before);

  std::filesystem::remove(file());
  got = fetch(false);
  ASSERT_FALSE(got.rows);
  EXPECT_NE(got.rows.error().technical.find("HTTP 500"), std::string::npos);

  forget_steam_ask();
  server_.script(plain, {{200, "[]"}});
  got = fetch(false);
  ASSERT_TRUE(got.rows);
  EXPECT_TRUE(got.rows->empty());
  EXPECT_EQ(testkit::read_file(file()), "[]");
}

// A plain ask that never reached the API (no connection) spends nothing of its hour: the ask
// time stays as it was, and the next fetch asks the plain form again.
TEST_F(MatchHistoryFetch, APlainAskThatNeverLeftSpendsNoHour) {
  const auto stamp = history_steam_ask_path(ctx_->cache_dir, 5);
  ctx_->endpoints.community_api = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  EXPECT_FALSE(fetch(true).rows);
  EXPECT_FALSE(std::filesystem::exists(stamp));
  testkit::write_file(stamp, "1000");  // asked long ago
  EXPECT_FALSE(fetch(true).rows);
  EXPECT_EQ(testkit::read_file(stamp), "1000");

  ctx_->endpoints.community_api = server_.base();
  server_.script(plain, {{200, R"([{"account_id":5,"hero_id":1,"match_id":8,"start_time":8}])"}});
  const auto got = fetch(true);
  ASSERT_TRUE(got.rows);
  EXPECT_EQ(server_.requests(), std::vector<std::string>{plain});
  EXPECT_NE(testkit::read_file(stamp), "1000");
}

// An empty answer where rows are saved is no answer, whichever route gave it: the rows stand, on
// screen and on disk, and the refresh says the service sent none.
TEST_F(MatchHistoryFetch, AnEmptyAnswerOverSavedRowsKeepsThem) {
  const std::string saved = R"([{"account_id":5,"hero_id":1,"match_id":2,"start_time":2},)"
                            R"({"account_id":5,"hero_id":1,"match_id":1,"start_time":1}])";
  struct Case {
    const char* name;
    bool plain_allowed;
    std::string plain_answer, stored_answer;
    std::vector<uint64_t> rows;
  };
  const Case cases[] = {
      {"the plain and the stored form empty", true, "[]", "[]", {2, 1}},
      {"the stored form empty within the hour", false, "", "[]", {2, 1}},
      {"the plain form empty, the stored form with rows", true, "[]",
       R"([{"account_id":5,"hero_id":1,"match_id":1,"start_time":1}])", {2, 1}},
  };
  for (const Case& c : cases) {
    write_aged(file(), saved, 20min);
    if (c.plain_allowed) forget_steam_ask();
    server_.script(plain, {{200, c.plain_answer}});
    server_.script(stored, {{200, c.stored_answer}});
    const HistoryFetch got = fetch(true);
    ASSERT_TRUE(got.rows) << c.name;
    EXPECT_EQ(starts(*got.rows), c.rows) << c.name;
    ASSERT_TRUE(got.refresh_error) << c.name;
    EXPECT_EQ(got.refresh_error->kind, FailureKind::Empty) << c.name;
    EXPECT_EQ(read_match_history(testkit::read_file(file())).value_or(History{}).size(), 2u) << c.name;
  }
  write_aged(file(), saved, 20min);
  server_.script(stored, {{200, "[]"}});
  const auto rows = run(fetch_stored_history(*ctx_, 5));
  ASSERT_TRUE(rows);
  EXPECT_EQ(starts(*rows), (std::vector<uint64_t>{2, 1}));
  EXPECT_EQ(testkit::read_file(file()), saved);
}

// A saved history that does not read whole is set aside before anything is written over it; the
// rows that still read stand in while the service fails, and the next answer starts a new file.
TEST_F(MatchHistoryFetch, ADamagedCacheIsKeptAsideWithTheRowsThatRead) {
  const std::string row1 = R"({"account_id":5,"hero_id":1,"match_id":1,"start_time":1})";
  const std::string row2 = R"({"account_id":5,"hero_id":1,"match_id":2,"start_time":2})";
  struct Case {
    const char* name;
    std::string text;
    std::vector<uint64_t> kept;
  };
  const Case cases[] = {
      {"cut", "[" + row2 + "," + row1 + R"(,{"account_id":5,"hero)", {2, 1}},
      {"a byte that is not UTF-8", "[" + row2 + ",ÿ" + row1 + "]", {2}},
      {"a value this version does not know", "[" + row2 + R"(,{"account_id":5,"hero_id":"Haze","match_id":1}])", {2}},
      {"nothing that reads", " garbage", {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const auto now = std::chrono::system_clock::from_time_t(1'700'000'000 + ++n);
    ctx_->system_clock_now = [now] { return now; };
    write_aged(file(), c.text, 1min);
    server_.script(plain, {{500, "down"}});
    server_.script(stored, {{500, "down"}});
    const HistoryFetch got = fetch(false);
    EXPECT_EQ(got.rows ? starts(*got.rows) : std::vector<uint64_t>{}, c.kept) << c.name;
    ASSERT_TRUE(got.notice) << c.name;
    const auto aside = players() / fmt::format("history_v2_5.json.invalid-{}", 1'700'000'000 + n);
    EXPECT_NE(got.notice->find(aside.filename().string()), std::string::npos) << *got.notice;
    EXPECT_EQ(testkit::read_file(aside), c.text) << c.name;
    // What was kept is written back, dated old so that it is asked again; nothing when none read.
    if (c.kept.empty()) {
      EXPECT_FALSE(std::filesystem::exists(file())) << c.name;
    } else {
      EXPECT_EQ(starts(read_match_history(testkit::read_file(file())).value_or(History{})), c.kept) << c.name;
      EXPECT_EQ(std::filesystem::last_write_time(file()), std::chrono::file_clock::from_sys(std::chrono::sys_seconds{}));
    }
  }
  server_.script(stored, {{200, "[" + row1 + "]"}});
  const HistoryFetch got = fetch(false);
  ASSERT_TRUE(got.rows);
  EXPECT_FALSE(got.notice);
  EXPECT_EQ(read_match_history(testkit::read_file(file())).value_or(History{}).size(), 1u);
}

// The saved summary's rows stand as the history's do when the answer is empty.
TEST_F(PlayerProfiles, AnEmptyHistoryKeepsTheSavedSummarysRows) {
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester"}])"}});
  server_.script("/v1/players/mmr", {{200, "[]"}});
  server_.script("/v1/players/hero-stats", {{200, "[]"}});
  server_.script("/v1/players/5/match-history",
                 {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":9},)"
                        R"({"account_id":5,"hero_id":1,"match_id":8,"start_time":8}])"}});
  auto s = run(fetch_player_profiles(*ctx_, nullptr, nullptr, 5, "", false));
  ASSERT_EQ(s.all_matches.size(), 2u);
  std::filesystem::remove(players() / "history_v2_5.json");
  std::filesystem::remove(history_steam_ask_path(ctx_->cache_dir, 5));
  ctx_->own_history_asked.clear();
  server_.script("/v1/players/5/match-history", {{200, "[]"}});
  s = run(fetch_player_profiles(*ctx_, nullptr, nullptr, 5, "", true));
  EXPECT_EQ(s.all_matches.size(), 2u);
  ASSERT_TRUE(s.history_failure);
  EXPECT_EQ(s.history_failure->kind, FailureKind::Empty);
  ASSERT_TRUE(s.error);
  EXPECT_TRUE(split_player_message(*s.error).sentence.ends_with("Showing the matches saved before.")) << *s.error;
  const auto back = deserialize_local_profile_summary(testkit::read_file(players() / "profile_v1_5.json"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->all_matches.size(), 2u);
}

// A saved summary that does not read is set aside before the summary is written again.
TEST_F(PlayerProfiles, ADamagedSavedSummaryIsKeptAside) {
  server_.script("/v1/players/steam", {{200, R"([{"account_id":5,"personaname":"Tester"}])"}});
  server_.script("/v1/players/5/match-history", {{200, R"([{"account_id":5,"hero_id":1,"match_id":9,"start_time":9}])"}});
  const auto now = std::chrono::system_clock::from_time_t(1'700'000'000);
  ctx_->system_clock_now = [now] { return now; };
  testkit::write_file(players() / "profile_v1_5.json", R"({"account_id":5,"all_matches":[{"match_id")");
  const auto s = run(fetch_player_profiles(*ctx_, nullptr, nullptr, 5, "", false));
  EXPECT_EQ(s.persona_name, "Tester");
  EXPECT_EQ(testkit::read_file(players() / "profile_v1_5.json.invalid-1700000000"),
            R"({"account_id":5,"all_matches":[{"match_id")");
  EXPECT_TRUE(deserialize_local_profile_summary(testkit::read_file(players() / "profile_v1_5.json")));
}

TEST_F(MatchHistoryFetch, ClosedPermitPool) {
  ctx_->history_permits.close();
  auto got = fetch(false).rows;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().technical, "Semaphore closed: semaphore closed");
}

}  // namespace
}  // namespace vv::apitest
