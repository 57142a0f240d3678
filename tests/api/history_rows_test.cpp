#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "src/api/history_rows.h"
#include "tests/api/match_test_support.h"
#include "tests/support/api_test_support.h"

namespace vv::apitest {
namespace {

constexpr uint32_t kMe = 3;

// Any item list: rows are written to their files only when one is known.
const ItemCatalog kItems{{77, ItemAsset{.id = 77, .name = "Upgrade", .type = "upgrade"}}};

class HistoryRows : public ApiFixture {
 protected:
  HistoryRowMap rows(std::vector<uint64_t> ids, const ItemCatalog& items = kItems) {
    return run(build_history_rows(std::move(ids), kMe, *ctx_, items)).rows;
  }
  std::filesystem::path row_file(uint64_t match) const { return row_extra_cache_path(ctx_->cache_dir, match, kMe); }
  std::filesystem::path names_file() const { return steam_names_cache_path(ctx_->cache_dir); }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.seen()) out.push_back(r.target);
    return out;
  }
};

TEST_F(HistoryRows, ModeLabels) {
  struct Case {
    const char* game;
    const char* match;
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"StreetBrawl", "Ranked", "STREET BRAWL"}, {"xBRAWLx", "hero", "STREET BRAWL"},
      {"", "HeroLabs", "HERO LABS"},            {"Private Lobby", "", "CUSTOM"},
      {"", "custom", "CUSTOM"},                 {"coop", "", "BOT"},
      {"", "Practice", "BOT"},                  {"", "coop", "COOP"},
      {"Ranked", "", "RANKED"},                 {" normal ", "weird", "STANDARD"},
      {"", " unranked ", "STANDARD"},           {" Unranked ", "", "UNRANKED"},
      {"standard", "", "STANDARD"},             {"", "invalid", std::nullopt},
      {"invalid", "", std::nullopt},            {"Duel", "invalid", "DUEL"},
      {"", "  ", std::nullopt},                 {"", "Séries", "SéRIES"},
  };
  for (const Case& c : cases) EXPECT_EQ(mode_label(c.game, c.match), c.label) << c.game << " / " << c.match;
}

TEST_F(HistoryRows, CachedRowsNeedNoRequest) {
  EXPECT_TRUE(rows({}).empty());
  MatchRowExtra cached;
  cached.end_items = {9};
  write_file(row_file(5), serialize_match_row_extra(cached));
  write_file(row_file(6), serialize_match_row_extra(cached));
  const auto got = rows({5, 6});
  EXPECT_EQ(got.size(), 2u);
  EXPECT_EQ(got.at(5), cached);
  EXPECT_TRUE(server_.seen().empty());
  EXPECT_FALSE(std::filesystem::exists(names_file()));
}

TEST_F(HistoryRows, MissingIdsAreFetchedInBatchesOfTen) {
  std::vector<uint64_t> ids;
  for (uint64_t i = 1; i <= 23; ++i) ids.push_back(i);
  rows(ids);
  std::vector<std::string> expected;
  for (const char* batch : {"1,2,3,4,5,6,7,8,9,10", "11,12,13,14,15,16,17,18,19,20", "21,22,23"})
    expected.push_back(fmt::format("/v1/matches/metadata?match_ids={}&include_player_items=true", batch));
  std::vector<std::string> asked = targets();  // all at once: in any order
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, expected);
}

std::string player_json(uint32_t account, uint32_t slot, const char* team, uint32_t hero = 1) {
  return fmt::format(R"({{"account_id":{},"hero_id":{},"player_slot":{},"team":{}}})", account, hero, slot, team);
}

