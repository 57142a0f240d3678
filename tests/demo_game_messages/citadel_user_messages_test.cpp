/*
 * Builds wire-format payloads by hand and checks what the Citadel user message decoders make of
 * them: the values of known fields, the skipping of others, and the text of the errors.
 * ProtoWriter takes the fields in the order of the calls, its span goes to one decode function,
 * and the result is compared field by field or as a whole record. Fields missing from a payload
 * stay empty optionals, so a missing value and a sent zero remain distinct.
 */
#include "demo/messages/game/citadel_user_messages.h"

#include <gtest/gtest.h>

#include "tests/demo_game_messages/message_test_util.h"

namespace vv::demo {
namespace {

using test::failed;
using test::outcome;
using test::ProtoWriter;
using test::vector3;

TEST(CitadelUserMessagesTest, EmptyPayloadsGiveEmptyRecords) {
  // Empty input is a valid message without fields, so decoding has to succeed and give a default
  // record. The results are dereferenced unchecked, which relies on that success.
  EXPECT_EQ(*decode_fire_bullets({}), CMsgFireBullets{});
  EXPECT_EQ(*decode_citadel_damage({}), CCitadelUserMessageDamage{});
  EXPECT_EQ(*decode_boss_killed({}), CCitadelUserMsgBossKilled{});
  EXPECT_EQ(*decode_hero_killed({}), CCitadelUserMsgHeroKilled{});
  EXPECT_EQ(*decode_abilities_changed({}), CCitadelUserMsgAbilitiesChanged{});
  EXPECT_EQ(*decode_important_ability_used({}), CCitadelUserMessageImportantAbilityUsed{});
  EXPECT_EQ(*decode_item_purchase_notification({}), CCitadelUserMessageItemPurchaseNotification{});
}

TEST(CitadelUserMessagesTest, DamageRoundTrip) {
  ProtoWriter w;
  // Some values are wider than their fields, to pin how they narrow: fields 8 and 14 keep just
  // their low 32 bits, while field 13 keeps all 64 and has its top and bottom bits set to show it.
  w.field_int32(1, 125)
      .field_varint(4, 1)
      .field_message(5, vector3(100, -200, 50))
      .field_varint(6, 17)
      .field_varint(8, 0xFFFFFFFFull)  // low 32 bits all set
      .field_varint(13, 0x8000000000000001ull)
      .field_varint(14, 0x1'0000'0007ull)
      .field_varint(19, 3)
      .field_varint(20, 90)
      .field_varint(21, 4)
      .field_varint(24, 2)
      .field_float(26, 12.5f)
      .field_varint(30, 99)  // skipped
      .field_varint(31, 6);
  auto d = decode_citadel_damage(w.span());
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->damage, 125);
  EXPECT_EQ(d->citadel_type, 1);
  EXPECT_EQ(d->origin, (CMsgVector{100, -200, 50, std::nullopt}));
  EXPECT_EQ(d->entindex_victim, 17);
  // 0xFFFFFFFF read as a signed 32-bit value is -1.
  EXPECT_EQ(d->entindex_attacker, -1);
  EXPECT_EQ(d->flags, 0x8000000000000001ull);
  // 0x100000007 loses bit 32, which leaves 7.
  EXPECT_EQ(d->ability_id, 7u);
  EXPECT_EQ(d->hits, 3);
  EXPECT_EQ(d->health_lost, 90);
  EXPECT_EQ(d->hitgroup_id, 4);
  // Sent as 2: a nonzero varint counts as true, not just 1.
  EXPECT_EQ(d->is_secondary_stat, true);
  EXPECT_EQ(d->crit_damage, 12.5f);
  EXPECT_EQ(d->attacker_subclass, 6);
  // The payload did not carry it, so it has to be absent rather than zero.
  EXPECT_FALSE(d->server_tick.has_value());
}

TEST(CitadelUserMessagesTest, FireBulletsRoundTripAndTracerMerges) {
  ProtoWriter angles;
  angles.field_float(1, 10).field_float(2, 20);
  ProtoWriter w;
  // Field 12 is a single message sent twice, so its parts merge, while field 13 below is repeated
  // and grows by one element per occurrence. The lone 0xFF in field 6 would be a cut key if it
  // were read as a message, so the field must be stepped over by its length.
  w.field_message(1, vector3(1, 2, 3))
      .field_message(2, angles)
      .field_varint(3, 5)                           // skipped
      .field_message(6, ProtoWriter().raw({0xFF}))  // skipped, whatever it carries
      .field_varint(5, 1234)
      .field_varint(7, 55)
      .field_float(18, 3000)
      .field_varint(25, 1)
      .field_message(12, ProtoWriter().field_varint(1, 0xAB00000000ull))
      .field_message(12, ProtoWriter().field_varint(2, 9));
  for (int i = 0; i < 3; ++i) w.field_message(13, ProtoWriter().field_varint(2, i));
  w.field_message(14, angles).field_message(30, vector3(4, 5, 6));
  auto b = decode_fire_bullets(w.span());
  ASSERT_TRUE(b) << b.error().display();
  EXPECT_EQ(b->origin, (CMsgVector{1, 2, 3, std::nullopt}));
  EXPECT_EQ(b->angles, (CMsgQAngle{10, 20, std::nullopt}));
  // Fields 2 and 14 carry the same bytes. The third angle was not sent, so it stays absent in
  // both.
  EXPECT_EQ(b->angles_original, b->angles);
  EXPECT_EQ(b->shooter_entity, 1234);
  EXPECT_EQ(b->ability, 55u);
  EXPECT_EQ(b->max_range, 3000.0f);
  EXPECT_EQ(b->ability_as_bullet, true);
  // The first occurrence supplied one value and the second the other; neither may wipe what the
  // other wrote. The first needs more than 32 bits and must not be cut.
  EXPECT_EQ(b->tracer_replacement, (TracerAssignment{0xAB00000000ull, 9u}));
  ASSERT_EQ(b->tracer_additional.size(), 3u);
  // Element 0 was sent an explicit zero, so it has to hold 0 and not an empty optional.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(b->tracer_additional[i], (TracerAssignment{std::nullopt, i}));
  EXPECT_EQ(b->target_pos, (CMsgVector{4, 5, 6, std::nullopt}));
}

TEST(CitadelUserMessagesTest, KillsAbilitiesAndItemsRoundTrip) {
  ProtoWriter hk;
  // Field 4 comes as a packed run of three and then as a single varint. The decoder has to accept
  // both forms and append in wire order, which gives 7, 8, 9, 10.
  hk.field_varint(1, 3)
      .field_varint(2, 4)
      .field_varint(3, 5)
      .packed_varints(4, {7, 8, 9})
      .field_varint(4, 10)
      .field_varint(5, 6)
      .field_varint(6, 2)
      .field_varint(7, 3)
      .field_varint(8, 150)
      .field_varint(9, 4001)
      .field_varint(10, 1);
  auto k = decode_hero_killed(hk.span());
  ASSERT_TRUE(k) << k.error().display();
  EXPECT_EQ(k->entindex_victim, 3);
  EXPECT_EQ(k->entindex_inflictor, 4);
  EXPECT_EQ(k->entindex_attacker, 5);
  EXPECT_EQ(k->entindex_assisters, (std::vector<int32_t>{7, 8, 9, 10}));
  EXPECT_EQ(k->entindex_scorer, 6);
  EXPECT_EQ(k->respawn_reason, 2);
  EXPECT_EQ(k->victim_team_number, 3);
  EXPECT_EQ(k->killfeed_gold, 150);
  EXPECT_EQ(k->killer_ability_id, 4001u);
  EXPECT_EQ(k->first_blood, true);

  ProtoWriter bk;
  bk.field_varint(1, 2).field_varint(3, 88).field_varint(5, 12).field_float(6, 601.5f).field_message(8, vector3(7, 8, 9));
  bk.field_varint(9, 500).field_varint(11, 1);
  auto boss = decode_boss_killed(bk.span());
  ASSERT_TRUE(boss) << boss.error().display();
  EXPECT_EQ(boss->objective_team, 2);
  EXPECT_EQ(boss->entity_killed, 88);
  EXPECT_EQ(boss->entity_killer, 12);
  EXPECT_EQ(boss->gametime, 601.5f);
  EXPECT_EQ(boss->entity_position, (CMsgVector{7, 8, 9, std::nullopt}));
  EXPECT_EQ(boss->killfeed_gold, 500);

  auto ac = decode_abilities_changed(ProtoWriter().field_int32(1, -1).field_varint(2, 90).field_varint(3, 2).span());
  ASSERT_TRUE(ac);
  EXPECT_EQ(*ac, (CCitadelUserMsgAbilitiesChanged{-1, 90u, 2}));

  auto ip = decode_item_purchase_notification(
      ProtoWriter().field_varint(1, 4).field_varint(2, 1001).field_varint(3, 0).field_varint(4, 1).span());
  ASSERT_TRUE(ip);
  // A flag sent as 0 is present and false, which differs from an absent flag.
  EXPECT_EQ(*ip, (CCitadelUserMessageItemPurchaseNotification{4, 1001u, false, true}));

  auto au = decode_important_ability_used(
      ProtoWriter().field_varint(1, 2).field_varint(2, 300).field_string(3, "ability_ult").span());
  ASSERT_TRUE(au);
  EXPECT_EQ(*au, (CCitadelUserMessageImportantAbilityUsed{2, 300, "ability_ult"}));
}

TEST(CitadelUserMessagesTest, ErrorContexts) {
  ProtoWriter origin, effectiveness, short_float, assisters, tracer, name;
  origin.field_message(1, ProtoWriter().field_varint(1, 3));
  effectiveness.field_varint(25, 1);
  // Wire type 5 promises four bytes, but three follow.
  short_float.key(26, 5).raw({1, 2, 3});
  // The length says 1, while 300 takes two bytes as a varint, so the run ends one byte late.
  assisters.key(4, 2).varint(1).varint(300);  // the packed run's last varint ends past its length
  tracer.field_varint(13, 1);
  name.field_string(3, "\xFF");
  // Contexts run from the innermost field outward: the vector's x, then the field that holds the
  // vector.
  EXPECT_EQ(outcome(decode_fire_bullets(origin.span())),
            failed("CMsgVector.x: CMsgFireBullets.origin: invalid wire type: Varint (expected ThirtyTwoBit)"));
  EXPECT_EQ(outcome(decode_citadel_damage(effectiveness.span())),
            failed("CCitadelUserMessageDamage.effectiveness: invalid wire type: Varint (expected ThirtyTwoBit)"));
  EXPECT_EQ(outcome(decode_citadel_damage(short_float.span())),
            failed("CCitadelUserMessageDamage.crit_damage: buffer underflow"));
  EXPECT_EQ(outcome(decode_hero_killed(assisters.span())),
            failed("CCitadelUserMsgHeroKilled.entindex_assisters: delimited length exceeded"));
  // The wrong wire type is reported against the list field itself, with no element field ahead of
  // it, because there is no element to read.
  EXPECT_EQ(outcome(decode_fire_bullets(tracer.span())),
            failed("CMsgFireBullets.tracer_additional: invalid wire type: Varint (expected LengthDelimited)"));
  EXPECT_EQ(outcome(decode_important_ability_used(name.span())),
            failed("CCitadelUserMessageImportantAbilityUsed.ability_name: invalid string value: data is not UTF-8 "
                   "encoded"));
}

}  // namespace
}  // namespace vv::demo
