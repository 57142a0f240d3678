/*
 * Checks that missing player names in a match detail are filled from the names route, and that
 * names already known stay as they are. Each test scripts the server's answers before it runs the
 * code, then looks at the names and, where it matters, at the requests the server saw. The first
 * tests work on a detail in memory through the fixture's helpers. The last one goes through a
 * saved file, which is read, left alone by a failed ask and rewritten by an answered one.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "src/api/acquisition_helpers.h"
#include "src/api/detail_names.h"
#include "tests/support/api_test_support.h"
#include "tests/support/files.h"

namespace vv::apitest {
namespace {

using Name = std::optional<std::string>;

class DetailNames : public ApiFixture {
 protected:
  static CachedMatchDetail detail_of(std::vector<std::pair<uint32_t, Name>> players) {
    CachedMatchDetail d;
    for (auto& [account, name] : players) d.players.push_back(CachedMatchPlayer{.account_id = account, .name = name});
    return d;
  }
  // The coroutine changes d through a reference, so d must outlive run, and the names are read
  // only after run has returned. They come back in player order, which lets a test compare them by
  // position.
  std::vector<Name> names_after(CachedMatchDetail d) {
    run([](ApiContext& ctx, CachedMatchDetail& detail) -> asio::awaitable<int> {
      co_await resolve_detail_player_names(ctx, detail);
      co_return 0;
    }(*ctx_, d));
    std::vector<Name> out;
    for (const auto& p : d.players) out.push_back(p.name);
    return out;
  }
};

// Six players lead to one request for 5,77,6: the second 5 is dropped, 0 is skipped, and 10
// already has a name. The order is that of first appearance, not sorted. The single answer for 5
// fills both of its players, and of the two entries for 6 the later one, "Six", wins.
TEST_F(DetailNames, OnlyUnknownNamesAreAskedForAndFilled) {
  server_.script("/v1/players/steam",
                 {{200, R"([{"account_id":77,"personaname":""},{"account_id":5,"personaname":"Eve"},)"
                        R"({"account_id":6,"personaname":"Old"},{"account_id":6,"personaname":"Six"},)"
                        R"({"account_id":0,"personaname":"Zero"}])"}});
  const auto names = names_after(detail_of({{5, {}}, {77, {}}, {6, {}}, {5, {}}, {0, {}}, {10, "Kim"}}));
  // An answer without a name leaves it unknown; account 0 is nobody's.
  EXPECT_EQ(names, (std::vector<Name>{"Eve", {}, "Six", "Eve", {}, "Kim"}));
  ASSERT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(server_.seen()[0].target, "/v1/players/steam?account_ids=5,77,6");
}

TEST_F(DetailNames, NoCandidatesNoRequestAndFailuresChangeNothing) {
  EXPECT_EQ(names_after(detail_of({{3, "Ann"}, {0, {}}})), (std::vector<Name>{"Ann", {}}));
  EXPECT_TRUE(server_.seen().empty());
  server_.script("/v1/players/steam", {{404, "down"}});
  EXPECT_EQ(names_after(detail_of({{3, {}}})), (std::vector<Name>{Name{}}));
  // A 200 answer can fail too: the body is an object where a list of players is expected, and the
  // name stays unknown.
  server_.script("/v1/players/steam", {{200, "{}"}});
  EXPECT_EQ(names_after(detail_of({{3, {}}})), (std::vector<Name>{Name{}}));
}

// A file saved before names were optional holds "Player {account}" for a name that did not
// come: it reads as unknown, and a later ask that is answered fills the saved file in. The
// first ask fails (all its attempts) and leaves the file as it was.
TEST_F(DetailNames, AnOldFilesPlaceholderIsAskedAgainAndTheAnswerSaved) {
  const auto path = detail_cache_path(ctx_->cache_dir, 9);
  std::filesystem::create_directories(path.parent_path());
  // The placeholder counts only when its number is the player's own account: "Player 3" on account
  // 3 does, "Player 12" on account 4 does not.
  const std::string old =
      R"({"match_id":9,"duration_s":65,"winning_team":0,"players":[)"
      R"({"account_id":3,"name":"Player 3","player_slot":1,"team":0,"hero_id":1,"kills":0,"deaths":0,"assists":0,)"
      R"("net_worth":0,"level":0,"player_damage":0,"objective_damage":0,"healing_done":0},)"
      R"({"account_id":4,"name":"Player 12","player_slot":2,"team":1,"hero_id":2,"kills":0,"deaths":0,"assists":0,)"
      R"("net_worth":0,"level":0,"player_damage":0,"objective_damage":0,"healing_done":0}]})";
  testkit::write_file(path, old);
  const Result<CachedMatchDetail> read = deserialize_cached_match_detail(path);
  ASSERT_TRUE(read) << read.error();
  EXPECT_FALSE(read->players[0].name) << "the old placeholder of account 3";
  EXPECT_EQ(read->players[1].name, "Player 12") << "a real name that only looks like one";

  // The first ask uses up all three 500 answers through its retries, which leaves the 200 for the
  // second. A different number of attempts would shift which ask gets the names.
  server_.script("/v1/players/steam",
                 {{500, "down"}, {500, "down"}, {500, "down"}, {200, R"([{"account_id":3,"personaname":"Ann"}])"}});
  // Match 10 has no file written here, so the ask also covers a match without a saved detail.
  auto ask = [&] { return run(ask_names_again(*ctx_, {3}, {9, 10})); };
  const ServiceResult<SteamNameTable> failed = ask();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, FailureKind::Status);
  EXPECT_EQ(failed.error().status, 500);
  // The whole text is compared, so even a rewrite with the same content in another layout would
  // fail.
  EXPECT_EQ(testkit::read_file(path), old);
  const ServiceResult<SteamNameTable> answered = ask();
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->at(3), "Ann");
  // Reading the file again shows that the name reached the disk and not just the returned table.
  const Result<CachedMatchDetail> after = deserialize_cached_match_detail(path);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(after->players[0].name, "Ann");
  EXPECT_EQ(after->players[1].name, "Player 12");
}

}  // namespace
}  // namespace vv::apitest
