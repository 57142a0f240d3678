/*
 * Checks the two steps that lead to the match information: the user message yields raw bytes, and
 * those bytes decode to the metadata contents. Payloads are nested ProtoWriters filled from the
 * inside out, with skipped fields and an overwide value mixed in. The tests compare the decoded
 * records, the way repeated occurrences merge, replace or append, and the context chain and cause
 * of each error.
 */
#include "demo/messages/game/match_metadata.h"

#include <gtest/gtest.h>

#include "tests/demo_game_messages/metadata_test_util.h"

namespace vv::demo {
namespace {

using test::bytes_of;
using test::contents_with_info;
using test::decode_failure;
using test::failed;
using test::outcome;
using test::ProtoWriter;

// Wraps the fields in contents, decodes them and returns a copy of the result. After a failed
// decode, or when the contents hold no match information, it returns a default MatchInfo, so the
// caller goes on with empty values.
MatchInfo decode_info(const ProtoWriter& info) {
  auto c = decode_match_metadata_contents(contents_with_info(info).span());
  EXPECT_TRUE(c) << c.error().display();
  return c && c->match_info ? *c->match_info : MatchInfo{};
}

TEST(MatchMetadataTest, PostMatchDetailsAndContents) {
  auto none = decode_post_match_details({});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->match_details.has_value());
  EXPECT_EQ(*decode_match_metadata_contents({}), CMsgMatchMetaDataContents{});

  // Present but empty stays present; as contents it has no match information.
  auto empty = decode_post_match_details(ProtoWriter().field_bytes(1, {}).field_varint(2, 5).span());
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->match_details.has_value());
  EXPECT_TRUE(empty->match_details->empty());
  EXPECT_EQ(*decode_match_metadata_contents(*empty->match_details), CMsgMatchMetaDataContents{});

  // The contents inside the user message, with a well-formed field 1 skipped.
  ProtoWriter contents;
  contents.field_message(1, ProtoWriter().field_varint(1, 5)).field_message(2, ProtoWriter().field_varint(1, 1800));
  // Field 1 of the user message is sent twice. It holds plain bytes at this stage, so the second
  // occurrence replaces the first, and the lone 9 must not end up in front of the contents.
  auto details =
      decode_post_match_details(ProtoWriter().field_bytes(1, bytes_of({9})).field_message(1, contents).span());
  ASSERT_TRUE(details);
  EXPECT_EQ(*details->match_details, contents.bytes());
  auto c = decode_match_metadata_contents(*details->match_details);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->match_info->duration_s, 1800u);

  // Two match_info fields merge: single fields of the second win, lists grow.
  ProtoWriter twice;
  // winning_team appears in the first message alone and has to survive the second, while duration
  // goes from 10 to 20 and each message adds one empty player.
  twice.field_message(2, ProtoWriter().field_varint(1, 10).field_varint(3, 2).field_message(4, ProtoWriter()));
  twice.field_message(2, ProtoWriter().field_varint(1, 20).field_message(4, ProtoWriter()));
  auto merged = decode_match_metadata_contents(twice.span());
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->match_info->duration_s, 20u);
  EXPECT_EQ(merged->match_info->winning_team, 2u);
  EXPECT_EQ(merged->match_info->players.size(), 2u);
}

