/*
 * Runs fetch_api_match_view against a scripted local server and checks two things: the view it
 * returns and the JSON detail file it leaves under the cache folder. A typical test scripts the
 * metadata and player-name routes, calls fetch, then reads the file back or looks at the server's
 * request log. An empty log is the proof that an answer came from disk. Stored files and the log
 * carry over between the steps of a test, so a step that must reach the server first removes the
 * file, and a step that counts requests first clears the log.
 */
#include <gtest/gtest.h>

#include "src/api/match_detail.h"
#include "tests/api/match_test_support.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

using testkit::ScriptedAnswer;

class MatchDetail : public ApiFixture {
 protected:
  // Viewer 3 sits on team 0 in the scripted matches, so account 3 lands in `friendly` and account
  // 4 in `enemy`. A null `ctx` means the fixture's own context, and the default empty catalog
  // plays the part of having no item list yet. That temporary catalog lives until the call ends,
  // which is long enough because run hands back a finished result.
  ServiceResult<LogWatcherState> fetch(uint64_t match, uint32_t viewer = 3, ApiContext* ctx = nullptr,
                                       const ItemCatalog& items = {}) {
    return run(fetch_api_match_view(ctx ? *ctx : *ctx_, match, heroes_, items, viewer));
  }
  // Has to match the name the fetch code uses, for instance detail_v2_9.json for match 9. Tests
  // plant files here as well as look for them; with a different name the planted ones would be
  // ignored and the checks that no file exists would pass without proving anything.
  std::filesystem::path detail_file(uint64_t match) const {
    return root_ / "cache" / "matches" / ("detail_v2_" + std::to_string(match) + ".json");
  }
  // Keeps the whole target with its query, so a test can check which account ids were asked for
  // and in what order.
  std::vector<std::string> steam_requests() const {
    std::vector<std::string> out;
    for (const auto& r : server_.seen())
      if (r.target.starts_with("/v1/players/steam")) out.push_back(r.target);
    return out;
  }
  // Stays empty in all these tests; none of them checks hero names.
  HeroNameMap heroes_;
};

// The 65 seconds become the clock "1:05", and winning team 0 is the viewer's team, so `won` is
// true.
constexpr const char* kMatch9 =
    R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[{"account_id":3,"team":0},{"account_id":4,"team":1}]}})";

TEST_F(MatchDetail, FetchedNamedCachedAndServedFromCache) {
  server_.script("/v1/matches/9/metadata", {{200, kMatch9}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":3,"personaname":"Ann"}])"}});
  auto v = fetch(9);
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->clock, "1:05");
  EXPECT_EQ(v->won, true);
  ASSERT_EQ(v->friendly.size(), 1u);
  EXPECT_EQ(v->friendly[0].name, "Ann");
  EXPECT_EQ(v->enemy[0].name, "") << "a name the answer left out is not known, not invented";
  EXPECT_EQ(v->bridge_source, "API");
  EXPECT_EQ(steam_requests(), (std::vector<std::string>{"/v1/players/steam?account_ids=3,4"}));

  // The prefix pins the order of the keys and shows that the name is stored with the player, which
  // is what lets a later read do without the name route.
  const std::string text = read_file(detail_file(9));
  EXPECT_TRUE(text.starts_with(R"({"match_id":9,"duration_s":65,"winning_team":0,"players":[{"account_id":3,"name":"Ann",)"))
      << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);

  // Nobody listens at the second context's address: the cache answers.
  auto client = http::HttpClient::build();
  ASSERT_TRUE(client);
  const std::string dead = "http://127.0.0.1:" + std::to_string(testkit::LoopbackServer::closed_port());
  ApiContext offline(root_ / "cache", std::move(*client), pool_, ApiEndpoints{dead, dead, "localhost", "", dead});
  auto again = fetch(9, 3, &offline);
  ASSERT_TRUE(again) << again.error();
  // Compares the whole view, so everything it shows, the "API" source included, has to survive the
  // trip through the file.
  EXPECT_EQ(*again, *v);
}