TEST_F(HistoryRows, RowsFromMetadataWithNames) {
  // Match 40: eight players on the user's side (team "1" as text), two others; match 41
  // without the user; match 42 unanswered but with an items file.
  std::string players;
  const uint32_t slots[] = {9, 1, 4, 0, 8, 2, 7, 3};
  for (size_t i = 0; i < 8; ++i) players += player_json(i == 0 ? kMe : 10 + static_cast<uint32_t>(i), slots[i], "\"team1\"") + ",";
  players += player_json(0, 5, "0") + "," + player_json(30, 6, "0");
  const std::string body =
      R"([{"match_id":40,"game_mode":"Normal","match_mode":null,"players":[)" + players +
      R"(]},{"match_id":41,"players":[{"account_id":99}]}])";
  server_.script("/v1/matches/metadata", {{200, body}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":30,"personaname":"Zed"},{"account_id":12,"personaname":""}])"}});
  write_file(names_file(), R"({"11":"Cached","13":""})");
  write_file(items_cache_path(ctx_->cache_dir, 42, kMe), "[5,6]");

  auto got = rows({40, 41, 42});
  ASSERT_EQ(got.size(), 2u);
  const MatchRowExtra& r = got.at(40);
  EXPECT_EQ(r.mode_label, "STANDARD");
  ASSERT_EQ(r.friendly.size(), 6u);
  std::vector<uint32_t> slots_kept;
  for (const auto& p : r.friendly) slots_kept.push_back(p.player_slot);
  EXPECT_EQ(slots_kept, (std::vector<uint32_t>{0, 1, 2, 3, 4, 7}));  // the user (slot 9) is not among them
  EXPECT_EQ(r.friendly[0].team, 1);
  EXPECT_EQ(r.friendly[1].persona_name, "Cached");  // account 11, slot 1
  EXPECT_EQ(r.friendly[2].persona_name, "") << "not known: shown as a dash";
  ASSERT_EQ(r.enemy.size(), 2u);
  EXPECT_EQ(r.enemy[0].persona_name, "");
  EXPECT_EQ(r.enemy[1].persona_name, "Zed");
  EXPECT_EQ(got.at(42).end_items, (std::vector<uint32_t>{5, 6}));
  EXPECT_FALSE(got.at(42).mode_label);

  EXPECT_EQ(read_file(row_file(40)), serialize_match_row_extra(r));
  EXPECT_FALSE(std::filesystem::exists(row_file(41)));
  EXPECT_FALSE(std::filesystem::exists(row_file(42)));
  EXPECT_EQ(read_file(names_file()), R"({"11":"Cached","13":"","30":"Zed"})");
  // Sorted, unique, without account 0 and cached names; an empty cached name is asked again.
  EXPECT_EQ(targets()[1], "/v1/players/steam?account_ids=3,12,13,14,15,16,17,30,99");

  // The match without the user is asked again next time; the row file answers for 40.
  server_.clear_log();
  rows({40, 41});
  EXPECT_EQ(targets()[0], "/v1/matches/metadata?match_ids=41&include_player_items=true");

  // Without the item list the rosters still come, but the row is not kept: its items are unknown.
  std::filesystem::remove(row_file(40));
  const HistoryRowsAnswer without_list = run(build_history_rows({40}, kMe, *ctx_, {}));
  ASSERT_EQ(without_list.rows.count(40), 1u);
  EXPECT_EQ(without_list.rows.at(40).friendly.size(), 6u);
  EXPECT_FALSE(std::filesystem::exists(row_file(40)));
  ASSERT_TRUE(without_list.held.contains(40)) << "held until a list comes";
  EXPECT_TRUE(without_list.held.at(40).names_whole);
}

