/*
 * Holds plain records for decoded game payloads and the functions that fill them. Scalar, text and
 * nested fields are optional, so a field missing from the payload stays distinct from one sent as
 * zero or empty, while repeated fields are vectors with no presence flag. Message payloads can be
 * decoded in two ways: a returning form builds a fresh record per call, and a decode-into form
 * refills one the caller keeps, which suits messages that arrive often. Both report failure
 * through their return value, so test it before reading the record.
 */
#pragma once
// Deadlock user messages and the fire-bullets game event read by the replay parser. Each decoder is
// a pure function of the payload; the records own their texts and lists.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "demo/messages/game/small_messages.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

// Payload types of the messages decoded here.
enum class GameMessageType : uint32_t {
  // The fixed uint32_t base lets a raw type number be cast to this enum even when no enumerator
  // matches, so a switch over the result still needs a path for numbers such as 146.
  UM_ParticleManager = 145,
  k_EUserMsg_Damage = 300,
  k_EUserMsg_AbilitiesChanged = 309,
  // Its payload goes to decode_post_match_details in match_metadata.cpp.
  k_EUserMsg_PostMatchDetails = 316,
  k_EUserMsg_HeroKilled = 319,
  k_EUserMsg_BossKilled = 347,
  k_EUserMsg_ItemPurchaseNotification = 360,
  k_EUserMsg_ImportantAbilityUsed = 365,
  GE_FireBullets = 450,
};

// The fire-bullets game event (450).
struct CMsgFireBullets {
  // Presence has two layers here: the vector itself and then each coordinate. Test both before
  // using a number, since a present origin may still lack x.
  std::optional<CMsgVector> origin;
  std::optional<CMsgQAngle> angles;
  std::optional<int32_t> seed;
  std::optional<int32_t> shooter_entity;
  std::optional<uint32_t> ability;
  std::optional<float> penetration_percent;
  std::optional<float> spread;
  std::optional<bool> fired_from_gun;
  std::optional<int32_t> bullets_override;
  std::optional<TracerAssignment> tracer_replacement;
  // Gains one element per occurrence in the payload, in the order read, whereas repeats of the
  // single tracer_replacement merge into one record.
  std::vector<TracerAssignment> tracer_additional;
  std::optional<CMsgQAngle> angles_original;
  std::optional<int32_t> weapon_subclass_id;
  std::optional<int32_t> shot_number;
  std::optional<int32_t> ignore_entity;
  std::optional<float> max_range;
  std::optional<int32_t> shot_id;
  std::optional<bool> predict_hits_against_units;
  std::optional<float> bullet_radius_override;
  std::optional<float> bullet_speed_override;
  std::optional<float> bullet_gravity_override;
  std::optional<int32_t> muzzle_number;
  std::optional<bool> ability_as_bullet;
  std::optional<bool> friendly_fire;
  std::optional<int32_t> friendly_fire_damage_type;
  std::optional<int32_t> bullet_state;
  std::optional<int32_t> weapon_info_id;
  std::optional<CMsgVector> target_pos;
  // Compares member by member, an absent optional being unequal to one holding zero. Floats use
  // ordinary equality, so a record with a NaN differs even from its own copy. Members added later
  // are compared without further work.
  bool operator==(const CMsgFireBullets&) const = default;
};

// The damage user message (300).
struct CCitadelUserMessageDamage {
  std::optional<int32_t> damage;
  // The integer here and the float pre_damage below are separate members, as are
  // damage_absorbed_deprecated and damage_absorbed. A payload may set either, both or neither, so
  // choose by presence.
  std::optional<int32_t> pre_damage_deprecated;
  std::optional<int32_t> type;
  std::optional<int32_t> citadel_type;
  std::optional<CMsgVector> origin;
  std::optional<int32_t> entindex_victim;
  std::optional<int32_t> entindex_inflictor;
  std::optional<int32_t> entindex_attacker;
  std::optional<int32_t> entindex_ability;
  std::optional<int32_t> damage_absorbed_deprecated;
  std::optional<int32_t> victim_health_max;
  std::optional<int32_t> victim_health_new;
  // Narrowing this to 32 bits for a test would drop the flags from bit 32 up.
  std::optional<uint64_t> flags;
  std::optional<uint32_t> ability_id;
  std::optional<int32_t> attacker_class;
  std::optional<int32_t> victim_class;
  std::optional<int32_t> victim_shield_max;
  std::optional<int32_t> victim_shield_new;
  std::optional<int32_t> hits;
  std::optional<int32_t> health_lost;
  std::optional<int32_t> hitgroup_id;
  std::optional<int32_t> entindex_attacking_object;
  std::optional<CMsgVector> damage_direction;
  std::optional<bool> is_secondary_stat;
  std::optional<float> effectiveness;
  std::optional<float> crit_damage;
  std::optional<float> pre_damage;
  std::optional<float> damage_absorbed;
  std::optional<int32_t> server_tick;
  std::optional<int32_t> attacker_subclass;
  bool operator==(const CCitadelUserMessageDamage&) const = default;
};

// The boss-killed user message (347).
struct CCitadelUserMsgBossKilled {
  std::optional<int32_t> objective_team;
  // The type is signed, so a value with only bit 31 set reads as -2147483648. Convert to uint32_t
  // before shifting or counting bits.
  std::optional<int32_t> objective_mask_change;
  std::optional<int32_t> entity_killed;
  std::optional<int32_t> entity_killed_class;
  std::optional<int32_t> entity_killer;
  std::optional<float> gametime;
  std::optional<int32_t> bosses_remaining;
  std::optional<CMsgVector> entity_position;
  std::optional<int32_t> killfeed_gold;
  std::optional<uint32_t> killer_ability_id;
  bool operator==(const CCitadelUserMsgBossKilled&) const = default;
};