TEST_F(MatchDetail, CacheIsTrustedAndBrokenCacheRefetched) {
  CachedMatchDetail cached;
  cached.match_id = 5;
  cached.players.push_back(CachedMatchPlayer{.account_id = 3, .name = "Ann"});
  write_file(detail_file(5), serialize_cached_match_detail(cached));
  auto v = fetch(5);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->friendly[0].name, "Ann");
  // Nothing was scripted for match 5: neither the match nor its names may be asked for when the
  // file is readable.
  EXPECT_TRUE(server_.seen().empty());

  // Text that does not parse counts as no stored detail. The fetch goes to the server, and the
  // file must be readable afterwards, which shows that it was replaced.
  write_file(detail_file(9), "{not json");
  server_.script("/v1/matches/9/metadata", {{200, kMatch9}});
  ASSERT_TRUE(fetch(9));
  EXPECT_TRUE(deserialize_cached_match_detail(detail_file(9)));
}

// A detail stored before the item list came has no end item for anyone: once there is a list it
// is asked again and stored with its items; while that ask fails the stored one stands.
TEST_F(MatchDetail, ADetailStoredWithoutItemsIsAskedAgainOnceThereIsAnItemList) {
  CachedMatchDetail bare;
  bare.match_id = 9;
  // Neither player has end items or purchases, so nothing in this file could be filled from a
  // list; only a new ask can supply the items.
  bare.players = {CachedMatchPlayer{.account_id = 3, .name = "Ann"}, CachedMatchPlayer{.account_id = 4, .name = "Bo", .team = 1}};
  write_file(detail_file(9), serialize_cached_match_detail(bare));
  ItemCatalog items;
  items[100] = ItemAsset{.id = 100, .name = "Headshot Booster", .type = "upgrade", .item_slot_type = "weapon"};

  ASSERT_TRUE(fetch(9));
  EXPECT_TRUE(server_.seen().empty()) << "without a list the stored detail is all there is";

  server_.script("/v1/matches/9/metadata", {{500, "{}"}});
  auto kept = fetch(9, 3, nullptr, items);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->friendly[0].name, "Ann");
  // Without this check a fetch that never tried the server would pass too, since Ann's name comes
  // from the stored file either way.
  EXPECT_FALSE(server_.seen().empty());

  server_.clear_log();
  server_.script("/v1/matches/9/metadata",
                 {{200, R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[)"
                        R"({"account_id":3,"team":0,"items":[{"item_id":100,"game_time_s":30,"sold_time_s":null}]},)"
                        R"({"account_id":4,"team":1,"items":[]}]}})"}});
  server_.script("/v1/players/steam",
                 {{200, R"([{"account_id":3,"personaname":"Ann"},{"account_id":4,"personaname":"Bo"}])"}});
  auto filled = fetch(9, 3, nullptr, items);
  ASSERT_TRUE(filled) << filled.error();
  EXPECT_EQ(filled->friendly[0].item_ids, (std::vector<uint32_t>{100}));
  EXPECT_EQ(deserialize_cached_match_detail(detail_file(9))->players[0].end_items, (std::vector<uint32_t>{100}));
  server_.clear_log();
  // Account 4 bought nothing and still has an empty item list in the file. That must not make the
  // detail look like one stored without items, or it would be asked for on each view.
  ASSERT_TRUE(fetch(9, 3, nullptr, items));
  EXPECT_TRUE(server_.seen().empty()) << "stored with its items: the file answers";
}

