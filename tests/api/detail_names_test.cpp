#include <gtest/gtest.h>

#include "src/api/detail_names.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

class DetailNames : public ApiFixture {
 protected:
  static CachedMatchDetail detail_of(std::vector<std::pair<uint32_t, std::string>> players) {
    CachedMatchDetail d;
    for (auto& [account, name] : players) d.players.push_back(CachedMatchPlayer{.account_id = account, .name = name});
    return d;
  }
  std::vector<std::string> names_after(CachedMatchDetail d) {
    run([](ApiContext& ctx, CachedMatchDetail& detail) -> asio::awaitable<int> {
      co_await resolve_detail_player_names(ctx, detail);
      co_return 0;
    }(*ctx_, d));
    std::vector<std::string> out;
    for (const auto& p : d.players) out.push_back(p.name);
    return out;
  }
};

TEST_F(DetailNames, OnlyPlaceholdersAreAskedForAndReplaced) {
  server_.script("/v1/players/steam",
                 {{200, R"([{"account_id":77,"personaname":""},{"account_id":5,"personaname":"Eve"},)"
                        R"({"account_id":6,"personaname":"Old"},{"account_id":6,"personaname":"Six"},)"
                        R"({"account_id":0,"personaname":"Zero"}])"}});
  const auto names = names_after(detail_of({{5, "Player 5"},
                                            {77, "Player 77"},
                                            {6, "Player 6"},
                                            {5, "Player 5"},
                                            {8, "Player"},
                                            {9, "Playerx 9"},
                                            {0, "Player 0"},
                                            {10, "Kim"}}));
  EXPECT_EQ(names, (std::vector<std::string>{"Eve", "Player 77", "Six", "Eve", "Player", "Playerx 9", "Player 0", "Kim"}));
  ASSERT_EQ(server_.seen().size(), 1u);
  EXPECT_EQ(server_.seen()[0].target, "/v1/players/steam?account_ids=5,77,6,5");
}

TEST_F(DetailNames, NoCandidatesNoRequestAndFailuresChangeNothing) {
  EXPECT_EQ(names_after(detail_of({{3, "Ann"}, {0, "Player 0"}})), (std::vector<std::string>{"Ann", "Player 0"}));
  EXPECT_TRUE(server_.seen().empty());
  server_.script("/v1/players/steam", {{500, "down"}});
  EXPECT_EQ(names_after(detail_of({{3, "Player 3"}})), (std::vector<std::string>{"Player 3"}));
  server_.script("/v1/players/steam", {{200, "{}"}});
  EXPECT_EQ(names_after(detail_of({{3, "Player 3"}})), (std::vector<std::string>{"Player 3"}));
}

}  // namespace
}  // namespace vv::apitest