// The hero-killed user message (319).
struct CCitadelUserMsgHeroKilled {
  std::optional<int32_t> entindex_victim;
  std::optional<int32_t> entindex_inflictor;
  std::optional<int32_t> entindex_attacker;
  // An empty list is the only sign that no assisters were sent. The decode-into form clears it but
  // keeps its storage, which saves allocations when one record serves many kills.
  std::vector<int32_t> entindex_assisters;
  std::optional<int32_t> entindex_scorer;
  std::optional<int32_t> respawn_reason;
  std::optional<int32_t> victim_team_number;
  std::optional<int32_t> killfeed_gold;
  std::optional<uint32_t> killer_ability_id;
  std::optional<bool> first_blood;
  bool operator==(const CCitadelUserMsgHeroKilled&) const = default;
};

// The abilities-changed user message (309).
struct CCitadelUserMsgAbilitiesChanged {
  std::optional<int32_t> purchaser_player_slot;
  std::optional<uint32_t> ability_id;
  std::optional<int32_t> change;
  bool operator==(const CCitadelUserMsgAbilitiesChanged&) const = default;
};

// The important-ability-used user message (365).
struct CCitadelUserMessageImportantAbilityUsed {
  std::optional<int32_t> player;
  std::optional<int32_t> caster;
  // A copy owned by the record, so it outlives the payload; ImportantAbilityUsedView below refers
  // to the same text without copying it.
  std::optional<std::string> ability_name;
  bool operator==(const CCitadelUserMessageImportantAbilityUsed&) const = default;
};

// The item-purchase notification (360).
struct CCitadelUserMessageItemPurchaseNotification {
  std::optional<int32_t> userid;
  std::optional<uint32_t> ability_id;
  // Testing the optional itself asks whether the field was sent, and succeeds for an explicit
  // false too. Read the contained value after that test, or use value_or.
  std::optional<bool> sell;
  std::optional<bool> quickbuy;
  bool operator==(const CCitadelUserMessageItemPurchaseNotification&) const = default;
};

// The important-ability-used message with its name viewed in the payload, for decode-into.
struct ImportantAbilityUsedView {
  std::optional<int32_t> player;
  std::optional<int32_t> caster;
  // Valid only while the payload buffer lives unchanged, so copy the text before that buffer is
  // freed or reused for the next message.
  std::optional<std::string_view> ability_name;
  bool operator==(const ImportantAbilityUsedView&) const = default;
};

// A value of the "userinfo" string table.
struct CMsgPlayerInfo {
  std::optional<std::string> name;
  std::optional<uint64_t> xuid;
  std::optional<int32_t> userid;
  std::optional<uint64_t> steamid;
  std::optional<bool> fakeplayer;
  std::optional<bool> ishltv;
  bool operator==(const CMsgPlayerInfo&) const = default;
};

// Takes a string table value rather than a message payload, so no GameMessageType goes with it.
proto::ProtoResult<CMsgPlayerInfo> decode_player_info(std::span<const uint8_t> value);
proto::ProtoResult<CMsgFireBullets> decode_fire_bullets(std::span<const uint8_t> payload);
proto::ProtoResult<CCitadelUserMessageDamage> decode_citadel_damage(std::span<const uint8_t> payload);
proto::ProtoResult<CCitadelUserMsgBossKilled> decode_boss_killed(std::span<const uint8_t> payload);
proto::ProtoResult<CCitadelUserMsgHeroKilled> decode_hero_killed(std::span<const uint8_t> payload);
proto::ProtoResult<CCitadelUserMsgAbilitiesChanged> decode_abilities_changed(std::span<const uint8_t> payload);
// Returns the owning record, so the result may be kept after the payload is gone.
proto::ProtoResult<CCitadelUserMessageImportantAbilityUsed> decode_important_ability_used(
    std::span<const uint8_t> payload);
proto::ProtoResult<CCitadelUserMessageItemPurchaseNotification> decode_item_purchase_notification(
    std::span<const uint8_t> payload);

// Decode-into forms: the record is reset (lists keep their capacity) and refilled with what
// the decoder above gives; after an error its contents are unspecified.
proto::ProtoStatus decode_fire_bullets_into(CMsgFireBullets& out, std::span<const uint8_t> payload);
// Because of the reset, a field the new payload omits comes back absent instead of keeping the
// value of the previous hit.
proto::ProtoStatus decode_citadel_damage_into(CCitadelUserMessageDamage& out, std::span<const uint8_t> payload);
proto::ProtoStatus decode_boss_killed_into(CCitadelUserMsgBossKilled& out, std::span<const uint8_t> payload);
proto::ProtoStatus decode_hero_killed_into(CCitadelUserMsgHeroKilled& out, std::span<const uint8_t> payload);
proto::ProtoStatus decode_abilities_changed_into(CCitadelUserMsgAbilitiesChanged& out, std::span<const uint8_t> payload);
// The name is a view into `payload`.
proto::ProtoStatus decode_important_ability_used_into(ImportantAbilityUsedView& out, std::span<const uint8_t> payload);
proto::ProtoStatus decode_item_purchase_notification_into(CCitadelUserMessageItemPurchaseNotification& out,
                                                          std::span<const uint8_t> payload);

}  // namespace vv::demo
