/*
 * Runs the salts lookup and the index probe against a scripted server and checks three things:
 * what the call returns, which targets the server saw, and what the cache file holds. The tests
 * script an answer, make the call, then read the log. Context and log last for a whole test, so
 * ids already asked or loaded stay remembered, and the log is cleared where a step compares only
 * its own requests.
 */
#include <gtest/gtest.h>

#include "src/api/api_cooldown.h"
#include "src/api/match_salts.h"
#include "tests/api/match_test_support.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

using namespace std::chrono_literals;
using testkit::ScriptedAnswer;

class MatchSalts : public ApiFixture {
 protected:
  void SetUp() override {
    ApiFixture::SetUp();
    // The lambda reads now_ through this, so a later now_ += 61s moves the cooldown clock without
    // a real wait.
    ctx_->cooldown.now = [this] { return now_; };
  }
  std::filesystem::path salts_file(uint64_t match) const {
    return root_ / "cache" / "matches" / ("salts_" + std::to_string(match) + ".json");
  }
  // In these tests true follows a 200 answer, even one with no usable record; false covers known
  // salts, a running cooldown, an id already asked, and a 500 or 429.
  bool fetch(uint64_t match) { return run(fetch_match_salts(*ctx_, match)); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.seen()) out.push_back(r.target);
    return out;
  }
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

TEST_F(MatchSalts, CacheFileRules) {
  struct Case {
    const char* what;
    const char* text;
    // The match_id expected in the record, not the id asked for: the second case is asked as 102
    // and yields 11, so the loader does not compare them. nullopt means the file is refused.
    std::optional<uint64_t> record_match;
  };
  const Case cases[] = {
      {"cluster and replay salt", R"({"match_id":1,"cluster_id":2,"replay_salt":3})", 1},
      {"file of another match id", R"({"match_id":11,"cluster_id":2,"replay_salt":3})", 11},
      {"replay salt null", R"({"match_id":1,"cluster_id":2,"replay_salt":null})", std::nullopt},
      {"no replay salt", R"({"match_id":1,"cluster_id":2,"metadata_salt":3})", std::nullopt},
      {"empty object", "{}", std::nullopt},
      {"letter after the brace", R"({"match_id":1,"cluster_id":2,"replay_salt":3}x)", std::nullopt},
      {"other keys skipped, any order", R"( {"x":[1,{"y":2}],"replay_salt":3,"cluster_id":2,"match_id":1} )", 1},
      {"a key given twice", R"({"match_id":1,"cluster_id":2,"replay_salt":3,"cluster_id":4})", std::nullopt},
  };
  // Raised before use, so the cases run as 101 to 108. Reusing an id would let a remembered record
  // answer in place of the next file.
  uint64_t match = 100;
  for (const Case& c : cases) {
    ++match;
    write_file(salts_file(match), c.text);
    auto got = load_cached_match_salts(*ctx_, match);
    ASSERT_EQ(got.has_value(), c.record_match.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->match_id, *c.record_match) << c.what;
    EXPECT_FALSE(got->metadata_salt || got->demo_url) << c.what;
    // Remembered under the id asked for: the file is no longer needed.
    std::filesystem::remove(salts_file(match));
    EXPECT_EQ(load_cached_match_salts(*ctx_, match), got) << c.what;
  }

  // No cluster id: the record is neither written nor remembered, though both salts are set.
  MatchSaltsInfo partial{.match_id = 5, .metadata_salt = 9, .replay_salt = 4};
  save_match_salts(*ctx_, 5, partial);
  EXPECT_FALSE(std::filesystem::exists(salts_file(5)));
  EXPECT_FALSE(load_cached_match_salts(*ctx_, 5));

  const MatchSaltsInfo full{.match_id = 5, .cluster_id = 183, .replay_salt = 4};
  save_match_salts(*ctx_, 5, full);
  EXPECT_EQ(read_file(salts_file(5)),
            R"({"match_id":5,"cluster_id":183,"metadata_salt":null,"replay_salt":4,"demo_url":null})");
  // Reads by path without the context, so a remembered record can't answer; the nulls come back as
  // unset fields.
  EXPECT_EQ(load_match_salts_cache(salts_file(5)), full);
}

TEST_F(MatchSalts, KnownSaltsCooldownAndOnceARun) {
  save_match_salts(*ctx_, 1, MatchSaltsInfo{.match_id = 1, .cluster_id = 2, .replay_salt = 3});
  EXPECT_FALSE(fetch(1));

  start_api_cooldown(ctx_->cooldown, 60);
  EXPECT_FALSE(fetch(2));  // not marked: asked once the cooldown is over
  now_ += 61s;
  server_.script("/v1/matches/2/salts", {{500, ""}});
  EXPECT_FALSE(fetch(2));
  EXPECT_FALSE(fetch(2));  // asked already this run, whatever the outcome
  // The log was not cleared, so this also shows that match 1 and the first try at match 2 sent
  // nothing.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/matches/2/salts"}));
}