TEST(MatchMetadataTest, MatchInfoRoundTripAndMerges) {
  ProtoWriter path1, path2, paths1, paths2, damage, info;
  // Field 6 comes as a packed run and then as a single varint; the two forms join in wire order to
  // 1, 2, 3.
  path1.field_varint(1, 0).field_float(2, -100).field_float(5, 100).packed_varints(6, {1, 2}).field_varint(6, 3);
  path1.field_varint(8, 99);  // skipped
  path2.field_varint(1, 1).packed_varints(11, {4});
  // The two messages in field 12 merge: version comes from the first, the interval of 1.0 gives
  // way to 0.5, and their paths add up to a list of two.
  paths1.field_varint(1, 2).field_float(2, 1.0f).field_message(5, path1);
  paths2.field_float(2, 0.5f).field_message(5, path2);
  ProtoWriter to_player, source, dealer, details;
  to_player.field_varint(1, 7).packed_varints(2, {10, 20}).field_varint(2, 30);
  source.field_varint(1, 5).field_varint(3, 6).field_message(2, to_player).field_varint(4, 2);  // 1 and 3 skipped
  dealer.field_varint(1, 4).field_message(2, source);
  details.packed_varints(1, {1, 2}).field_string(2, "bullet").field_string(2, "spirit");
  damage.field_message(1, dealer).packed_varints(2, {0, 180}).field_message(3, details);
  // The second duration replaces the 100 and is cut to its low 32 bits, so 2^32 + 2000 becomes
  // 2000. The match id in field 6 also needs more than 32 bits but keeps them.
  info.field_varint(1, 100)
      .field_varint(1, (1ull << 32) + 2000)
      .field_varint(6, 0x123456789ABCull)
      .field_varint(7, 1)
      .field_fixed64(31, 1)  // 7 and 31 skipped
      .field_message(11, ProtoWriter().field_varint(1, 3).field_varint(3, 1).field_varint(10, 2))
      .field_message(12, paths1)
      .field_message(12, paths2)
      .field_message(13, damage)
      .field_message(15, ProtoWriter().field_string(1, "stat").field_varint(2, 8))
      .field_varint(27, 0)
      .field_varint(26, 2)
      .packed_varints(28, {1, 2, 3})
      .field_varint(28, 4)
      .field_message(29, ProtoWriter().field_varint(1, 9).field_varint(2, 10))
      .field_message(30, ProtoWriter().field_varint(1, 2).field_message(2, ProtoWriter().field_varint(2, 6)))
      .field_message(37, ProtoWriter().field_varint(1, 5).field_bytes(2, bytes_of({1, 2, 3})).field_varint(4, 1))
      .field_message(4, ProtoWriter());
  MatchInfo m = decode_info(info);
  EXPECT_EQ(m.duration_s, 2000u);
  EXPECT_EQ(m.match_id, 0x123456789ABCull);
  Objective objective;
  // The payload also carried field 3 of the objective. The whole record is compared with just
  // these two values set, so anything stored from that field would break the match.
  objective.legacy_objective_id = 3u;
  objective.team = 2u;
  EXPECT_EQ(m.objectives, std::vector<Objective>{objective});
  ASSERT_TRUE(m.match_paths);
  EXPECT_EQ(m.match_paths->version, 2u);
  EXPECT_EQ(m.match_paths->interval_s, 0.5f);
  ASSERT_EQ(m.match_paths->paths.size(), 2u);
  EXPECT_EQ(m.match_paths->paths[0].x_min, -100.0f);
  EXPECT_EQ(m.match_paths->paths[0].x_pos, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(m.match_paths->paths[1].move_type, (std::vector<uint32_t>{4}));
  ASSERT_TRUE(m.damage_matrix);
  const DamageSource& src = m.damage_matrix->damage_dealers.at(0).damage_sources.at(0);
  // This is the 2 from field 4; the 5 and 6 in the skipped fields must not reach it.
  EXPECT_EQ(src.source_details_index, 2u);
  EXPECT_EQ(src.damage_to_players.at(0).damage, (std::vector<uint32_t>{10, 20, 30}));
  EXPECT_EQ(m.damage_matrix->sample_time_s, (std::vector<uint32_t>{0, 180}));
  EXPECT_EQ(m.damage_matrix->source_details->source_name, (std::vector<std::string>{"bullet", "spirit"}));
  EXPECT_EQ(m.custom_user_stats.at(0).name, "stat");
  // Sent as 0, so it is present and false. The eligibility flag below was sent as 2 and counts as
  // true.
  EXPECT_EQ(m.not_scored, false);
  EXPECT_EQ(m.rewards_eligible, true);
  EXPECT_EQ(m.team_score, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(m.match_tracked_stats, (std::vector<CMsgTrackedStat>{{9u, 10u}}));
  // Only the value was sent for this stat, so its id is absent rather than 0.
  EXPECT_EQ(m.teams.at(0).team_tracked_stats, (std::vector<CMsgTrackedStat>{{std::nullopt, 6u}}));
  EXPECT_EQ(m.extra_messages.at(0).contents, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(m.extra_messages.at(0).is_compressed, true);
  // The empty player message was written last, after higher field numbers, so the decoder cannot
  // rely on ascending order.
  EXPECT_EQ(m.players, std::vector<Players>{Players{}});
  EXPECT_FALSE(m.winning_team.has_value());
}

TEST(MatchMetadataTest, ErrorContexts) {
  const std::string contents = "CMsgMatchMetaDataContents.match_info: ";
  ProtoWriter cut_x_min;  // the whole input ends inside x_min
  // The three lengths fit the bytes at hand: 7 is a key, a length and 5 more, 5 is a key, a length
  // and 3 more, and 3 is a key and two bytes. Just the float comes up short, with two of its four
  // bytes, so the chain starts at x_min.
  cut_x_min.key(2, 2).varint(7).key(12, 2).varint(5).key(5, 2).varint(3).key(2, 5).raw({0, 0});
  ProtoWriter objective;  // the objective's length ends inside its last varint, more input follows
  // The length allows 2 bytes, but the key takes one and the varint 0x96 0x01 takes two. The extra
  // field behind it keeps the input from running out, so the cause is the exceeded length and not
  // an underflow.
  objective.key(11, 2).varint(2).key(1, 0).raw({0x96, 0x01}).field_varint(1, 5);
  ProtoWriter team_score;
  // The packed run claims one byte, while its single varint takes two.
  team_score.key(28, 2).varint(1).raw({0x96, 0x01});
  ProtoWriter truncated_score;
  // 0x96 has its continuation bit set and no byte follows. A varint cut off this way is reported
  // as invalid, unlike a cut float, which is an underflow.
  truncated_score.key(28, 0).raw({0x96});
  ProtoWriter long_info;
  // Ten bytes are promised and two remain. The error belongs to match_info itself, so no inner
  // field is named.
  long_info.key(2, 2).varint(10).raw({0x08, 0x01});
  ProtoWriter past_info;  // the last field of match_info runs past its length
  // Here the promised 2 bytes do exist, but the field inside takes 3: one for the key and two for
  // the varint.
  past_info.key(2, 2).varint(2).key(1, 0).raw({0x96, 0x01});
  ProtoWriter to_player, source, dealer, damage_matrix;
  // A slot sent as a fixed 32-bit value at the bottom of the damage messages gives the longest
  // chain in the table, with six names.
  to_player.field_fixed32(1, 0);
  source.field_message(2, to_player);
  dealer.field_message(2, source);
  damage_matrix.field_message(13, ProtoWriter().field_message(1, dealer));
  struct Case {
    const char* name;
    ProtoWriter input;
    std::string text;
  };
  // A bad value inside a message names its own field first and then the enclosing ones. A length
  // that does not fit is reported from the field that declared it, so the objective case starts at
  // MatchInfo.objectives and leaves out the varint that crossed the end.
  Case cases[] = {
      {"truncated x_min", cut_x_min,
       failed("Path.x_min: CMsgMatchPlayerPathsData.paths: MatchInfo.match_paths: " + contents + "buffer underflow")},
      {"x_min as varint",
       contents_with_info(
           ProtoWriter().field_message(12, ProtoWriter().field_message(5, ProtoWriter().field_varint(2, 1)))),
       failed("Path.x_min: CMsgMatchPlayerPathsData.paths: MatchInfo.match_paths: " + contents +
              "invalid wire type: Varint (expected ThirtyTwoBit)")},
      {"objective ending inside a varint", contents_with_info(objective),
       failed("MatchInfo.objectives: " + contents + "delimited length exceeded")},
      {"packed team_score overrun", contents_with_info(team_score),
       failed("MatchInfo.team_score: " + contents + "delimited length exceeded")},
      {"truncated team_score", contents_with_info(truncated_score),
       failed("MatchInfo.team_score: " + contents + "invalid varint")},
      {"stat name not UTF-8",
       contents_with_info(ProtoWriter().field_message(15, ProtoWriter().field_string(1, "\xC0\xAF"))),
       failed("CustomUserStatInfo.name: MatchInfo.custom_user_stats: " + contents +
              "invalid string value: data is not UTF-8 encoded")},
      {"team tracked stat",
       contents_with_info(
           ProtoWriter().field_message(30, ProtoWriter().field_message(2, ProtoWriter().field_string(1, "")))),
       failed("CMsgTrackedStat.tracked_stat_id: Teams.team_tracked_stats: MatchInfo.teams: " + contents +
              "invalid wire type: LengthDelimited (expected Varint)")},
      {"match tracked stat cut", contents_with_info(ProtoWriter().key(29, 2).varint(4).raw({8})),
       failed("MatchInfo.match_tracked_stats: " + contents + "buffer underflow")},
      {"damage to player", contents_with_info(damage_matrix),
       failed("DamageToPlayer.target_player_slot: DamageSource.damage_to_players: DamageDealer.damage_sources: "
              "CMsgMatchPlayerDamageMatrix.damage_dealers: MatchInfo.damage_matrix: " +
              contents + "invalid wire type: ThirtyTwoBit (expected Varint)")},
      {"match_info past the input", long_info, failed(contents + "buffer underflow")},
      {"match_info overrun", past_info, failed(contents + "delimited length exceeded")},
  };
  for (const auto& c : cases) {
    // Puts the case name into the failure output, since the comparison fails on the same line
    // whichever entry is at fault.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_failure(c.input), c.text);
  }

  EXPECT_EQ(
      outcome(decode_post_match_details(ProtoWriter().field_varint(1, 1).span())),
      failed("CCitadelUserMsgPostMatchDetails.match_details: invalid wire type: Varint (expected LengthDelimited)"));
  // Three bytes are promised and one follows. The user message is the outermost one here, so its
  // field is the whole chain.
  EXPECT_EQ(outcome(decode_post_match_details(ProtoWriter().key(1, 2).varint(3).raw({1}).span())),
            failed("CCitadelUserMsgPostMatchDetails.match_details: buffer underflow"));
}

}  // namespace
}  // namespace vv::demo