// A list that lacks one of the user's purchases (a patch newer than the list): the row comes
// with the items it knows and is held, not saved, for the backend to finish once the list is
// asked again. A sold item and an item the list has of another type (an ability) lack nothing.
TEST_F(HistoryRows, AListThatLacksAPurchaseHoldsTheRow) {
  const ItemCatalog items{{77, ItemAsset{.id = 77, .type = "upgrade"}}, {78, ItemAsset{.id = 78, .type = "ability"}}};
  const std::string me = fmt::format(
      R"({{"account_id":{},"hero_id":1,"player_slot":0,"team":0,"items":[{{"item_id":77,"game_time_s":10,"sold_time_s":0}},{{"item_id":78,"game_time_s":0,"sold_time_s":0}},{{"item_id":500,"game_time_s":90,"sold_time_s":0}},{{"item_id":600,"game_time_s":20,"sold_time_s":50}}]}})",
      kMe);
  server_.script("/v1/matches/metadata", {{200, R"([{"match_id":70,"players":[)" + me + "]}]"}});
  server_.script("/v1/players/steam", {{200, "[]"}});
  HistoryRowsAnswer got = run(build_history_rows({70}, kMe, *ctx_, items));
  EXPECT_EQ(got.rows.at(70).end_items, (std::vector<uint32_t>{77}));
  ASSERT_TRUE(got.held.contains(70));
  HeldHistoryRow& held = got.held.at(70);
  EXPECT_EQ(fill_held_row_items(held, items), (std::vector<uint32_t>{500}));
  ItemCatalog patched = items;
  patched.emplace(500, ItemAsset{.id = 500, .type = "upgrade", .item_tier = 4});
  EXPECT_TRUE(fill_held_row_items(held, patched).empty());
  EXPECT_EQ(held.row.end_items, (std::vector<uint32_t>{500, 77})) << "the higher tier first";
  EXPECT_FALSE(std::filesystem::exists(row_file(70)));
  EXPECT_EQ(got.heroes, (std::vector<uint32_t>{1}));
}

// A match just played is not in the API's store yet: the bulk route leaves it out of a page's
// answer, and answers a page it holds none of with 404 "No matches found", as the real route does.
// Those rows are not stored yet (no failure: nothing to ask again before the store has them); a
// page that fails is unanswered.
TEST_F(HistoryRows, MatchesTheApiHasNotStoredAreToldFromFailures) {
  std::vector<uint64_t> ids;
  for (uint64_t i = 1; i <= 12; ++i) ids.push_back(i);
  const std::string one = R"([{"match_id":1,"players":[)" + player_json(kMe, 0, "0") + "]}]";
  const std::string none = R"({"status":404,"error":"No matches found"})";
  server_.script("/v1/matches/metadata?include_player_items=true&match_ids=1,2,3,4,5,6,7,8,9,10", {{200, one}});
  server_.script("/v1/matches/metadata?include_player_items=true&match_ids=11,12", {{404, none}, {500, "down"}});
  server_.script("/v1/players/steam", {{200, "[]"}});
  HistoryRowsAnswer got = run(build_history_rows(ids, kMe, *ctx_, kItems));
  EXPECT_TRUE(got.rows.contains(1));
  std::sort(got.not_stored.begin(), got.not_stored.end());
  EXPECT_EQ(got.not_stored, (std::vector<uint64_t>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(got.unanswered.empty());
  EXPECT_FALSE(std::filesystem::exists(row_file(11)));

  got = run(build_history_rows({11, 12}, kMe, *ctx_, kItems));
  EXPECT_TRUE(got.not_stored.empty());
  EXPECT_EQ(got.unanswered, (std::vector<uint64_t>{11, 12})) << "a failure is no answer";
}

// One entry of an answer that does not read (a lone surrogate in a name, a match id as text)
// costs that entry only: the other names and rows stay.
TEST_F(HistoryRows, AnUnreadableEntryCostsOnlyItself) {
  server_.script("/v1/matches/metadata",
                 {{200, "[{\"match_id\":\"60\",\"players\":[]},{\"match_id\":61,\"players\":[" + player_json(kMe, 0, "0") + "," +
                            player_json(5, 1, "0") + "," + player_json(6, 2, "1") + "]}]"}});
  server_.script("/v1/players/steam",
                 {{200, R"([{"account_id":5,"personaname":"Bad \ud83d"},{"account_id":6,"personaname":"Ивa"}])"}});
  auto got = rows({60, 61});
  ASSERT_EQ(got.count(61), 1u);
  EXPECT_EQ(got.at(61).friendly[1].persona_name, "");
  EXPECT_EQ(got.at(61).enemy[0].persona_name, "Ивa");
}

TEST_F(HistoryRows, NameCacheWrittenOnlyWhenItGrows) {
  server_.script("/v1/matches/metadata",
                 {{200, R"([{"match_id":50,"match_mode":"invalid","game_mode":"","players":[{"account_id":3},{"account_id":4}]}])"}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":4,"personaname":""}])"}});
  auto got = rows({50});
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.at(50).enemy.size(), 0u);
  EXPECT_EQ(got.at(50).friendly.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(names_file()));
  const std::string text = read_file(row_file(50));
  EXPECT_NE(text.find(R"("mode_label":null)"), std::string::npos) << text;

  // An unreadable name cache counts as empty.
  write_file(names_file(), R"({"x":"bad"})");
  server_.script("/v1/players/steam", {{200, R"([{"account_id":4,"personaname":"Dee"}])"}});
  std::filesystem::remove(row_file(50));
  EXPECT_EQ(rows({50}).at(50).friendly[1].persona_name, "Dee");
  EXPECT_EQ(read_file(names_file()), R"({"4":"Dee"})");
}

