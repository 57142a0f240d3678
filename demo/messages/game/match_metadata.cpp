/*
 * Decodes post-match data from protobuf bytes by way of constant tables instead of hand-written
 * parsing. Each table ties field numbers and kinds to record members, and each schema pairs a
 * table with the message name used in errors. Tables are built from the innermost messages
 * outward, since a parent's row refers to a schema that must already be declared. The chain ends
 * in two top-level schemas, one for the match contents and one for the post-match user message,
 * and the public functions just hand the right one to decode_message.
 */
#include "demo/messages/game/match_metadata.h"

#include "demo/messages/game/field_context.h"

namespace vv::demo {

using proto::Kind;

namespace {

// The number in each row must match the encoded message, while the text beside it goes into error
// context. Number 3 has no row, so such a field is passed over without failing the decode.
constexpr proto::FieldSpec kObjectiveFields[] = {
    proto::field<Kind::UInt32, &Objective::legacy_objective_id>(1, "legacy_objective_id"),
    proto::field<Kind::UInt32, &Objective::destroyed_time_s>(2, "destroyed_time_s"),
    proto::field<Kind::UInt32, &Objective::creep_damage>(4, "creep_damage"),
    proto::field<Kind::UInt32, &Objective::creep_damage_mitigated>(5, "creep_damage_mitigated"),
    proto::field<Kind::UInt32, &Objective::player_damage>(6, "player_damage"),
    proto::field<Kind::UInt32, &Objective::player_damage_mitigated>(7, "player_damage_mitigated"),
    proto::field<Kind::UInt32, &Objective::first_damage_time_s>(8, "first_damage_time_s"),
    proto::field<Kind::UInt32, &Objective::team_objective_id>(9, "team_objective_id"),
    proto::field<Kind::UInt32, &Objective::team>(10, "team"),
    proto::field<Kind::UInt32, &Objective::player_spirit_damage>(11, "player_spirit_damage"),
};
constexpr proto::RecordSchema<Objective> kObjective{"Objective", kObjectiveFields};

// Bounds are Float and positions UInt32, which differ on the wire: four fixed bytes against a
// varint. A row with the wrong kind would make the decoder expect the wrong wire type. Number 8 is
// unlisted and so skipped.
constexpr proto::FieldSpec kPathFields[] = {
    proto::field<Kind::UInt32, &Path::player_slot>(1, "player_slot"),
    proto::field<Kind::Float, &Path::x_min>(2, "x_min"),
    proto::field<Kind::Float, &Path::y_min>(3, "y_min"),
    proto::field<Kind::Float, &Path::x_max>(4, "x_max"),
    proto::field<Kind::Float, &Path::y_max>(5, "y_max"),
    proto::field<Kind::UInt32, &Path::x_pos>(6, "x_pos"),
    proto::field<Kind::UInt32, &Path::y_pos>(7, "y_pos"),
    proto::field<Kind::UInt32, &Path::health>(9, "health"),
    proto::field<Kind::UInt32, &Path::combat_type>(10, "combat_type"),
    proto::field<Kind::UInt32, &Path::move_type>(11, "move_type"),
};
constexpr proto::RecordSchema<Path> kPath{"Path", kPathFields};

// The version is stored but not tested, so paths of any version are read through the same rows.
constexpr proto::FieldSpec kCMsgMatchPlayerPathsDataFields[] = {
    proto::field<Kind::UInt32, &CMsgMatchPlayerPathsData::version>(1, "version"),
    proto::field<Kind::Float, &CMsgMatchPlayerPathsData::interval_s>(2, "interval_s"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerPathsData::x_resolution>(3, "x_resolution"),
    proto::field<Kind::UInt32, &CMsgMatchPlayerPathsData::y_resolution>(4, "y_resolution"),
    proto::message<&CMsgMatchPlayerPathsData::paths>(5, "paths", kPath),
};
constexpr proto::RecordSchema<CMsgMatchPlayerPathsData> kCMsgMatchPlayerPathsData{"CMsgMatchPlayerPathsData",
                                                                                  kCMsgMatchPlayerPathsDataFields};

constexpr proto::FieldSpec kDamageToPlayerFields[] = {
    proto::field<Kind::UInt32, &DamageToPlayer::target_player_slot>(1, "target_player_slot"),
    proto::field<Kind::UInt32, &DamageToPlayer::damage>(2, "damage"),
};
constexpr proto::RecordSchema<DamageToPlayer> kDamageToPlayer{"DamageToPlayer", kDamageToPlayerFields};

// Sources sit between dealers and targets: damage_dealers, damage_sources, then damage_to_players.
// The index is stored as sent; source_details belongs to the matrix two levels up and may be read
// later, so a lookup has to wait until the whole matrix is decoded.
constexpr proto::FieldSpec kDamageSourceFields[] = {
    proto::message<&DamageSource::damage_to_players>(2, "damage_to_players", kDamageToPlayer),
    proto::field<Kind::UInt32, &DamageSource::source_details_index>(4, "source_details_index"),
};
constexpr proto::RecordSchema<DamageSource> kDamageSource{"DamageSource", kDamageSourceFields};

constexpr proto::FieldSpec kDamageDealerFields[] = {
    proto::field<Kind::UInt32, &DamageDealer::dealer_player_slot>(1, "dealer_player_slot"),
    proto::message<&DamageDealer::damage_sources>(2, "damage_sources", kDamageSource),
};
constexpr proto::RecordSchema<DamageDealer> kDamageDealer{"DamageDealer", kDamageDealerFields};

constexpr proto::FieldSpec kSourceDetailsFields[] = {
    proto::field<Kind::UInt32, &SourceDetails::stat_type>(1, "stat_type"),
    proto::field<Kind::String, &SourceDetails::source_name>(2, "source_name"),
};
constexpr proto::RecordSchema<SourceDetails> kSourceDetails{"SourceDetails", kSourceDetailsFields};

constexpr proto::FieldSpec kCMsgMatchPlayerDamageMatrixFields[] = {
    proto::message<&CMsgMatchPlayerDamageMatrix::damage_dealers>(1, "damage_dealers", kDamageDealer),
    proto::field<Kind::UInt32, &CMsgMatchPlayerDamageMatrix::sample_time_s>(2, "sample_time_s"),
    proto::message<&CMsgMatchPlayerDamageMatrix::source_details>(3, "source_details", kSourceDetails),
};
constexpr proto::RecordSchema<CMsgMatchPlayerDamageMatrix> kCMsgMatchPlayerDamageMatrix{
    "CMsgMatchPlayerDamageMatrix", kCMsgMatchPlayerDamageMatrixFields};

// A failure in game_time_s here builds its context on the way out: first Pause and game_time_s,
// then MatchInfo and match_pauses, then CMsgMatchMetaDataContents and match_info.
constexpr proto::FieldSpec kPauseFields[] = {
    proto::field<Kind::UInt32, &Pause::game_time_s>(1, "game_time_s"),
    proto::field<Kind::UInt32, &Pause::pause_duration_s>(2, "pause_duration_s"),
    proto::field<Kind::UInt32, &Pause::player_slot>(3, "player_slot"),
};
constexpr proto::RecordSchema<Pause> kPause{"Pause", kPauseFields};

constexpr proto::FieldSpec kCustomUserStatInfoFields[] = {
    proto::field<Kind::String, &CustomUserStatInfo::name>(1, "name"),
    proto::field<Kind::UInt32, &CustomUserStatInfo::id>(2, "id"),
};
constexpr proto::RecordSchema<CustomUserStatInfo> kCustomUserStatInfo{"CustomUserStatInfo", kCustomUserStatInfoFields};

// Shares two field names with kPauseFields, but player_slot is number 2 here and 3 there, so one
// table cannot serve both.
constexpr proto::FieldSpec kWatchedDeathReplayFields[] = {
    proto::field<Kind::UInt32, &WatchedDeathReplay::game_time_s>(1, "game_time_s"),
    proto::field<Kind::UInt32, &WatchedDeathReplay::player_slot>(2, "player_slot"),
};
constexpr proto::RecordSchema<WatchedDeathReplay> kWatchedDeathReplay{"WatchedDeathReplay", kWatchedDeathReplayFields};

constexpr proto::FieldSpec kMidBossFields[] = {
    proto::field<Kind::UInt32, &MidBoss::team_killed>(1, "team_killed"),
    proto::field<Kind::UInt32, &MidBoss::team_claimed>(2, "team_claimed"),
    proto::field<Kind::UInt32, &MidBoss::destroyed_time_s>(3, "destroyed_time_s"),
};
constexpr proto::RecordSchema<MidBoss> kMidBoss{"MidBoss", kMidBossFields};

// The tracked-stat schema also serves match_tracked_stats in kMatchInfoFields, so a change to its
// rows alters both the per-team and the match-wide stats.
constexpr proto::FieldSpec kTeamsFields[] = {
    proto::field<Kind::UInt32, &Teams::team>(1, "team"),
    proto::message<&Teams::team_tracked_stats>(2, "team_tracked_stats", kCMsgTrackedStatSchema),
};
constexpr proto::RecordSchema<Teams> kTeams{"Teams", kTeamsFields};

constexpr proto::FieldSpec kStreetBrawlRoundFields[] = {
    proto::field<Kind::UInt32, &StreetBrawlRound::round_duration_s>(1, "round_duration_s"),
    proto::field<Kind::UInt32, &StreetBrawlRound::winning_team>(2, "winning_team"),
};
constexpr proto::RecordSchema<StreetBrawlRound> kStreetBrawlRound{"StreetBrawlRound", kStreetBrawlRoundFields};

// The contents stay raw bytes and is_compressed is just recorded: no row unpacks the block, so a
// consumer has to look at the flag and msg_type before parsing it. Kind::Bytes lets it hold
// arbitrary binary data.
constexpr proto::FieldSpec kCExtraMsgBlockFields[] = {
    proto::field<Kind::UInt32, &CExtraMsgBlock::msg_type>(1, "msg_type"),
    proto::field<Kind::Bytes, &CExtraMsgBlock::contents>(2, "contents"),
    proto::field<Kind::UInt64, &CExtraMsgBlock::msg_key>(3, "msg_key"),
    proto::field<Kind::Bool, &CExtraMsgBlock::is_compressed>(4, "is_compressed"),
};
constexpr proto::RecordSchema<CExtraMsgBlock> kCExtraMsgBlock{"CExtraMsgBlock", kCExtraMsgBlockFields};

// A key is the number shifted left by three, plus the wire type. The players field is number 4 and
// length-delimited, giving 4 << 3 | 2 = 34 in one byte, while extra_messages at 37 gives 298, sent
// as the two bytes 0xAA 0x02. The per-team objective masks are UInt64 where legacy_objectives_mask
// is UInt32; narrowing them would lose bits 32 and up. Numbers 7 and 31 have no row and are
// skipped.
constexpr proto::FieldSpec kMatchInfoFields[] = {
    proto::field<Kind::UInt32, &MatchInfo::duration_s>(1, "duration_s"),
    proto::field<Kind::UInt32, &MatchInfo::match_outcome>(2, "match_outcome"),
    proto::field<Kind::UInt32, &MatchInfo::winning_team>(3, "winning_team"),
    proto::message<&MatchInfo::players>(4, "players", kPlayersSchema),
    proto::field<Kind::UInt32, &MatchInfo::start_time>(5, "start_time"),
    proto::field<Kind::UInt64, &MatchInfo::match_id>(6, "match_id"),
    proto::field<Kind::UInt32, &MatchInfo::legacy_objectives_mask>(8, "legacy_objectives_mask"),
    proto::field<Kind::UInt32, &MatchInfo::game_mode>(9, "game_mode"),
    proto::field<Kind::UInt32, &MatchInfo::match_mode>(10, "match_mode"),
    proto::message<&MatchInfo::objectives>(11, "objectives", kObjective),
    proto::message<&MatchInfo::match_paths>(12, "match_paths", kCMsgMatchPlayerPathsData),
    proto::message<&MatchInfo::damage_matrix>(13, "damage_matrix", kCMsgMatchPlayerDamageMatrix),
    proto::message<&MatchInfo::match_pauses>(14, "match_pauses", kPause),
    proto::message<&MatchInfo::custom_user_stats>(15, "custom_user_stats", kCustomUserStatInfo),
    proto::message<&MatchInfo::watched_death_replays>(16, "watched_death_replays", kWatchedDeathReplay),
    proto::field<Kind::UInt64, &MatchInfo::objectives_mask_team0>(17, "objectives_mask_team0"),
    proto::field<Kind::UInt64, &MatchInfo::objectives_mask_team1>(18, "objectives_mask_team1"),
    proto::message<&MatchInfo::mid_boss>(19, "mid_boss", kMidBoss),
    proto::field<Kind::Bool, &MatchInfo::is_high_skill_range_parties>(20, "is_high_skill_range_parties"),
    proto::field<Kind::Bool, &MatchInfo::low_pri_pool>(21, "low_pri_pool"),
    proto::field<Kind::Bool, &MatchInfo::new_player_pool>(22, "new_player_pool"),
    proto::field<Kind::UInt32, &MatchInfo::average_badge_team0>(23, "average_badge_team0"),
    proto::field<Kind::UInt32, &MatchInfo::average_badge_team1>(24, "average_badge_team1"),
    proto::field<Kind::UInt32, &MatchInfo::game_mode_version>(25, "game_mode_version"),
    proto::field<Kind::Bool, &MatchInfo::rewards_eligible>(26, "rewards_eligible"),
    proto::field<Kind::Bool, &MatchInfo::not_scored>(27, "not_scored"),
    proto::field<Kind::UInt32, &MatchInfo::team_score>(28, "team_score"),
    proto::message<&MatchInfo::match_tracked_stats>(29, "match_tracked_stats", kCMsgTrackedStatSchema),
    proto::message<&MatchInfo::teams>(30, "teams", kTeams),
    proto::field<Kind::UInt32, &MatchInfo::bot_difficulty>(32, "bot_difficulty"),
    proto::message<&MatchInfo::street_brawl_rounds>(33, "street_brawl_rounds", kStreetBrawlRound),
    proto::field<Kind::UInt32, &MatchInfo::ranked_type>(34, "ranked_type"),
    proto::field<Kind::UInt32, &MatchInfo::rank_interval>(35, "rank_interval"),
    proto::field<Kind::UInt32, &MatchInfo::corrupted_penalty_seed>(36, "corrupted_penalty_seed"),
    proto::message<&MatchInfo::extra_messages>(37, "extra_messages", kCExtraMsgBlock),
};
constexpr proto::RecordSchema<MatchInfo> kMatchInfo{"MatchInfo", kMatchInfoFields};

// Number 2 is the one field read at this level. Others are skipped, so bytes holding just those
// decode without error and leave match_info untouched.
constexpr proto::FieldSpec kContentsFields[] = {
    proto::message<&CMsgMatchMetaDataContents::match_info>(2, "match_info", kMatchInfo),
};
constexpr proto::RecordSchema<CMsgMatchMetaDataContents> kContents{"CMsgMatchMetaDataContents", kContentsFields};

// Decoding this outer message says nothing about whether the bytes in match_details are well
// formed; reading them is a separate step with its own errors.
constexpr proto::FieldSpec kPostMatchFields[] = {
    proto::field<Kind::Bytes, &CCitadelUserMsgPostMatchDetails::match_details>(1, "match_details"),
};
constexpr proto::RecordSchema<CCitadelUserMsgPostMatchDetails> kPostMatch{"CCitadelUserMsgPostMatchDetails",
                                                                          kPostMatchFields};

}  // namespace

// Expects the contents message itself, so any wrapper or compression around it has to be removed
// first. Empty input is a valid message with no fields, while an error deep inside a nested
// message fails the whole call.
proto::ProtoResult<CMsgMatchMetaDataContents> decode_match_metadata_contents(std::span<const uint8_t> bytes) {
  return proto::decode_message(kContents, bytes);
}

// Peels off the outer user message (type 316) and returns match_details as bytes, without passing
// them to decode_match_metadata_contents.
proto::ProtoResult<CCitadelUserMsgPostMatchDetails> decode_post_match_details(std::span<const uint8_t> payload) {
  return proto::decode_message(kPostMatch, payload);
}

}  // namespace vv::demo
