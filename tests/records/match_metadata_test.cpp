/*
 * Checks the readers for several match documents: the metadata envelope, arrays of match items,
 * the live match list and the badge averages. They differ in what they tolerate, and the tables
 * pin this down: the envelope tries two shapes, the live list accepts null fields, and the items
 * array insists on a match id. The team flag has its own tests, since it is read from numbers or
 * strings into a bool and written back as a number. Many cases end in default values and not in an
 * error, so an id of 0 can be a successful read.
 */
#include <gtest/gtest.h>

#include "src/records/match_metadata.h"
#include "tests/support/records_test_util.h"

// Cases name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vv {
namespace {

using records_test::fails_with;

// The envelope is tried first as an object with match_info, then as the flat record. If neither
// fits, the error is this fixed text, which does not say which field failed.
constexpr const char* kNoVariant = "data did not match any variant of untagged enum RawMatchMetadataEnvelope";

TEST(MatchMetaRecords, EnvelopeTable) {
  struct Row {
    const char* doc;
    std::optional<uint64_t> match_id;  // none: the read fails with kNoVariant
    size_t players = 0;
  };
  // The flat form is a fallback for when the wrapped one fails to read, not for when it lacks an
  // id. With match_info given twice the wrapped form fails on the duplicate, so the outer id 7 is
  // used; with a match_info that merely has no id, it succeeds with 0 and the outer 7 is ignored.
  const Row rows[] = {
      {R"({"match_info":{"match_id":5}})", 5},
      {R"({"match_id":7,"players":[{"account_id":1}]})", 7, 1},
      {R"({"match_info":{"match_id":5},"match_id":7})", 5},
      {R"({"match_info":{"players":[]},"match_id":7})", 0},  // the wrapped form wins
      {R"({"match_info":{"match_id":5},"match_info":{"match_id":6},"match_id":7})", 7},
      {R"({"match_info":{"players":[]}})", 0},  // no id: the caller refuses it
      {"[]", 0},  // every field defaulted: an empty record, which the caller refuses
      {R"([{"match_id":5}])", std::nullopt},  // the wrapped shape takes objects only
      {R"({"match_id":7,"players":[{"hero_id":1}]})", 7, 1},
      {R"({"match_id":7,"winning_team":256})", std::nullopt},
      // The API sends every unset field of the message as null: read as absent.
      {R"({"match_info":{"match_id":5,"duration_s":null,"winning_team":null,"legacy_objectives_mask":null,)"
       R"("players":[{"account_id":null,"team":null,"hero_id":null,"level":null,)"
       R"("items":[{"item_id":null,"game_time_s":null,"sold_time_s":null,"upgrade_id":null}],)"
       R"("stats":[{"net_worth":null,"player_damage":null,"teammate_healing":null}]}]}})",
       5, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.doc);
    auto r = read_match_metadata(row.doc);
    // An optional that holds 0 still counts as set, so rows expecting id 0 go on to the success
    // checks and just the nullopt rows stop here.
    if (!row.match_id) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), kNoVariant);
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->match_id, *row.match_id);
    EXPECT_EQ(r->players.size(), row.players);
  }
  auto seven = read_match_metadata(R"({"match_id":7,"players":[{"account_id":1}]})");
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->players.at(0), RawMatchMetaPlayer{.account_id = 1});
  // Broken JSON keeps its own syntax message and does not turn into the no-variant text.
  EXPECT_TRUE(fails_with(read_match_metadata(R"({"match_info":)"), "EOF while parsing a value"));
  EXPECT_TRUE(fails_with(read_match_metadata(R"({"match_id":7} x)"), "trailing characters"));

  auto tree = json::parse_json_value(
      R"({"match_id":9,"duration_s":60,"players":[{"account_id":2,"items":[{"item_id":10}],"stats":[{}]}]})");
  ASSERT_TRUE(tree);
  // This reads from an already parsed tree instead of text, and the same defaults apply: an item
  // with just an item_id, or an empty stats object, equals a record with the other fields unset.
  auto info = deserialize_raw_match_info(*tree);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->duration_s, 60u);
  EXPECT_EQ(info->players.at(0).items, std::vector{RawMatchItemPurchase{.item_id = 10}});
  EXPECT_EQ(info->players.at(0).stats, std::vector{RawMatchPlayerStat{}});
}