// A patch day: the item list lacks item 99 that a player bought. The detail is stored with the
// purchases, not as whole; its view names 99 as unlisted. Once a list knows 99 the same detail is
// made again from the stored purchases, with no ask of the match, and stored whole. Without any
// list the purchases are kept too, for the first list to fill.
TEST_F(MatchDetail, ADetailMadeWhileTheListLacksItemsIsFilledFromItsPurchasesLater) {
  server_.script("/v1/matches/9/metadata",
                 {{200, R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[)"
                        R"({"account_id":3,"team":0,"items":[{"item_id":100,"game_time_s":30,"sold_time_s":null},)"
                        R"({"item_id":99,"game_time_s":400,"sold_time_s":null},{"item_id":98,"game_time_s":5,"sold_time_s":90}]},)"
                        R"({"account_id":4,"team":1,"items":[{"item_id":100,"game_time_s":50,"sold_time_s":null}]}]}})"}});
  server_.script("/v1/players/steam",
                 {{200, R"([{"account_id":3,"personaname":"Ann"},{"account_id":4,"personaname":"Bo"}])"}});
  ItemCatalog items;
  items[100] = ItemAsset{.id = 100, .name = "Headshot Booster", .type = "upgrade", .item_slot_type = "weapon", .item_tier = 1};
  auto partial = fetch(9, 3, nullptr, items);
  ASSERT_TRUE(partial) << partial.error();
  // Of the three purchases, 100 is listed and held, 99 is held but unlisted, and 98 was sold at 90
  // seconds. The list lacks 98 as well, yet it is not reported as unlisted, because only items
  // still held at the end count.
  EXPECT_EQ(partial->friendly[0].item_ids, (std::vector<uint32_t>{100}));
  EXPECT_EQ(partial->friendly[0].unlisted_item_ids, (std::vector<uint32_t>{99}));
  EXPECT_TRUE(partial->enemy[0].unlisted_item_ids.empty());
  auto stored = deserialize_cached_match_detail(detail_file(9));
  ASSERT_TRUE(stored);
  // A null sold time is stored as 0, so 0 in the third place means the item was never sold.
  EXPECT_EQ(stored->players[0].purchases,
            (std::vector<RawMatchItemPurchase>{{100, 30, 0}, {99, 400, 0}})) << "not kept as whole; the sold one goes";
  EXPECT_TRUE(stored->players[1].purchases.empty()) << "whole";

  server_.clear_log();
  items[99] = ItemAsset{.id = 99, .name = "New Item", .type = "upgrade", .item_slot_type = "weapon", .item_tier = 3};
  auto whole = fetch(9, 3, nullptr, items);
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_TRUE(server_.seen().empty()) << "made again from what is stored";
  EXPECT_EQ(whole->friendly[0].item_ids, (std::vector<uint32_t>{99, 100})) << "the higher tier first";
  EXPECT_TRUE(whole->friendly[0].unlisted_item_ids.empty());
  stored = deserialize_cached_match_detail(detail_file(9));
  EXPECT_EQ(stored->players[0].end_items, (std::vector<uint32_t>{99, 100}));
  EXPECT_TRUE(stored->players[0].purchases.empty());

  // Made before any list: every purchase is kept; the first list fills them, again from the file.
  std::filesystem::remove(detail_file(9));
  server_.script("/v1/matches/9/metadata",
                 {{200, R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[)"
                        R"({"account_id":3,"team":0,"items":[{"item_id":100,"game_time_s":30,"sold_time_s":null}]}]}})"}});
  // No catalog is passed here, so the purchases are stored unresolved; the log is cleared
  // afterwards so that only the next fetch is judged.
  ASSERT_TRUE(fetch(9));
  server_.clear_log();
  auto first_list = fetch(9, 3, nullptr, items);
  ASSERT_TRUE(first_list);
  EXPECT_TRUE(server_.seen().empty());
  EXPECT_EQ(first_list->friendly[0].item_ids, (std::vector<uint32_t>{100}));
}

// Both envelope shapes, account 0, net-worth fallback and the healing sums.
TEST_F(MatchDetail, AnswerRows) {
  // Each row tests one rule, read from the last stats entry. Account 0 has net worth 0, so 31000
  // is taken from there, not the earlier 5. Its healing is 100 + 50 + 25 = 175. Account 3 reports
  // player_healing, which replaces the self and teammate figures: 10 + 25 = 35. Account 4 would
  // reach 4294967296 and stays at the 32-bit maximum instead of wrapping to 0. Account 6 has no
  // stats and gets 0.
  const std::string players =
      R"([{"account_id":0,"team":0,"player_slot":2,"net_worth":0,"stats":[{"net_worth":5},{"net_worth":31000,"player_damage":7,"boss_damage":8,"self_healing":100,"teammate_healing":50,"player_barriering":25}]},)"
      R"({"account_id":3,"team":0,"net_worth":1200,"stats":[{"player_healing":10,"self_healing":100,"teammate_healing":50,"player_barriering":25}]},)"
      R"({"account_id":4,"team":1,"stats":[{"self_healing":4294967295,"teammate_healing":1}]},)"
      R"({"account_id":6,"team":1}])";
  // An id of 0 in the answer is not taken as a mismatch; the detail is stored under the id that
  // was asked for, 11.
  const std::string bare = R"({"match_id":0,"duration_s":10,"winning_team":1,"players":)" + players + "}";
  const std::string wrapped = R"({"other":1,"match_info":)" + bare + "}";
  std::optional<CachedMatchDetail> first;
  for (const std::string& body : {wrapped, bare}) {
    // Otherwise the second body would never be read, as the file from the first would answer.
    std::filesystem::remove_all(root_ / "cache" / "matches");
    server_.script("/v1/matches/11/metadata", {{200, body}});
    auto v = fetch(11);
    ASSERT_TRUE(v) << v.error();
    auto d = deserialize_cached_match_detail(detail_file(11));
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->match_id, 11u);
    const auto& p = d->players;
    ASSERT_EQ(p.size(), 4u);
    EXPECT_FALSE(p[0].name) << "account 0 has no name to ask";
    EXPECT_EQ(p[0].net_worth, 31000u);
    EXPECT_EQ(p[0].healing_done, 175u);
    EXPECT_EQ(p[0].player_damage, 7u);
    EXPECT_EQ(p[0].objective_damage, 8u);
    EXPECT_EQ(p[1].net_worth, 1200u);
    EXPECT_EQ(p[1].healing_done, 35u);
    EXPECT_EQ(p[2].healing_done, 4294967295u);
    EXPECT_EQ(p[3].net_worth, 0u);
    // On the second pass the bare body must give exactly the detail that the wrapped one gave.
    if (first) {
      EXPECT_EQ(*d, *first);
    }
    first = *d;
  }
  // Account 0 is never asked for.
  for (const auto& t : steam_requests()) EXPECT_EQ(t, "/v1/players/steam?account_ids=3,4,6");

  server_.clear_log();
  // With only zero accounts there is no id left to ask about, so the name request is skipped
  // altogether rather than sent with an empty list.
  server_.script("/v1/matches/12/metadata", {{200, R"({"match_id":12,"players":[{"account_id":0},{"account_id":0}]})"}});
  ASSERT_TRUE(fetch(12));
  EXPECT_TRUE(steam_requests().empty());
}