TEST_F(MatchSalts, RateLimitStartsTheDefaultCooldown) {
  server_.script("/v1/matches/3/salts", {{429, R"({"error":"slow down"})"}});
  EXPECT_FALSE(fetch(3));
  // The scripted answer names no wait, hence the default. It holds for other matches too: match 4
  // is refused below without ever having been asked.
  EXPECT_EQ(api_cooldown_remaining(ctx_->cooldown), 300u);
  now_ += 1s;
  EXPECT_EQ(api_cooldown_remaining(ctx_->cooldown), 299u);
  EXPECT_FALSE(fetch(4));
  EXPECT_FALSE(fetch(3));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/matches/3/salts"}));
}

TEST_F(MatchSalts, SuccessfulAnswers) {
  struct Case {
    const char* what;
    uint64_t match;
    const char* body;
    const char* file;  // nullptr: no file
  };
  const Case cases[] = {
      {"empty array", 6, "[]", nullptr},
      {"three records: the last kept", 7,
       R"([{"match_id":7,"cluster_id":1,"replay_salt":1},{"match_id":7,"cluster_id":2,"replay_salt":2},)"
       R"({"match_id":7,"cluster_id":3,"metadata_salt":33,"replay_salt":3,"demo_url":"http://x/y"}])",
       R"({"match_id":7,"cluster_id":3,"metadata_salt":33,"replay_salt":3,"demo_url":"http://x/y"})"},
      {"not JSON", 8, "<html>", nullptr},
      {"no replay salt", 9, R"({"match_id":9,"cluster_id":3,"metadata_salt":33})", nullptr},
  };
  for (const Case& c : cases) {
    const uint64_t match = c.match;
    server_.clear_log();
    server_.script("/v1/matches/" + std::to_string(match) + "/salts", {{200, c.body}});
    EXPECT_TRUE(fetch(match)) << c.what;
    const std::string m = std::to_string(match);
    EXPECT_EQ(targets(), (std::vector<std::string>{"/v1/matches/" + m + "/salts", "/v1/matches/" + m + "/metadata"}))
        << c.what;
    // Match 7 is sent replay salts 1, 2 and 3, and the file holds the single object with 3,
    // without the array. Match 9 has a cluster but no replay salt, so nothing is written.
    if (c.file) EXPECT_EQ(read_file(salts_file(match)), c.file) << c.what;
    else EXPECT_FALSE(std::filesystem::exists(salts_file(match))) << c.what;
    EXPECT_FALSE(fetch(match)) << c.what;  // never twice in a run
  }
}

// The probe asks the bulk route (the API's store), never the match's own metadata route, which
// falls through to the salts quota for a match the API lacks.
TEST_F(MatchSalts, IndexProbe) {
  const std::string bulk = "/v1/matches/metadata";
  const std::string normal = bulk + "?match_ids=20&include_info=true";
  const std::string brawl = normal + "&game_mode=street_brawl";
  const ScriptedAnswer none{404, R"({"status":404,"error":"No matches found"})"};
  server_.script(bulk, {{200, R"([{"match_id":20,"start_time":"2025-03-17 06:19:56","winning_team":"Team0"}])"}});
  EXPECT_TRUE(run(is_match_indexed(*ctx_, 20)));
  EXPECT_EQ(targets(), std::vector<std::string>{normal});

  server_.clear_log();
  // The answers go out in order: the 404 to the normal request, the 200 to the brawl one.
  server_.script(bulk, {none, {200, R"([{"match_id":20,"game_mode":"StreetBrawl"}])"}});
  EXPECT_TRUE(run(is_match_indexed(*ctx_, 20)));
  EXPECT_EQ(targets(), (std::vector<std::string>{normal, brawl}));

  server_.clear_log();
  server_.script(bulk, {none});
  EXPECT_FALSE(run(is_match_indexed(*ctx_, 20)));
  EXPECT_EQ(targets(), (std::vector<std::string>{normal, brawl}));

  server_.clear_log();
  server_.script(bulk, {{500, "down"}});
  EXPECT_FALSE(run(is_match_indexed(*ctx_, 20)));  // a failure is not asked again in the other mode
  // Checks each target, not the whole list: the normal request may be repeated, but a brawl one
  // fails the test.
  for (const auto& t : targets()) EXPECT_EQ(t, normal);
}

}  // namespace
}  // namespace vv::apitest
