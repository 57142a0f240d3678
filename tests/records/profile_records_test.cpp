/*
 * Checks how profile records are read from and written to JSON. The summary reader fills absent
 * fields with defaults, while nested records and API answers have required fields, and failures
 * are matched by the start of their message. Written text is compared exactly and then read back,
 * so field order and number format are part of what is tested. The cache test takes the same path
 * through a real file, where infinities and NaN are stored as 0.0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "src/records/profile_records.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using records_test::fails_with;

// The full compact text of a default summary. It fixes the field order, null for unset optionals
// and a decimal point on whole floats, so adding or moving a field means changing this string too.
constexpr const char* kDefaultSummary =
    R"({"account_id":0,"persona_name":"","avatar_url":null,"rank_tier":0,"rank_subrank":0,"rank_name":"Unranked",)"
    R"("rank_color":"#6B7280","favorite_hero_id":null,"favorite_hero_name":"—","favorite_hero_games":0,)"
    R"("favorite_hero_winrate":0.0,"favorite_hero_kda":0.0,"hero_stats_by_id":{},"top_3_hero_ids":[],)"
    R"("recent_matches":[],"all_matches":[],"total_games":0,"loading":false,"error":null})";

TEST(ProfileRecords, EmptyObjectIsTheDefaultSummary) {
  auto s = deserialize_local_profile_summary("{}");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(*s, LocalProfileSummary{});
  EXPECT_EQ(s->rank_name, "Unranked");
  EXPECT_EQ(s->favorite_hero_name, "\u2014");
  EXPECT_EQ(serialize_local_profile_summary(*s), kDefaultSummary);
  // The written defaults must also read back as the defaults, which shows that the nulls and empty
  // lists are accepted as input.
  EXPECT_EQ(deserialize_local_profile_summary(kDefaultSummary), LocalProfileSummary{});
}

TEST(ProfileRecords, ReadTable) {
  struct Row {
    const char* doc;
    const char* error;  // empty: reads
    std::function<void(const LocalProfileSummary&)> check = {};
  };
  // Leaving a field out gives its default, but null is accepted just for the optional ones:
  // persona_name and favorite_hero_kda refuse it. Map keys are strings that must parse as u32, so
  // "4294967296", one past the maximum, fails. In that row and the "x" row the key error is
  // reported although the empty value lacks required fields as well.
  const Row rows[] = {
      {R"({"favorite_hero_id":null,"avatar_url":null,"error":null})", "",
       [](auto& s) { EXPECT_EQ(s, LocalProfileSummary{}); }},
      {R"({"persona_name":null})", "invalid type: null, expected a string"},
      {R"({"rank_name":null})", "invalid type: null, expected a string"},
      {R"({"favorite_hero_kda":null})", "invalid type: null, expected f32"},
      {R"({"hero_stats_by_id":{"13":{"hero_id":13,"games":2,"wins":1,"winrate":0.5,"kda":3},)"
       R"("7":{"hero_id":7,"games":1,"wins":0,"winrate":0,"kda":1.25}}})",
       "",
       [](auto& s) {
         EXPECT_EQ(s.hero_stats_by_id.size(), 2u);
         // The document gives kda as the integer 3, which a float field accepts. The values used
         // here are exact in binary, so comparing with == works.
         EXPECT_EQ(s.hero_stats_by_id.at(13), (HeroProfileStat{13, 2, 1, 0.5f, 3.0f}));
         EXPECT_EQ(s.hero_stats_by_id.at(7).kda, 1.25f);
       }},
      {R"({"hero_stats_by_id":{"x":{}}})", "invalid type: string \"x\", expected u32"},
      {R"({"hero_stats_by_id":{"4294967296":{}}})", "invalid type: string \"4294967296\", expected u32"},
      {R"({"hero_stats_by_id":{"7":{"hero_id":7,"games":1,"wins":0,"winrate":0}}})", "missing field `kda`"},
      {R"({"recent_matches":[{"account_id":1,"match_id":2}]})", "missing field `hero_id`"},
      {R"({"recent_matches":[{"account_id":1,"match_id":2,"hero_id":3,"is_local_pending":true}]})", "",
       [](auto& s) { EXPECT_TRUE(s.recent_matches.at(0).is_local_pending); }},
      {R"({"total_games":1,"total_games":2})", "duplicate field `total_games`"},
      {R"({} {})", "trailing characters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    auto r = deserialize_local_profile_summary(row.doc);
    // An empty message marks a row that must read, so the first character decides the branch.
    if (*row.error) {
      EXPECT_TRUE(fails_with(r, row.error));
    } else {
      ASSERT_TRUE(r) << r.error();
      // Calling an empty std::function throws, so a row that has no check is just read.
      if (row.check) row.check(*r);
    }
  }
}

TEST(ProfileRecords, ApiAnswers) {
  auto steam = read_player_steam_infos(R"([{"account_id":5,"personaname":"Ann","avatar":"a.jpg"}])");
  ASSERT_TRUE(steam) << steam.error();
  // The one avatar given lands in the fourth field, and absent strings become empty instead of
  // failing.
  EXPECT_EQ(steam->at(0), (PlayerSteamInfo{5, "Ann", "", "a.jpg", "", ""}));
  EXPECT_TRUE(fails_with(read_player_steam_infos(R"([{"account_id":5,"avatarfull":null}])"),
                         "invalid type: null, expected a string"));
  EXPECT_TRUE(fails_with(read_player_steam_infos(R"([{"personaname":"x"}])"), "missing field `account_id`"));

  // The second record is a positional array: `[6,71]` sets the first two fields and the rest stay
  // 0. Objects and arrays may be mixed in one answer.
  auto ranks = read_player_rank_infos(R"([{"account_id":5},[6,71]])");
  ASSERT_TRUE(ranks) << ranks.error();
  EXPECT_EQ(*ranks, (std::vector<PlayerRankInfo>{{5, 0, 0, 0}, {6, 71, 0, 0}}));

  auto stats = read_player_hero_stats(R"([{"account_id":5,"hero_id":2,"last_played":17179869184}])");
  ASSERT_TRUE(stats) << stats.error();
  // 17179869184 is 2^34, so it would be cut off if the field or the reader were 32 bits wide.
  EXPECT_EQ(stats->at(0).last_played, 17179869184ull);
  EXPECT_TRUE(fails_with(read_player_hero_stats(R"([{"account_id":5}])"), "missing field `hero_id`"));
  EXPECT_TRUE(fails_with(read_player_hero_stats(R"([{"account_id":5,"hero_id":2,"wins":4294967296}])"),
                         "invalid value: integer `4294967296`, expected u32"));
}

TEST(ProfileRecords, HeroStatsByIdWrittenInIdOrder) {
  LocalProfileSummary s;
  // Hero 13 is inserted before hero 7, yet 7 must be written first. The order is numeric; as text,
  // "13" would sort before "7".
  s.hero_stats_by_id[13] = {13, 4, 2, 0.5f, 2.25f};
  s.hero_stats_by_id[7] = {7, 1, 1, 1.0f, 0.1f};
  json::JsonWriter w(json::JsonLayout::Compact);
  w.begin_object();
  // Writes the key together with its value, so it needs an object already open in the writer.
  serialize_hero_stats_by_id(w, s.hero_stats_by_id);
  w.end_object();
  // 0.1f has to come out as 0.1 and not as the longer digits it gets when widened to double.
  EXPECT_EQ(w.take(), R"({"hero_stats_by_id":{"7":{"hero_id":7,"games":1,"wins":1,"winrate":1.0,"kda":0.1},)"
                      R"("13":{"hero_id":13,"games":4,"wins":2,"winrate":0.5,"kda":2.25}}})");
  auto back = deserialize_local_profile_summary(serialize_local_profile_summary(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->hero_stats_by_id, s.hero_stats_by_id);
}

TEST(ProfileRecords, CacheFileRoundTripAndNonFiniteFloats) {
  testkit::TempDir tmp;
  const auto path = profile_cache_path(tmp.path(), 42);
  EXPECT_EQ(path, tmp.path() / "cache/players/profile_v1_42.json");

  LocalProfileSummary s;
  s.account_id = 42;
  s.persona_name = "Ann";
  s.avatar_url = "https://avatars.example/a.jpg";
  s.rank_tier = 7;
  s.rank_subrank = 3;
  s.favorite_hero_id = 13;
  s.favorite_hero_winrate = 0.55f;
  // JSON has no way to write infinity or NaN. This test puts one in the summary itself and two in
  // a nested hero record, as both are written by the cache.
  s.favorite_hero_kda = std::numeric_limits<float>::infinity();
  s.hero_stats_by_id[13] = {13, 4, 2, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()};
  s.top_3_hero_ids = {13, 7};
  s.recent_matches = {MatchHistoryEntry{.account_id = 42, .match_id = 1, .hero_id = 13}};
  s.all_matches = s.recent_matches;
  s.total_games = 12345;
  s.error = "HTTP 500";
  ASSERT_TRUE(save_profile_cache(path, s));
  const std::string text = testkit::read_file(path);
  // The search text has no spaces, so it also shows that the cache file is compact.
  EXPECT_NE(text.find(R"("favorite_hero_kda":0.0,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("winrate":0.0,"kda":0.0})"), std::string::npos) << text;
  auto back = load_profile_cache(path);
  ASSERT_TRUE(back) << back.error();
  // The summary as saved can't serve as the expected value: NaN is unequal even to itself, and the
  // infinities were replaced by 0. Setting these three floats to 0 leaves every other field to be
  // compared as it was.
  auto expected = s;
  expected.favorite_hero_kda = 0;
  expected.hero_stats_by_id[13].winrate = 0;
  expected.hero_stats_by_id[13].kda = 0;
  EXPECT_EQ(*back, expected);
  // No file was saved for account 1, and loading must then fail instead of returning a default
  // profile.
  EXPECT_TRUE(fails_with(load_profile_cache(profile_cache_path(tmp.path(), 1)), "Failed reading cache "));
}

}  // namespace
}  // namespace vv
