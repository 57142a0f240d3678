/*
 * Checks how player records are decoded out of match metadata. Each test builds wire bytes with
 * ProtoWriter, and most wrap them as players inside match_info inside a contents message, then
 * decode the whole thing through decode_players or compare error text through decode_failure. The
 * last test instead hands decode_match_player a bare value and a Reader, with no wrapping.
 * Together they pin down which field numbers are read, which are skipped, how repeated fields
 * combine, and how an error names the path to the field that failed.
 */
#include "demo/messages/game/match_player.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/demo_game_messages/metadata_test_util.h"

namespace vv::demo {
namespace {

using test::contents_with_info;
using test::contents_with_players;
using test::decode_failure;
using test::failed;
using test::ProtoWriter;

// Reports a decode error as a test failure and then returns an empty list, so the test continues.
// Missing match_info also gives an empty list but records no failure, which is why callers check
// the size before indexing.
std::vector<Players> decode_players(const ProtoWriter& contents) {
  auto c = decode_match_metadata_contents(contents.span());
  EXPECT_TRUE(c) << c.error().display();
  if (!c || !c->match_info) return {};
  return c->match_info->players;
}

TEST(MatchPlayerTest, FieldsTheDetailBuilderAndParserReadRoundTrip) {
  ProtoWriter item1, item2, early, final_stats, player;
  // The id 0xDEADBEEF has its top bit set, so it only compares equal if the value stays unsigned
  // through decoding.
  item1.field_varint(1, 120).field_varint(2, 0xDEADBEEF).field_varint(4, 900);
  item2.field_varint(1, 300).field_varint(2, 42);
  early.field_varint(1, 600).field_varint(2, 5000);
  final_stats.field_varint(1, 1800)
      .field_varint(2, 30000)
      .field_varint(21, 25000)
      .field_varint(23, 4000)
      .field_varint(25, 1500)
      .field_varint(27, 700)
      .field_varint(45, 800)
      .field_varint(44, 900);
  // The fields are deliberately not in numeric order: 12 comes before 8, and the repeated messages
  // 4 and 5 come last. Decoding must depend on the field number, not on position.
  player.field_varint(1, 123456789)
      .field_varint(2, 3)
      .field_varint(6, 1)
      .field_varint(12, 17)
      .field_varint(8, 10)
      .field_varint(9, 2)
      .field_varint(10, 14)
      .field_varint(18, 30)
      .field_varint(11, 41000)
      .field_message(4, item1)
      .field_message(4, item2)
      .field_message(5, early)
      .field_message(5, final_stats);
  auto players = decode_players(contents_with_players({&player}));
  ASSERT_EQ(players.size(), 1u);
  const Players& p = players[0];
  EXPECT_EQ(p.account_id, 123456789u);
  EXPECT_EQ(p.player_slot, 3u);
  EXPECT_EQ(p.team, 1u);
  EXPECT_EQ(p.hero_id, 17u);
  EXPECT_EQ(p.kills, 10u);
  EXPECT_EQ(p.deaths, 2u);
  EXPECT_EQ(p.assists, 14u);
  EXPECT_EQ(p.level, 30u);
  EXPECT_EQ(p.net_worth, 41000u);
  ASSERT_EQ(p.items.size(), 2u);
  EXPECT_EQ(p.items[0].item_id, 0xDEADBEEFu);
  EXPECT_EQ(p.items[0].game_time_s, 120u);
  EXPECT_EQ(p.items[0].sold_time_s, 900u);
  // item2 never wrote field 4, so the sold time must be absent rather than 0.
  EXPECT_FALSE(p.items[1].sold_time_s.has_value());
  ASSERT_EQ(p.stats.size(), 2u);
  // Snapshots keep their wire order, so back() is final_stats, the second field 5 written.
  const PlayerStats& last = p.stats.back();
  EXPECT_EQ(last.net_worth, 30000u);
  EXPECT_EQ(last.player_damage, 25000u);
  EXPECT_EQ(last.boss_damage, 4000u);
  EXPECT_EQ(last.player_healing, 1500u);
  EXPECT_EQ(last.self_healing, 700u);
  EXPECT_EQ(last.teammate_healing, 800u);
  EXPECT_EQ(last.player_barriering, 900u);
  EXPECT_FALSE(last.kills.has_value());
}

TEST(MatchPlayerTest, EmptyElementsAndSkippedNumbers) {
  // An empty player, and a final stats snapshot of length 0, stay present with every field absent.
  ProtoWriter empty, zero_stats;
  // The second field 5 has length 0, yet it must still append an element, giving two snapshots.
  zero_stats.field_message(5, ProtoWriter().field_varint(2, 100)).field_message(5, ProtoWriter());
  auto players = decode_players(contents_with_players({&empty, &zero_stats}));
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(players[0], Players{});
  ASSERT_EQ(players[1].stats.size(), 2u);
  EXPECT_EQ(players[1].stats[1], PlayerStats{});

  ProtoWriter deaths, custom, rank, plain, noisy;
  // Numbers 3 to 8 come before field 1, so each skip must leave the reader exactly at the next key
  // or the later value 5 would be lost.
  for (uint32_t n = 3; n <= 8; ++n) deaths.field_varint(n, n);
  deaths.field_varint(1, 5);
  custom.field_varint(1, 7).field_varint(3, 8);
  rank.field_varint(5, 1).field_varint(8, 2);
  // plain holds just the fields that are kept, while noisy adds skipped ones around the same
  // values. Equal results show that skipping leaves no trace in the record.
  plain.field_varint(1, 9)
      .field_message(3, ProtoWriter().field_varint(1, 5))
      .field_message(5, ProtoWriter().field_message(41, ProtoWriter().field_varint(3, 8)))
      .field_message(32, ProtoWriter().field_varint(8, 2));
  noisy.field_varint(1, 9).field_message(3, deaths).field_message(5, ProtoWriter().field_message(41, custom));
  noisy.field_message(32, rank);
  for (uint32_t n : {7u, 16u, 24u, 34u, 40u, 47u, 49u}) noisy.field_string(n, "skipped");
  auto a = decode_players(contents_with_players({&plain}));
  auto b = decode_players(contents_with_players({&noisy}));
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a, b);
  // The wire value was 2, and a nonzero varint reads as true.
  EXPECT_EQ(b[0].player_rank_data->consumed_demotion_protection, true);
  EXPECT_EQ(b[0].stats[0].custom_user_stats[0], (CustomUserStat{std::nullopt, 8u}));
}

TEST(MatchPlayerTest, RepeatsMergeAndRepeatedScalarsAppend) {
  ProtoWriter equip1, equip2, hero1, hero2, player;
  // The two hero messages share field 25, so the second merges into the first: hero_xp goes from
  // 100 to 200, while the nested item lists join up as 11, then 22 and 33.
  equip1.field_message(1, ProtoWriter().field_varint(4, 11));
  equip2.field_message(1, ProtoWriter().field_varint(4, 22)).field_message(1, ProtoWriter().field_varint(4, 33));
  hero1.field_varint(1, 100).field_message(2, equip1);
  hero2.field_varint(1, 200).field_message(2, equip2);
  ProtoWriter packed;
  for (float f : {1.5f, -2.0f, 3.0f}) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    // Emits the float's bits lowest byte first, as the wire format requires, whatever the host's
    // byte order. For 1.5f, bits 0x3FC00000 become 00 00 C0 3F.
    for (int i = 0; i < 4; ++i) packed.raw({uint8_t(bits >> (8 * i))});
  }
  ProtoWriter buff;
  // Field 4 arrives once packed and once as a plain varint. Both forms must append to the same
  // list, giving 10, 20, 30.
  buff.field_string(1, "spirit").packed_varints(4, {10, 20}).field_varint(4, 30).field_float(5, 0.5f);
  player.field_message(25, hero1)
      .field_message(25, hero2)
      .field_bytes(21, packed.bytes())
      .field_float(21, 4.0f)
      .field_message(30, buff);
  auto players = decode_players(contents_with_players({&player}));
  ASSERT_EQ(players.size(), 1u);
  const Players& p = players[0];
  EXPECT_EQ(p.hero_data->hero_xp, 200u);
  ASSERT_EQ(p.hero_data->hero_equips->items.size(), 3u);
  EXPECT_EQ(p.hero_data->hero_equips->items[0].def_index, 11u);
  EXPECT_EQ(p.hero_data->hero_equips->items[2].def_index, 33u);
  EXPECT_EQ(p.stats_type_stat, (std::vector<float>{1.5f, -2.0f, 3.0f, 4.0f}));
  ASSERT_EQ(p.power_up_buffs.size(), 1u);
  EXPECT_EQ(p.power_up_buffs[0].type, "spirit");
  EXPECT_EQ(p.power_up_buffs[0].pickup_times_s, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(p.power_up_buffs[0].pickup_stat_values, (std::vector<float>{0.5f}));
}

TEST(MatchPlayerTest, ErrorContexts) {
  // Contexts are listed from the innermost field outwards, with the cause at the end, so this
  // shared tail follows the player's own field names.
  const std::string outer = "MatchInfo.players: CMsgMatchMetaDataContents.match_info: ";
  struct Case {
    const char* name;
    ProtoWriter player;
    std::string text;
  };
  ProtoWriter seven_bytes;
  // The length 7 holds one whole float (00 00 80 3F) and three stray bytes. The second float needs
  // four bytes and the input ends, hence the underflow.
  seven_bytes.key(21, 2).varint(7).raw({0, 0, 0x80, 0x3F, 1, 2, 3});
  ProtoWriter cut_stat;
  // Claims 20 bytes where two follow. The length itself is rejected, so the expected text names no
  // field inside the tracked stat.
  cut_stat.key(48, 2).varint(20).raw({0x08, 0x01});
  Case cases[] = {
      {"time_to_kill_s as varint", ProtoWriter().field_message(3, ProtoWriter().field_varint(2, 1)),
       failed("Deaths.time_to_kill_s: Players.death_details: " + outer +
              "invalid wire type: Varint (expected ThirtyTwoBit)")},
      {"kills as bytes", ProtoWriter().field_message(5, ProtoWriter().field_string(14, "x")),
       failed("PlayerStats.kills: Players.stats: " + outer + "invalid wire type: LengthDelimited (expected Varint)")},
      {"tracked stat value as bytes", ProtoWriter().field_message(48, ProtoWriter().field_string(2, "x")),
       failed("CMsgTrackedStat.tracked_stat_value: Players.player_tracked_stats: " + outer +
              "invalid wire type: LengthDelimited (expected Varint)")},
      {"tracked stat past the input", cut_stat, failed("Players.player_tracked_stats: " + outer + "buffer underflow")},
      {"xp grant reason",
       ProtoWriter().field_message(31, ProtoWriter().field_message(1, ProtoWriter().field_fixed32(3, 1))),
       failed("CMsgHeroXpGrant.reason: HeroXpReward.xp_grant: Players.hero_xp_rewards: " + outer +
              "invalid wire type: ThirtyTwoBit (expected Varint)")},
      {"packed floats of seven bytes", seven_bytes, failed("Players.stats_type_stat: " + outer + "buffer underflow")},
      {"power-up type not UTF-8", ProtoWriter().field_message(30, ProtoWriter().field_string(1, "\xED\xA0\x80")),
       failed("PowerUpBuff.type: Players.power_up_buffs: " + outer +
              "invalid string value: data is not UTF-8 encoded")},
      {"death position",
       ProtoWriter().field_message(3, ProtoWriter().field_message(10, ProtoWriter().field_varint(1, 1))),
       failed("Position.x: Deaths.death_pos: Players.death_details: " + outer +
              "invalid wire type: Varint (expected ThirtyTwoBit)")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_failure(contents_with_players({&c.player})), c.text);
  }
  // A seven-byte run followed by more input reads past its length instead.
  ProtoWriter followed = seven_bytes;
  // This adds the bytes 08 01, so the second float can now take 1, 2, 3 and 08. It ends one byte
  // past the run, which changes the error from an underflow to an exceeded length.
  followed.field_varint(1, 1);
  EXPECT_EQ(decode_failure(contents_with_players({&followed})),
            failed("Players.stats_type_stat: " + outer + "delimited length exceeded"));
}

TEST(MatchPlayerTest, FieldMergeKeepsTheReaderAfterTheValue) {
  ProtoWriter value;
  // Only values are written, no keys: the field number and wire type are passed in as if the
  // caller had already read the key.
  value.varint(77).varint(5);
  proto::Reader r(value.span());
  Players p;
  ASSERT_TRUE(decode_match_player(p, 12, proto::WireType::Varint, r));
  EXPECT_EQ(p.hero_id, 77u);
  // The skipped field must still consume its value 5, otherwise at_end() below would fail.
  ASSERT_TRUE(decode_match_player(p, 16, proto::WireType::Varint, r));  // skipped
  EXPECT_TRUE(r.at_end());
  Players expected;
  expected.hero_id = 77u;
  EXPECT_EQ(p, expected);
}

}  // namespace
}  // namespace vv::demo