// One 500 does not fail a match the API stores (asking again spends no replay-key quota, as the
// bulk route, which spends none, shows); for a match it does not store, the route is asked once.
TEST_F(MatchDetail, APassingFailureOfAStoredMatchIsAskedAgain) {
  server_.script("/v1/players/steam", {{200, "[]"}});
  const struct {
    const char* name;
    std::string bulk;  // the bulk route's answer for the match
    int bulk_status;
    bool found;
    size_t metadata_asks;
  } cases[] = {
      {"stored", R"([{"match_id":9}])", 200, true, 2},
      {"not stored", R"({"status":404,"error":"No matches found"})", 404, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(detail_file(9));
    server_.clear_log();
    // Scripted afresh for each case so that both start with the 500. The stored match gets past it
    // to the 200 on its second ask; the other stops after one and fails, although a good answer
    // was waiting.
    server_.script("/v1/matches/9/metadata", {{500, "Internal Server Error"}, {200, kMatch9}});
    server_.script("/v1/matches/metadata", {{c.bulk_status, c.bulk}});
    auto v = fetch(9);
    EXPECT_EQ(v.has_value(), c.found) << (v ? "" : v.error().technical);
    size_t asks = 0;
    // Compares the full target, so requests to the bulk route are not counted.
    for (const auto& r : server_.seen()) asks += r.target == "/v1/matches/9/metadata";
    EXPECT_EQ(asks, c.metadata_asks);
  }
}

TEST_F(MatchDetail, RefusedAnswersWriteNothing) {
  struct Case {
    const char* body;
    int status;
    const char* error;
  };
  // These answers parse but cannot be used. The last has no match_id and still gets the message
  // about players, so a missing id is not treated as the wrong match.
  const Case cases[] = {
      {R"({"match_info":{"match_id":9,"players":[]}})", 200, "Match #9 has no recorded players yet."},
      {R"({"match_id":10,"players":[{"account_id":3}]})", 200, "Match #9 metadata answer was for match #10."},
      {R"({"players":[]})", 200, "Match #9 has no recorded players yet."},
  };
  for (const Case& c : cases) {
    server_.script("/v1/matches/9/metadata", {{c.status, c.body}});
    auto v = fetch(9);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().kind, FailureKind::Other);
    EXPECT_EQ(v.error().technical, c.error);
    // This also keeps the cases apart: a stored file would answer the next fetch in place of the
    // server.
    EXPECT_FALSE(std::filesystem::exists(detail_file(9)));
  }
  // Valid JSON of the wrong shape, an array where an object belongs, is told apart from the cases
  // above by its kind, Unreadable instead of Other.
  server_.script("/v1/matches/9/metadata", {{200, R"(["match_info"])"}});
  auto v = fetch(9);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind, FailureKind::Unreadable) << v.error();
  server_.script("/v1/matches/9/metadata", {{404, ""}});
  v = fetch(9);
  ASSERT_FALSE(v);
  EXPECT_TRUE(is_not_found(v.error())) << v.error();
}

}  // namespace
}  // namespace vv::apitest