TEST(MatchMetaRecords, TeamFlagTable) {
  struct Row {
    const char* value;
    bool team;
  };
  // Text is trimmed and compared without regard to case, so " team1 " counts. Of the numbers, the
  // positive integers 1 and 2 give true, but 1.0 does not, nor does the JSON value true. A value
  // of an unexpected kind reads as false and does not fail the document.
  const Row rows[] = {
      {"1", true},      {"2", true},       {R"("1")", true},  {R"("Team1")", true}, {R"(" team1 ")", true},
      {"0", false},     {"-1", false},     {"1.0", false},    {"true", false},      {"null", false},
      {R"("Team0")", false}, {R"("")", false}, {"[1]", false}, {R"({"a":1})", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // Doubled braces are fmt's escape for a literal brace, and the single {} takes the value. For
    // "1" the result is [{"match_id":1,"players":[{"account_id":3,"team":1}]}].
    const std::string doc = fmt::format(R"([{{"match_id":1,"players":[{{"account_id":3,"team":{}}}]}}])", row.value);
    auto r = read_match_items_metas(doc);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->at(0).players.at(0).team, row.team);
  }
}

TEST(MatchMetaRecords, TeamFlagWrittenAsTheApiSendsIt) {
  for (bool team : {true, false}) {
    const std::vector<MatchItemsMeta> metas = {{.match_id = 1, .players = {{.account_id = 3, .team = team}}}};
    const std::string text = json::write_json(metas);
    // The bool is written as 1 or 0, not as true or false: the reader takes a JSON true for false,
    // so that form would lose the flag on the way back.
    EXPECT_NE(text.find(team ? R"("team":1)" : R"("team":0)"), std::string::npos) << text;
    auto back = read_match_items_metas(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, metas);
  }
}

TEST(MatchMetaRecords, ArrayBodies) {
  EXPECT_EQ(read_match_items_metas("[]"), std::vector<MatchItemsMeta>{});
  auto items = read_match_items_metas(
      R"([{"match_id":4,"match_mode":"Ranked","game_mode":null,"players":[{"account_id":3,"items":[{"item_id":10,"sold_time_s":90}]}]}])");
  ASSERT_TRUE(items) << items.error();
  EXPECT_EQ(items->at(0).match_mode, "Ranked");
  // The values are item_id, game_time_s and sold_time_s in that order; the absent time reads as 0.
  // The next case leaves out item_id instead, which also gives 0.
  EXPECT_EQ(items->at(0).players.at(0).items.at(0), (RawMatchItemPurchase{10, 0, 90}));
  auto no_item = read_match_items_metas(R"([{"match_id":4,"players":[{"account_id":3,"items":[{"game_time_s":10}]}]}])");
  ASSERT_TRUE(no_item) << no_item.error();
  EXPECT_EQ(no_item->at(0).players.at(0).items.at(0), (RawMatchItemPurchase{0, 10, 0}));
  // A match without an id fails the whole array here, even though the first element is good. In
  // the live list below a null id is tolerated.
  EXPECT_TRUE(fails_with(read_match_items_metas(R"([{"match_id":4},{"players":[]}])"), "missing field `match_id`"));

  auto active = read_active_matches(R"([{"match_id":8,"match_score":3,"players":[{}]}])");
  ASSERT_TRUE(active) << active.error();
  EXPECT_EQ(active->at(0).match_score, 3u);
  EXPECT_EQ(active->at(0).players, std::vector{RawActivePlayer{}});
  // Every field of the live list may be null; one such match does not lose the list.
  active = read_active_matches(
      R"([{"match_id":null,"start_time":null,"net_worth_team_0":null,"match_mode_parsed":null,"match_score":null,)"
      R"("players":[{"account_id":null,"team":null,"hero_id":null}]},{"match_id":9,"players":[]}])");
  ASSERT_TRUE(active) << active.error();
  ASSERT_EQ(active->size(), 2u);
  // Null fields give the same player as the empty object {} did above.
  EXPECT_EQ(active->at(0).players, std::vector{RawActivePlayer{}});
  EXPECT_EQ(active->at(1).match_id, 9u);

  auto badges = read_pre_mm_match_metas(R"([{"match_id":8,"average_badge_team0":null,"average_badge":71}])");
  ASSERT_TRUE(badges) << badges.error();
  // A badge sent as null and one that is absent both end up as nullopt, so the two can't be told
  // apart after reading.
  EXPECT_EQ(badges->at(0), (PreMmMatchMeta{8, std::nullopt, std::nullopt, 71}));
}

}  // namespace
}  // namespace vv
