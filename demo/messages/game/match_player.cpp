/*
 * Describes the wire layout of a match player and its nested messages as constant tables, then
 * decodes a player one field at a time from them. Each table pairs field numbers with members of a
 * record, and a RecordSchema joins the table to its record type. The tables are built from the
 * inside out, since a message entry names the schema of the nested record and that schema must
 * already be defined. Everything meets in kPlayersSchema, which decode_match_player hands to the
 * generic merge routine together with the caller's reader and depth.
 */
#include "demo/messages/game/match_player.h"

#include "demo/messages/game/field_context.h"

namespace vv::demo {

using proto::Kind;

namespace {

// An entry gives the wire kind, the target member, the field number and a name. The number is what
// identifies the field in the bytes, so the jump from 2 to 9 must not be closed up:
// killer_player_slot arrives with key 9 * 8 + 0 = 72, and an entry numbered 3 would wait for key
// 24 instead. Both positions share one schema, so a change to kPositionSchema affects the two
// alike.
constexpr proto::FieldSpec kDeathsFields[] = {
    proto::field<Kind::UInt32, &Deaths::game_time_s>(1, "game_time_s"),
    proto::field<Kind::Float, &Deaths::time_to_kill_s>(2, "time_to_kill_s"),
    proto::field<Kind::UInt32, &Deaths::killer_player_slot>(9, "killer_player_slot"),
    proto::message<&Deaths::death_pos>(10, "death_pos", kPositionSchema),
    proto::message<&Deaths::killer_pos>(11, "killer_pos", kPositionSchema),
    proto::field<Kind::UInt32, &Deaths::death_duration_s>(12, "death_duration_s"),
};
// The template argument fixes which record the table fills, so the member pointers above must all
// belong to Deaths.
constexpr proto::RecordSchema<Deaths> kDeaths{"Deaths", kDeathsFields};

// All entries are varints, whose key is the number times 8. The bytes 0x10 0x07 therefore read as
// number 2 with value 7 and set item_id to 7.
constexpr proto::FieldSpec kItemsFields[] = {
    proto::field<Kind::UInt32, &Items::game_time_s>(1, "game_time_s"),
    proto::field<Kind::UInt32, &Items::item_id>(2, "item_id"),
    proto::field<Kind::UInt32, &Items::upgrade_id>(3, "upgrade_id"),
    proto::field<Kind::UInt32, &Items::sold_time_s>(4, "sold_time_s"),
    proto::field<Kind::UInt32, &Items::flags>(5, "flags"),
    proto::field<Kind::UInt32, &Items::imbued_ability_id>(6, "imbued_ability_id"),
    proto::field<Kind::UInt32, &Items::upgrade_info>(7, "upgrade_info"),
};
constexpr proto::RecordSchema<Items> kItems{"Items", kItemsFields};

// The source is a plain number here and is not checked against a list of known sources, so a
// reader must cope with values it does not recognise.
constexpr proto::FieldSpec kGoldSourceFields[] = {
    proto::field<Kind::UInt32, &GoldSource::source>(1, "source"),
    proto::field<Kind::UInt32, &GoldSource::kills>(2, "kills"),
    proto::field<Kind::UInt32, &GoldSource::damage>(3, "damage"),
    proto::field<Kind::UInt32, &GoldSource::gold>(4, "gold"),
    proto::field<Kind::UInt32, &GoldSource::gold_orbs>(5, "gold_orbs"),
};
constexpr proto::RecordSchema<GoldSource> kGoldSource{"GoldSource", kGoldSourceFields};

// Numbering starts at 2: value has key 0x10 and id has key 0x18. Shifting the entries down to
// start at 1 would put the value into id.
constexpr proto::FieldSpec kCustomUserStatFields[] = {
    proto::field<Kind::UInt32, &CustomUserStat::value>(2, "value"),
    proto::field<Kind::UInt32, &CustomUserStat::id>(3, "id"),
};
constexpr proto::RecordSchema<CustomUserStat> kCustomUserStat{"CustomUserStat", kCustomUserStatFields};

// The numbers run from 1 to 51 without a gap, so a further entry needs a number of its own and
// must not reuse one of these. Keys grow to two bytes from number 16 on: kills, number 14, has key
// 0x70, while assists, number 16, has key 0x80 0x01. The reader has already turned the key into a
// plain number before a table is consulted, so the entries look the same on both sides of that
// border.
constexpr proto::FieldSpec kPlayerStatsFields[] = {
    proto::field<Kind::UInt32, &PlayerStats::time_stamp_s>(1, "time_stamp_s"),
    proto::field<Kind::UInt32, &PlayerStats::net_worth>(2, "net_worth"),
    proto::field<Kind::UInt32, &PlayerStats::gold_player>(3, "gold_player"),
    proto::field<Kind::UInt32, &PlayerStats::gold_player_orbs>(4, "gold_player_orbs"),
    proto::field<Kind::UInt32, &PlayerStats::gold_lane_creep_orbs>(5, "gold_lane_creep_orbs"),
    proto::field<Kind::UInt32, &PlayerStats::gold_neutral_creep_orbs>(6, "gold_neutral_creep_orbs"),
    proto::field<Kind::UInt32, &PlayerStats::gold_boss>(7, "gold_boss"),
    proto::field<Kind::UInt32, &PlayerStats::gold_boss_orb>(8, "gold_boss_orb"),
    proto::field<Kind::UInt32, &PlayerStats::gold_treasure>(9, "gold_treasure"),
    proto::field<Kind::UInt32, &PlayerStats::gold_denied>(10, "gold_denied"),
    proto::field<Kind::UInt32, &PlayerStats::gold_death_loss>(11, "gold_death_loss"),
    proto::field<Kind::UInt32, &PlayerStats::gold_lane_creep>(12, "gold_lane_creep"),
    proto::field<Kind::UInt32, &PlayerStats::gold_neutral_creep>(13, "gold_neutral_creep"),
    proto::field<Kind::UInt32, &PlayerStats::kills>(14, "kills"),
    proto::field<Kind::UInt32, &PlayerStats::deaths>(15, "deaths"),
    proto::field<Kind::UInt32, &PlayerStats::assists>(16, "assists"),
    proto::field<Kind::UInt32, &PlayerStats::creep_kills>(17, "creep_kills"),
    proto::field<Kind::UInt32, &PlayerStats::neutral_kills>(18, "neutral_kills"),
    proto::field<Kind::UInt32, &PlayerStats::possible_creeps>(19, "possible_creeps"),
    proto::field<Kind::UInt32, &PlayerStats::creep_damage>(20, "creep_damage"),
    proto::field<Kind::UInt32, &PlayerStats::player_damage>(21, "player_damage"),
    proto::field<Kind::UInt32, &PlayerStats::neutral_damage>(22, "neutral_damage"),
    proto::field<Kind::UInt32, &PlayerStats::boss_damage>(23, "boss_damage"),
    proto::field<Kind::UInt32, &PlayerStats::denies>(24, "denies"),
    proto::field<Kind::UInt32, &PlayerStats::player_healing>(25, "player_healing"),
    proto::field<Kind::UInt32, &PlayerStats::ability_points>(26, "ability_points"),
    proto::field<Kind::UInt32, &PlayerStats::self_healing>(27, "self_healing"),
    proto::field<Kind::UInt32, &PlayerStats::player_damage_taken>(28, "player_damage_taken"),
    proto::field<Kind::UInt32, &PlayerStats::max_health>(29, "max_health"),
    proto::field<Kind::UInt32, &PlayerStats::weapon_power>(30, "weapon_power"),
    proto::field<Kind::UInt32, &PlayerStats::tech_power>(31, "tech_power"),
    proto::field<Kind::UInt32, &PlayerStats::shots_hit>(32, "shots_hit"),
    proto::field<Kind::UInt32, &PlayerStats::shots_missed>(33, "shots_missed"),
    proto::field<Kind::UInt32, &PlayerStats::damage_absorbed>(34, "damage_absorbed"),
    proto::field<Kind::UInt32, &PlayerStats::absorption_provided>(35, "absorption_provided"),
    proto::field<Kind::UInt32, &PlayerStats::hero_bullets_hit>(36, "hero_bullets_hit"),
    proto::field<Kind::UInt32, &PlayerStats::hero_bullets_hit_crit>(37, "hero_bullets_hit_crit"),
    proto::field<Kind::UInt32, &PlayerStats::heal_prevented>(38, "heal_prevented"),
    proto::field<Kind::UInt32, &PlayerStats::heal_lost>(39, "heal_lost"),
    proto::message<&PlayerStats::gold_sources>(40, "gold_sources", kGoldSource),
    proto::message<&PlayerStats::custom_user_stats>(41, "custom_user_stats", kCustomUserStat),
    proto::field<Kind::UInt32, &PlayerStats::damage_mitigated>(42, "damage_mitigated"),
    proto::field<Kind::UInt32, &PlayerStats::level>(43, "level"),
    proto::field<Kind::UInt32, &PlayerStats::player_barriering>(44, "player_barriering"),
    proto::field<Kind::UInt32, &PlayerStats::teammate_healing>(45, "teammate_healing"),
    proto::field<Kind::UInt32, &PlayerStats::teammate_barriering>(46, "teammate_barriering"),
    proto::field<Kind::UInt32, &PlayerStats::self_damage>(47, "self_damage"),
    proto::field<Kind::UInt32, &PlayerStats::bullet_kills>(48, "bullet_kills"),
    proto::field<Kind::UInt32, &PlayerStats::melee_kills>(49, "melee_kills"),
    proto::field<Kind::UInt32, &PlayerStats::ability_kills>(50, "ability_kills"),
    proto::field<Kind::UInt32, &PlayerStats::headshot_kills>(51, "headshot_kills"),
};
// Needs kGoldSource and kCustomUserStat above it. Players::stats is a vector of this record, so a
// player can carry many snapshots, each with its own gold sources and custom values.
constexpr proto::RecordSchema<PlayerStats> kPlayerStats{"PlayerStats", kPlayerStatsFields};

// A field number has meaning only within its own table: game_time_s is number 3 here but number 1
// in the tables for Deaths and Items. Entries cannot be copied between tables without checking the
// number.
constexpr proto::FieldSpec kPingFields[] = {
    proto::field<Kind::UInt32, &Ping::ping_type>(1, "ping_type"),
    proto::field<Kind::UInt32, &Ping::ping_data>(2, "ping_data"),
    proto::field<Kind::UInt32, &Ping::game_time_s>(3, "game_time_s"),
};
constexpr proto::RecordSchema<Ping> kPing{"Ping", kPingFields};

// Both halves of the pair are optional in the record, so an element may arrive with an id and no
// value, or the reverse.
constexpr proto::FieldSpec kAbilityStatFields[] = {
    proto::field<Kind::UInt32, &AbilityStat::ability_id>(1, "ability_id"),
    proto::field<Kind::UInt32, &AbilityStat::ability_value>(2, "ability_value"),
};
constexpr proto::RecordSchema<AbilityStat> kAbilityStat{"AbilityStat", kAbilityStatFields};

// The three numbers are independent fields; nothing here adds xp_amount to starting_xp, so a total
// is left to the reader of the record.
constexpr proto::FieldSpec kBookRewardFields[] = {
    proto::field<Kind::UInt32, &BookReward::book_id>(1, "book_id"),
    proto::field<Kind::UInt32, &BookReward::xp_amount>(2, "xp_amount"),
    proto::field<Kind::UInt32, &BookReward::starting_xp>(3, "starting_xp"),
};
constexpr proto::RecordSchema<BookReward> kBookReward{"BookReward", kBookRewardFields};

// The item layout is the shared kCsoEconItemSchema, so this table only adds the list around it,
// and changes to an item's fields belong with that schema.
constexpr proto::FieldSpec kCMsgEquippedItemListFields[] = {
    proto::message<&CMsgEquippedItemList::items>(1, "items", kCsoEconItemSchema),
};
constexpr proto::RecordSchema<CMsgEquippedItemList> kCMsgEquippedItemList{"CMsgEquippedItemList",
                                                                          kCMsgEquippedItemListFields};

// This begins the deepest nesting built in these tables: hero_data, then hero_equips, then items,
// three message levels below the player. The depth given to decode_match_player has to leave room
// for it.
constexpr proto::FieldSpec kCMsgPlayerHeroDataFields[] = {
    proto::field<Kind::UInt32, &CMsgPlayerHeroData::hero_xp>(1, "hero_xp"),
    proto::message<&CMsgPlayerHeroData::hero_equips>(2, "hero_equips", kCMsgEquippedItemList),
};
constexpr proto::RecordSchema<CMsgPlayerHeroData> kCMsgPlayerHeroData{"CMsgPlayerHeroData", kCMsgPlayerHeroDataFields};

// The threshold is stored as the number received and is not compared with accolade_stat_value
// during decoding.
constexpr proto::FieldSpec kPlayerAccoladeFields[] = {
    proto::field<Kind::UInt32, &PlayerAccolade::accolade_id>(1, "accolade_id"),
    proto::field<Kind::UInt32, &PlayerAccolade::accolade_stat_value>(2, "accolade_stat_value"),
    proto::field<Kind::UInt32, &PlayerAccolade::accolade_threshold_achieved>(3, "accolade_threshold_achieved"),
};
constexpr proto::RecordSchema<PlayerAccolade> kPlayerAccolade{"PlayerAccolade", kPlayerAccoladeFields};

// The Kind names the type of one element, and the member's own type decides between a single value
// and a list. That is why value and pickup_times_s use the same UInt32 form although one is an
// optional and the other a vector. Changing a member from one container to the other changes how
// many values are kept without any edit to this table.
constexpr proto::FieldSpec kPowerUpBuffFields[] = {
    proto::field<Kind::String, &PowerUpBuff::type>(1, "type"),
    proto::field<Kind::UInt32, &PowerUpBuff::value>(2, "value"),
    proto::field<Kind::Bool, &PowerUpBuff::is_permanent>(3, "is_permanent"),
    proto::field<Kind::UInt32, &PowerUpBuff::pickup_times_s>(4, "pickup_times_s"),
    proto::field<Kind::Float, &PowerUpBuff::pickup_stat_values>(5, "pickup_stat_values"),
};
constexpr proto::RecordSchema<PowerUpBuff> kPowerUpBuff{"PowerUpBuff", kPowerUpBuffFields};

constexpr proto::FieldSpec kCMsgHeroXpGrantFields[] = {
    proto::field<Kind::UInt32, &CMsgHeroXpGrant::hero_id>(1, "hero_id"),
    proto::field<Kind::UInt32, &CMsgHeroXpGrant::xp_grant>(2, "xp_grant"),
    proto::field<Kind::UInt32, &CMsgHeroXpGrant::reason>(3, "reason"),
};
constexpr proto::RecordSchema<CMsgHeroXpGrant> kCMsgHeroXpGrant{"CMsgHeroXpGrant", kCMsgHeroXpGrantFields};

// A wrapper with one field, which still costs a level of its own on the wire. A grant with hero_id
// 5 is 0x08 0x05, the reward around it is 0x0A 0x02 0x08 0x05, and inside a player that follows
// key 0xFA 0x01 (31 * 8 + 2 = 250) and length 0x04.
constexpr proto::FieldSpec kHeroXpRewardFields[] = {
    proto::message<&HeroXpReward::xp_grant>(1, "xp_grant", kCMsgHeroXpGrant),
};
constexpr proto::RecordSchema<HeroXpReward> kHeroXpReward{"HeroXpReward", kHeroXpRewardFields};

// Number 5 has no entry, so the sequence goes from 4 to 6 and the later numbers must stay as they
// are. The flag at number 8 is a varint too: 0x40 0x01 sets consumed_demotion_protection to true.
constexpr proto::FieldSpec kCMsgMatchPlayerRankDataFields[] = {
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::initial_display_rank>(1, "initial_display_rank"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::initial_flat_progress>(2, "initial_flat_progress"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::final_flat_progress>(3, "final_flat_progress"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::desired_progress_change>(4, "desired_progress_change"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::initial_calibration_games>(6, "initial_calibration_games"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::initial_demotion_protection_games>(
        7, "initial_demotion_protection_games"),
    proto::field<Kind::Bool, &CMsgMatchPlayerRankData::consumed_demotion_protection>(8, "consumed_demotion_protection"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerRankData::initial_win_streak>(9, "initial_win_streak"),
};
constexpr proto::RecordSchema<CMsgMatchPlayerRankData> kCMsgMatchPlayerRankData{"CMsgMatchPlayerRankData",
                                                                                kCMsgMatchPlayerRankDataFields};

}  // namespace

// Numbers 7, 16, 24 and 34 to 47 have no entry and are passed over when they occur. To keep one of
// them, add a member to Players and an entry with that exact number here. Names shared with
// PlayerStats, such as level, have different numbers: 18 here and 43 there.
constexpr proto::FieldSpec kPlayersFields[] = {
    proto::field<Kind::UInt32, &Players::account_id>(1, "account_id"),
    proto::field<Kind::UInt32, &Players::player_slot>(2, "player_slot"),
    proto::message<&Players::death_details>(3, "death_details", kDeaths),
    proto::message<&Players::items>(4, "items", kItems),
    proto::message<&Players::stats>(5, "stats", kPlayerStats),
    proto::field<Kind::UInt32, &Players::team>(6, "team"),
    proto::field<Kind::UInt32, &Players::kills>(8, "kills"),
    proto::field<Kind::UInt32, &Players::deaths>(9, "deaths"),
    proto::field<Kind::UInt32, &Players::assists>(10, "assists"),
    proto::field<Kind::UInt32, &Players::net_worth>(11, "net_worth"),
    proto::field<Kind::UInt32, &Players::hero_id>(12, "hero_id"),
    proto::field<Kind::UInt32, &Players::last_hits>(13, "last_hits"),
    proto::field<Kind::UInt32, &Players::denies>(14, "denies"),
    proto::field<Kind::UInt32, &Players::ability_points>(15, "ability_points"),
    proto::field<Kind::UInt32, &Players::assigned_lane>(17, "assigned_lane"),
    proto::field<Kind::UInt32, &Players::level>(18, "level"),
    proto::message<&Players::pings>(19, "pings", kPing),
    proto::message<&Players::ability_stats>(20, "ability_stats", kAbilityStat),
    proto::field<Kind::Float, &Players::stats_type_stat>(21, "stats_type_stat"),
    proto::message<&Players::book_rewards>(22, "book_rewards", kBookReward),
    proto::field<Kind::UInt32, &Players::abandon_match_time_s>(23, "abandon_match_time_s"),
    proto::message<&Players::hero_data>(25, "hero_data", kCMsgPlayerHeroData),
    proto::field<Kind::Bool, &Players::rewards_eligible>(26, "rewards_eligible"),
    proto::message<&Players::accolades>(27, "accolades", kPlayerAccolade),
    proto::field<Kind::UInt32, &Players::mvp_rank>(28, "mvp_rank"),
    proto::field<Kind::Bool, &Players::earned_holiday_award_2025>(29, "earned_holiday_award_2025"),
    proto::message<&Players::power_up_buffs>(30, "power_up_buffs", kPowerUpBuff),
    proto::message<&Players::hero_xp_rewards>(31, "hero_xp_rewards", kHeroXpReward),
    proto::message<&Players::player_rank_data>(32, "player_rank_data", kCMsgMatchPlayerRankData),
    proto::field<Kind::UInt32, &Players::player_match_outcome>(33, "player_match_outcome"),
    proto::message<&Players::player_tracked_stats>(48, "player_tracked_stats", kCMsgTrackedStatSchema),
};
// A constexpr variable at namespace scope is normally private to its source file. The extern
// declaration in match_player.h, seen first through the include, gives this one external linkage;
// without it other source files that use the schema would fail to link.
constexpr proto::RecordSchema<Players> kPlayersSchema{"Players", kPlayersFields};

proto::ProtoStatus decode_match_player(Players& player, uint32_t number, proto::WireType wire, proto::Reader& r,
                                       int depth) {
  // Handles one field per call, so the caller loops and `player` gathers the results. For the
  // bytes 0x10 0x03 the caller reads the key, passes number 2 with the varint wire type, and the
  // reader stands at 0x03, which becomes player_slot 3. The status goes back unchanged, so the
  // caller must test it before reading the next key.
  return merge_record_field(kPlayersSchema, player, number, wire, r, depth);
}

}  // namespace vv::demo