// Each roster page fills its rows when it comes, its players' names right after, while a later
// page is still out: nothing waits for the last page. The sink hears what is still coming.
TEST_F(HistoryRows, EachRosterPageFillsItsRowsWhenItComes) {
  std::vector<uint64_t> ids;
  for (uint64_t i = 1; i <= 12; ++i) ids.push_back(i);
  const std::string first = R"([{"match_id":1,"players":[)" + player_json(kMe, 0, "0") + "," + player_json(20, 1, "0") + "]}]";
  const std::string second = R"([{"match_id":11,"players":[)" + player_json(kMe, 0, "1") + "," + player_json(21, 1, "1") + "]}]";
  server_.script("/v1/matches/metadata?include_player_items=true&match_ids=1,2,3,4,5,6,7,8,9,10", {{200, first}});
  server_.script("/v1/matches/metadata?include_player_items=true&match_ids=11,12", {{.body = second, .held = true}});
  server_.script("/v1/players/steam", {{200, R"([{"account_id":20,"personaname":"Ann"},{"account_id":21,"personaname":"Bo"}])"}});

  std::mutex mutex;
  std::vector<std::pair<HistoryRowMap, HistoryRowsProgress>> told;
  auto heard = [&](const HistoryRowMap& rows, const HistoryRowsProgress& progress) {
    std::lock_guard lock(mutex);
    told.emplace_back(rows, progress);
  };
  auto answer = std::async(std::launch::async, [&] { return run(build_history_rows(ids, kMe, *ctx_, kItems, heard)); });
  auto named = [&](uint64_t match) {
    std::lock_guard lock(mutex);
    return std::any_of(told.begin(), told.end(), [&](const auto& t) {
      const auto it = t.first.find(match);
      return it != t.first.end() && !it->second.friendly.empty() && it->second.friendly.back().persona_name == "Ann";
    });
  };
  for (int i = 0; i < 20000 && !named(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(named(1)) << "page 1's row and names came while page 2 is out";
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(told.front().first.empty());
    EXPECT_EQ(told.front().second, (HistoryRowsProgress{2, {1, 2}, false}));
    for (const auto& [rows, progress] : told) {
      EXPECT_FALSE(rows.contains(11));
      EXPECT_NE(progress.pages_coming, (std::vector<uint16_t>{})) << "page 2 is still coming";
    }
    EXPECT_EQ(told.back().second, (HistoryRowsProgress{2, {2}, false}));
  }
  EXPECT_TRUE(std::filesystem::exists(row_file(1))) << "a whole row is kept at once";

  server_.release_held();
  HistoryRowsAnswer got = answer.get();
  EXPECT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows.at(11).friendly.back().persona_name, "Bo");
  std::lock_guard lock(mutex);
  EXPECT_EQ(told.back().second, (HistoryRowsProgress{2, {}, false}));
  EXPECT_TRUE(got.held.empty());
}

}  // namespace
}  // namespace vv::apitest
