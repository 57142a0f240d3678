/*
 * Decodes game user messages and a player info record, with one field table and schema per record
 * type. The decoders that return a record always use the schema. Those ending in _into clear the
 * caller's record so that it can be reused from message to message, and three of them first try a
 * hand-written switch over field keys. If that direct read fails, the record is cleared again and
 * the schema decodes the same payload from its start, so the schema settles both the final
 * contents and the error. Table and switch describe the same fields and must be changed together.
 */
#include "demo/messages/game/citadel_user_messages.h"

#include "demo/messages/game/direct_reader.h"

namespace vv::demo {

using proto::Kind;

namespace {

// Numbers 3 and 6 have no row. The table feeds both the schema and the constant in
// read_fire_bullets, so a row added here also needs a case there.
constexpr proto::FieldSpec kCMsgFireBulletsFields[] = {
    proto::message<&CMsgFireBullets::origin>(1, "origin", kCMsgVectorSchema),
    proto::message<&CMsgFireBullets::angles>(2, "angles", kCMsgQAngleSchema),
    proto::field<Kind::Int32, &CMsgFireBullets::seed>(4, "seed"),
    proto::field<Kind::Int32, &CMsgFireBullets::shooter_entity>(5, "shooter_entity"),
    proto::field<Kind::UInt32, &CMsgFireBullets::ability>(7, "ability"),
    proto::field<Kind::Float, &CMsgFireBullets::penetration_percent>(8, "penetration_percent"),
    proto::field<Kind::Float, &CMsgFireBullets::spread>(9, "spread"),
    proto::field<Kind::Bool, &CMsgFireBullets::fired_from_gun>(10, "fired_from_gun"),
    proto::field<Kind::Int32, &CMsgFireBullets::bullets_override>(11, "bullets_override"),
    proto::message<&CMsgFireBullets::tracer_replacement>(12, "tracer_replacement", kTracerAssignmentSchema),
    proto::message<&CMsgFireBullets::tracer_additional>(13, "tracer_additional", kTracerAssignmentSchema),
    proto::message<&CMsgFireBullets::angles_original>(14, "angles_original", kCMsgQAngleSchema),
    proto::field<Kind::Int32, &CMsgFireBullets::weapon_subclass_id>(15, "weapon_subclass_id"),
    proto::field<Kind::Int32, &CMsgFireBullets::shot_number>(16, "shot_number"),
    proto::field<Kind::Int32, &CMsgFireBullets::ignore_entity>(17, "ignore_entity"),
    proto::field<Kind::Float, &CMsgFireBullets::max_range>(18, "max_range"),
    proto::field<Kind::Int32, &CMsgFireBullets::shot_id>(19, "shot_id"),
    proto::field<Kind::Bool, &CMsgFireBullets::predict_hits_against_units>(20, "predict_hits_against_units"),
    proto::field<Kind::Float, &CMsgFireBullets::bullet_radius_override>(21, "bullet_radius_override"),
    proto::field<Kind::Float, &CMsgFireBullets::bullet_speed_override>(22, "bullet_speed_override"),
    proto::field<Kind::Float, &CMsgFireBullets::bullet_gravity_override>(23, "bullet_gravity_override"),
    proto::field<Kind::Int32, &CMsgFireBullets::muzzle_number>(24, "muzzle_number"),
    proto::field<Kind::Bool, &CMsgFireBullets::ability_as_bullet>(25, "ability_as_bullet"),
    proto::field<Kind::Bool, &CMsgFireBullets::friendly_fire>(26, "friendly_fire"),
    proto::field<Kind::Int32, &CMsgFireBullets::friendly_fire_damage_type>(27, "friendly_fire_damage_type"),
    proto::field<Kind::Int32, &CMsgFireBullets::bullet_state>(28, "bullet_state"),
    proto::field<Kind::Int32, &CMsgFireBullets::weapon_info_id>(29, "weapon_info_id"),
    proto::message<&CMsgFireBullets::target_pos>(30, "target_pos", kCMsgVectorSchema),
};
constexpr proto::RecordSchema<CMsgFireBullets> kCMsgFireBullets{"CMsgFireBullets", kCMsgFireBulletsFields};

// Number 30 has no row. pre_damage_deprecated and damage_absorbed_deprecated are integers at 2 and
// 10, while pre_damage and damage_absorbed are floats at 27 and 28. Nothing here copies a value
// from one form to the other, so a reader of the record has to choose.
constexpr proto::FieldSpec kCCitadelUserMessageDamageFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::damage>(1, "damage"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::pre_damage_deprecated>(2, "pre_damage_deprecated"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::type>(3, "type"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::citadel_type>(4, "citadel_type"),
    proto::message<&CCitadelUserMessageDamage::origin>(5, "origin", kCMsgVectorSchema),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::entindex_victim>(6, "entindex_victim"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::entindex_inflictor>(7, "entindex_inflictor"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::entindex_attacker>(8, "entindex_attacker"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::entindex_ability>(9, "entindex_ability"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::damage_absorbed_deprecated>(10, "damage_absorbed_deprecated"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::victim_health_max>(11, "victim_health_max"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::victim_health_new>(12, "victim_health_new"),
    proto::field<Kind::UInt64, &CCitadelUserMessageDamage::flags>(13, "flags"),
    proto::field<Kind::UInt32, &CCitadelUserMessageDamage::ability_id>(14, "ability_id"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::attacker_class>(15, "attacker_class"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::victim_class>(16, "victim_class"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::victim_shield_max>(17, "victim_shield_max"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::victim_shield_new>(18, "victim_shield_new"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::hits>(19, "hits"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::health_lost>(20, "health_lost"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::hitgroup_id>(21, "hitgroup_id"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::entindex_attacking_object>(22, "entindex_attacking_object"),
    proto::message<&CCitadelUserMessageDamage::damage_direction>(23, "damage_direction", kCMsgVectorSchema),
    proto::field<Kind::Bool, &CCitadelUserMessageDamage::is_secondary_stat>(24, "is_secondary_stat"),
    proto::field<Kind::Float, &CCitadelUserMessageDamage::effectiveness>(25, "effectiveness"),
    proto::field<Kind::Float, &CCitadelUserMessageDamage::crit_damage>(26, "crit_damage"),
    proto::field<Kind::Float, &CCitadelUserMessageDamage::pre_damage>(27, "pre_damage"),
    proto::field<Kind::Float, &CCitadelUserMessageDamage::damage_absorbed>(28, "damage_absorbed"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::server_tick>(29, "server_tick"),
    proto::field<Kind::Int32, &CCitadelUserMessageDamage::attacker_subclass>(31, "attacker_subclass"),
};
constexpr proto::RecordSchema<CCitadelUserMessageDamage> kCCitadelUserMessageDamage{"CCitadelUserMessageDamage",
                                                                                    kCCitadelUserMessageDamageFields};

// This message has no direct reader, so the table is the only place to edit when a field is added.
constexpr proto::FieldSpec kCCitadelUserMsgBossKilledFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::objective_team>(1, "objective_team"),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::objective_mask_change>(2, "objective_mask_change"),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::entity_killed>(3, "entity_killed"),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::entity_killed_class>(4, "entity_killed_class"),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::entity_killer>(5, "entity_killer"),
    proto::field<Kind::Float, &CCitadelUserMsgBossKilled::gametime>(6, "gametime"),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::bosses_remaining>(7, "bosses_remaining"),
    proto::message<&CCitadelUserMsgBossKilled::entity_position>(8, "entity_position", kCMsgVectorSchema),
    proto::field<Kind::Int32, &CCitadelUserMsgBossKilled::killfeed_gold>(9, "killfeed_gold"),
    proto::field<Kind::UInt32, &CCitadelUserMsgBossKilled::killer_ability_id>(10, "killer_ability_id"),
};
constexpr proto::RecordSchema<CCitadelUserMsgBossKilled> kCCitadelUserMsgBossKilled{"CCitadelUserMsgBossKilled",
                                                                                    kCCitadelUserMsgBossKilledFields};

// entindex_assisters is the list member here, which decode_hero_killed_into treats specially when
// it clears the record. Its row looks like that of the single integers around it.
constexpr proto::FieldSpec kCCitadelUserMsgHeroKilledFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::entindex_victim>(1, "entindex_victim"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::entindex_inflictor>(2, "entindex_inflictor"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::entindex_attacker>(3, "entindex_attacker"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::entindex_assisters>(4, "entindex_assisters"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::entindex_scorer>(5, "entindex_scorer"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::respawn_reason>(6, "respawn_reason"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::victim_team_number>(7, "victim_team_number"),
    proto::field<Kind::Int32, &CCitadelUserMsgHeroKilled::killfeed_gold>(8, "killfeed_gold"),
    proto::field<Kind::UInt32, &CCitadelUserMsgHeroKilled::killer_ability_id>(9, "killer_ability_id"),
    proto::field<Kind::Bool, &CCitadelUserMsgHeroKilled::first_blood>(10, "first_blood"),
};
constexpr proto::RecordSchema<CCitadelUserMsgHeroKilled> kCCitadelUserMsgHeroKilled{"CCitadelUserMsgHeroKilled",
                                                                                    kCCitadelUserMsgHeroKilledFields};

constexpr proto::FieldSpec kCCitadelUserMsgAbilitiesChangedFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMsgAbilitiesChanged::purchaser_player_slot>(1, "purchaser_player_slot"),
    proto::field<Kind::UInt32, &CCitadelUserMsgAbilitiesChanged::ability_id>(2, "ability_id"),
    proto::field<Kind::Int32, &CCitadelUserMsgAbilitiesChanged::change>(3, "change"),
};
constexpr proto::RecordSchema<CCitadelUserMsgAbilitiesChanged> kCCitadelUserMsgAbilitiesChanged{
    "CCitadelUserMsgAbilitiesChanged", kCCitadelUserMsgAbilitiesChangedFields};

// A second table further down describes the same wire message for ImportantAbilityUsedView. Keep
// the numbers and kinds of the two in step.
constexpr proto::FieldSpec kCCitadelUserMessageImportantAbilityUsedFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMessageImportantAbilityUsed::player>(1, "player"),
    proto::field<Kind::Int32, &CCitadelUserMessageImportantAbilityUsed::caster>(2, "caster"),
    proto::field<Kind::String, &CCitadelUserMessageImportantAbilityUsed::ability_name>(3, "ability_name"),
};
constexpr proto::RecordSchema<CCitadelUserMessageImportantAbilityUsed> kCCitadelUserMessageImportantAbilityUsed{
    "CCitadelUserMessageImportantAbilityUsed", kCCitadelUserMessageImportantAbilityUsedFields};

constexpr proto::FieldSpec kCCitadelUserMessageItemPurchaseNotificationFields[] = {
    proto::field<Kind::Int32, &CCitadelUserMessageItemPurchaseNotification::userid>(1, "userid"),
    proto::field<Kind::UInt32, &CCitadelUserMessageItemPurchaseNotification::ability_id>(2, "ability_id"),
    proto::field<Kind::Bool, &CCitadelUserMessageItemPurchaseNotification::sell>(3, "sell"),
    proto::field<Kind::Bool, &CCitadelUserMessageItemPurchaseNotification::quickbuy>(4, "quickbuy"),
};
constexpr proto::RecordSchema<CCitadelUserMessageItemPurchaseNotification> kCCitadelUserMessageItemPurchaseNotification{
    "CCitadelUserMessageItemPurchaseNotification", kCCitadelUserMessageItemPurchaseNotificationFields};

// xuid and steamid are eight-byte fixed values, not varints. Their keys are 2 << 3 | 1 = 17 and 4
// << 3 | 1 = 33, where a varint steamid would have key 32, so UInt64 would not match these fields.
constexpr proto::FieldSpec kCMsgPlayerInfoFields[] = {
    proto::field<Kind::String, &CMsgPlayerInfo::name>(1, "name"),
    proto::field<Kind::Fixed64, &CMsgPlayerInfo::xuid>(2, "xuid"),
    proto::field<Kind::Int32, &CMsgPlayerInfo::userid>(3, "userid"),
    proto::field<Kind::Fixed64, &CMsgPlayerInfo::steamid>(4, "steamid"),
    proto::field<Kind::Bool, &CMsgPlayerInfo::fakeplayer>(5, "fakeplayer"),
    proto::field<Kind::Bool, &CMsgPlayerInfo::ishltv>(6, "ishltv"),
};
constexpr proto::RecordSchema<CMsgPlayerInfo> kCMsgPlayerInfo{"CMsgPlayerInfo", kCMsgPlayerInfoFields};

// Binds the fields of the important-ability message to the view record. The direct reader and its
// schema fallback both work from this table.
constexpr proto::FieldSpec kImportantAbilityUsedViewFields[] = {
    proto::field<Kind::Int32, &ImportantAbilityUsedView::player>(1, "player"),
    proto::field<Kind::Int32, &ImportantAbilityUsedView::caster>(2, "caster"),
    proto::field<Kind::String, &ImportantAbilityUsedView::ability_name>(3, "ability_name"),
};
// The name given is that of the wire message and not of the C++ type, so both records go by one
// message name.
constexpr proto::RecordSchema<ImportantAbilityUsedView> kImportantAbilityUsedView{
    "CCitadelUserMessageImportantAbilityUsed", kImportantAbilityUsedViewFields};

// The direct readers of the three messages every tick carries (see direct_reader.h).
using direct::key;
using direct::value;

// Fills m from the payload field by field and returns false when the direct walk does not succeed.
// By then m may hold some of the fields, so the caller has to clear it before decoding again.
// Fields that are not in the payload are left untouched, which is why the record must also be
// clean on entry.
bool read_damage(CCitadelUserMessageDamage& m, std::span<const uint8_t> payload) {
  // Computed at compile time from the same table the schema uses, so it follows the table's rows
  // by itself. The switch below does not and has to be edited by hand.
  constexpr uint64_t kListed = direct::listed(kCCitadelUserMessageDamageFields);
  direct::Cursor c(payload);
  return direct::fields(c, kListed, [&](direct::Cursor& in, uint32_t k) -> int {
    // The key joins the field number and the wire type, so one comparison checks both. In the
    // protobuf encoding damage as a varint has key 1 << 3 | 0 = 8, and origin as a nested message
    // has 5 << 3 | 2 = 42.
    switch (k) {
      case key<Kind::Int32>(1): return value<Kind::Int32>(in, m.damage);
      case key<Kind::Int32>(2): return value<Kind::Int32>(in, m.pre_damage_deprecated);
      case key<Kind::Int32>(3): return value<Kind::Int32>(in, m.type);
      case key<Kind::Int32>(4): return value<Kind::Int32>(in, m.citadel_type);
      case key<Kind::Message>(5): return direct::vector(in, m.origin);
      case key<Kind::Int32>(6): return value<Kind::Int32>(in, m.entindex_victim);
      case key<Kind::Int32>(7): return value<Kind::Int32>(in, m.entindex_inflictor);
      case key<Kind::Int32>(8): return value<Kind::Int32>(in, m.entindex_attacker);
      case key<Kind::Int32>(9): return value<Kind::Int32>(in, m.entindex_ability);
      case key<Kind::Int32>(10): return value<Kind::Int32>(in, m.damage_absorbed_deprecated);
      case key<Kind::Int32>(11): return value<Kind::Int32>(in, m.victim_health_max);
      case key<Kind::Int32>(12): return value<Kind::Int32>(in, m.victim_health_new);
      // flags is the one 64-bit varint of this message. Reading it with a 32-bit kind could lose
      // the upper bits.
      case key<Kind::UInt64>(13): return value<Kind::UInt64>(in, m.flags);
      // Int32, UInt32, UInt64 and Bool share wire type 0, so their keys can't reveal a wrong kind.
      // The kind given to value has to match the table row, or the two decode paths may disagree
      // without any error.
      case key<Kind::UInt32>(14): return value<Kind::UInt32>(in, m.ability_id);
      case key<Kind::Int32>(15): return value<Kind::Int32>(in, m.attacker_class);
      case key<Kind::Int32>(16): return value<Kind::Int32>(in, m.victim_class);
      case key<Kind::Int32>(17): return value<Kind::Int32>(in, m.victim_shield_max);
      case key<Kind::Int32>(18): return value<Kind::Int32>(in, m.victim_shield_new);
      case key<Kind::Int32>(19): return value<Kind::Int32>(in, m.hits);
      case key<Kind::Int32>(20): return value<Kind::Int32>(in, m.health_lost);
      case key<Kind::Int32>(21): return value<Kind::Int32>(in, m.hitgroup_id);
      case key<Kind::Int32>(22): return value<Kind::Int32>(in, m.entindex_attacking_object);
      case key<Kind::Message>(23): return direct::vector(in, m.damage_direction);
      case key<Kind::Bool>(24): return value<Kind::Bool>(in, m.is_secondary_stat);
      // Floats are four-byte values with wire type 5, so effectiveness has key 25 << 3 | 5 = 205.
      // The same number sent as a varint would have key 200 and match no case.
      case key<Kind::Float>(25): return value<Kind::Float>(in, m.effectiveness);
      case key<Kind::Float>(26): return value<Kind::Float>(in, m.crit_damage);
      case key<Kind::Float>(27): return value<Kind::Float>(in, m.pre_damage);
      case key<Kind::Float>(28): return value<Kind::Float>(in, m.damage_absorbed);
      case key<Kind::Int32>(29): return value<Kind::Int32>(in, m.server_tick);
      // The cases jump from 29 to 31, just as the table does.
      case key<Kind::Int32>(31): return value<Kind::Int32>(in, m.attacker_subclass);
      // -1 reports a key that no case took: either a number without a case or a known number with
      // another wire type, such as field 1 sent length-delimited with key 10 in place of 8.
      default: return -1;
    }
  });
}

// Works like read_damage, with nested angles and tracer assignments besides the vectors. It has
// the same contract: a clean record on entry, and a record to be thrown away when the result is
// false.
bool read_fire_bullets(CMsgFireBullets& m, std::span<const uint8_t> payload) {
  // Taken from the fire-bullets table, so the constant and the switch must name the same numbers:
  // 1, 2, 4, 5 and 7 to 30.
  constexpr uint64_t kListed = direct::listed(kCMsgFireBulletsFields);
  direct::Cursor c(payload);
  return direct::fields(c, kListed, [&](direct::Cursor& in, uint32_t k) -> int {
    switch (k) {
      // A nested message has wire type 2, which gives origin the key 1 << 3 | 2 = 10. Its contents
      // are read by a helper matching the inner type, so vector and qangle must not be swapped
      // even though their keys are built alike.
      case key<Kind::Message>(1): return direct::vector(in, m.origin);
      case key<Kind::Message>(2): return direct::qangle(in, m.angles);
      case key<Kind::Int32>(4): return value<Kind::Int32>(in, m.seed);
      case key<Kind::Int32>(5): return value<Kind::Int32>(in, m.shooter_entity);
      case key<Kind::UInt32>(7): return value<Kind::UInt32>(in, m.ability);
      case key<Kind::Float>(8): return value<Kind::Float>(in, m.penetration_percent);
      case key<Kind::Float>(9): return value<Kind::Float>(in, m.spread);
      case key<Kind::Bool>(10): return value<Kind::Bool>(in, m.fired_from_gun);
      case key<Kind::Int32>(11): return value<Kind::Int32>(in, m.bullets_override);
      case key<Kind::Message>(12): return direct::tracer_assignment(in, m.tracer_replacement);
      // Uses the same helper as tracer_replacement, but the target is a list. Entries stored
      // before a later field fails would still be in the record, which is one reason the caller
      // clears it before the fallback.
      case key<Kind::Message>(13): return direct::tracer_assignment(in, m.tracer_additional);
      case key<Kind::Message>(14): return direct::qangle(in, m.angles_original);
      case key<Kind::Int32>(15): return value<Kind::Int32>(in, m.weapon_subclass_id);
      case key<Kind::Int32>(16): return value<Kind::Int32>(in, m.shot_number);
      case key<Kind::Int32>(17): return value<Kind::Int32>(in, m.ignore_entity);
      case key<Kind::Float>(18): return value<Kind::Float>(in, m.max_range);
      case key<Kind::Int32>(19): return value<Kind::Int32>(in, m.shot_id);
      case key<Kind::Bool>(20): return value<Kind::Bool>(in, m.predict_hits_against_units);
      case key<Kind::Float>(21): return value<Kind::Float>(in, m.bullet_radius_override);
      case key<Kind::Float>(22): return value<Kind::Float>(in, m.bullet_speed_override);
      case key<Kind::Float>(23): return value<Kind::Float>(in, m.bullet_gravity_override);
      case key<Kind::Int32>(24): return value<Kind::Int32>(in, m.muzzle_number);
      case key<Kind::Bool>(25): return value<Kind::Bool>(in, m.ability_as_bullet);
      case key<Kind::Bool>(26): return value<Kind::Bool>(in, m.friendly_fire);
      case key<Kind::Int32>(27): return value<Kind::Int32>(in, m.friendly_fire_damage_type);
      case key<Kind::Int32>(28): return value<Kind::Int32>(in, m.bullet_state);
      case key<Kind::Int32>(29): return value<Kind::Int32>(in, m.weapon_info_id);
      // The highest number in the switch; its key 30 << 3 | 2 = 242 no longer fits in one varint
      // byte, as is true of fields from 16 upward.
      case key<Kind::Message>(30): return direct::vector(in, m.target_pos);
      default: return -1;
    }
  });
}

// The smallest of the direct readers, working on the view record and not on
// CCitadelUserMessageImportantAbilityUsed. decode_important_ability_used does not pass through it.
bool read_important_ability_used(ImportantAbilityUsedView& m, std::span<const uint8_t> payload) {
  constexpr uint64_t kListed = direct::listed(kImportantAbilityUsedViewFields);
  direct::Cursor c(payload);
  return direct::fields(c, kListed, [&](direct::Cursor& in, uint32_t k) -> int {
    switch (k) {
      case key<Kind::Int32>(1): return value<Kind::Int32>(in, m.player);
      case key<Kind::Int32>(2): return value<Kind::Int32>(in, m.caster);
      // A string is length-delimited, so this key is 3 << 3 | 2 = 26. A nested message or a byte
      // field with number 3 would have the same key, and only the kind given here makes it text.
      case key<Kind::String>(3): return value<Kind::String>(in, m.ability_name);
      default: return -1;
    }
  });
}

// Empties a record; the list keeps its capacity.
template <class R, class L>
void reset_keeping(R& record, L R::*list) {
  // The list has to be moved out before the record is replaced, since the assignment below would
  // otherwise discard its storage.
  L keep = std::move(record.*list);
  // Clearing removes the old elements but leaves the storage. A vector that held 8 entries comes
  // back with size 0 and room for at least 8, so the next message of that size needs no new
  // allocation for the list itself.
  keep.clear();
  // Puts every other member back to its default, and gives the moved-from list a definite state
  // before it is refilled.
  record = R{};
  record.*list = std::move(keep);
}

}  // namespace

// The parameter hides the value helper brought in by the using-declaration above, so that helper
// can't be called by its short name in this body.
proto::ProtoResult<CMsgPlayerInfo> decode_player_info(std::span<const uint8_t> value) {
  return proto::decode_message(kCMsgPlayerInfo, value);
}

// Builds a new record through the schema alone and does not use read_fire_bullets. For a payload
// the direct reader accepts, both routes are expected to give equal records, so a comparison of
// the two can expose a case that has drifted from its table row.
proto::ProtoResult<CMsgFireBullets> decode_fire_bullets(std::span<const uint8_t> payload) {
  return proto::decode_message(kCMsgFireBullets, payload);
}

// Like decode_fire_bullets, this bypasses the direct reader; decode_citadel_damage_into is the
// form that tries it.
proto::ProtoResult<CCitadelUserMessageDamage> decode_citadel_damage(std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMessageDamage, payload);
}

proto::ProtoResult<CCitadelUserMsgBossKilled> decode_boss_killed(std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMsgBossKilled, payload);
}

proto::ProtoResult<CCitadelUserMsgHeroKilled> decode_hero_killed(std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMsgHeroKilled, payload);
}

proto::ProtoResult<CCitadelUserMsgAbilitiesChanged> decode_abilities_changed(std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMsgAbilitiesChanged, payload);
}

// Fills the record type that is separate from the view, through that type's own schema. A change
// to the view table has no effect here.
proto::ProtoResult<CCitadelUserMessageImportantAbilityUsed> decode_important_ability_used(
    std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMessageImportantAbilityUsed, payload);
}

proto::ProtoResult<CCitadelUserMessageItemPurchaseNotification> decode_item_purchase_notification(
    std::span<const uint8_t> payload) {
  return proto::decode_message(kCCitadelUserMessageItemPurchaseNotification, payload);
}

// Meant for a record that is reused between messages. Whatever out held before is lost, even when
// decoding fails.
proto::ProtoStatus decode_fire_bullets_into(CMsgFireBullets& out, std::span<const uint8_t> payload) {
  // Absent fields are not written by the direct reader, so without this reset they would keep
  // values from the previous message. The tracer list keeps its storage for the next fill.
  reset_keeping(out, &CMsgFireBullets::tracer_additional);
  // An empty status means success. A failed direct read is not reported to the caller and only
  // leads to the second attempt.
  if (read_fire_bullets(out, payload)) return {};
  // The failed attempt may have stored fields and tracer entries already. If two entries had been
  // added before the failure, they must be gone before the payload is read again from its first
  // byte.
  reset_keeping(out, &CMsgFireBullets::tracer_additional);
  // The schema pass has the last word, so any error the caller sees comes from here.
  return proto::decode_message_into(kCMsgFireBullets, out, payload);
}

proto::ProtoStatus decode_citadel_damage_into(CCitadelUserMessageDamage& out, std::span<const uint8_t> payload) {
  // Needed because the direct reader writes only the fields it meets. If the last message set
  // crit_damage and this one lacks field 26, the old number would otherwise remain. The record has
  // no list passed to reset_keeping, so plain assignment is used.
  out = {};
  if (read_damage(out, payload)) return {};
  // Drops fields stored before the direct read gave up, so the result never mixes two attempts.
  out = {};
  return proto::decode_message_into(kCCitadelUserMessageDamage, out, payload);
}

// Goes straight to the schema, so a single reset is enough.
proto::ProtoStatus decode_boss_killed_into(CCitadelUserMsgBossKilled& out, std::span<const uint8_t> payload) {
  out = {};
  return proto::decode_message_into(kCCitadelUserMsgBossKilled, out, payload);
}

proto::ProtoStatus decode_hero_killed_into(CCitadelUserMsgHeroKilled& out, std::span<const uint8_t> payload) {
  // Keeps the storage of the assister list across messages while emptying it, so assisters of an
  // earlier kill can't appear in this one.
  reset_keeping(out, &CCitadelUserMsgHeroKilled::entindex_assisters);
  return proto::decode_message_into(kCCitadelUserMsgHeroKilled, out, payload);
}

// The record is cleared before decoding, so a failure does not leave the previous change behind to
// be taken for a new one.
proto::ProtoStatus decode_abilities_changed_into(CCitadelUserMsgAbilitiesChanged& out, std::span<const uint8_t> payload) {
  out = {};
  return proto::decode_message_into(kCCitadelUserMsgAbilitiesChanged, out, payload);
}

proto::ProtoStatus decode_important_ability_used_into(ImportantAbilityUsedView& out, std::span<const uint8_t> payload) {
  // As ability_name may be absent, a name from the previous message has to be removed before the
  // read.
  out = {};
  if (read_important_ability_used(out, payload)) return {};
  // The second reset matters when, say, player was stored and ability_name then failed; the schema
  // pass starts from an empty record and not from that half.
  out = {};
  return proto::decode_message_into(kImportantAbilityUsedView, out, payload);
}

// A new list member in this record would lose its storage on each call, since the reset is a plain
// assignment; reset_keeping is the form to use then, as for the assisters and tracers.
proto::ProtoStatus decode_item_purchase_notification_into(CCitadelUserMessageItemPurchaseNotification& out,
                                                          std::span<const uint8_t> payload) {
  out = {};
  return proto::decode_message_into(kCCitadelUserMessageItemPurchaseNotification, out, payload);
}

}  // namespace vv::demo
