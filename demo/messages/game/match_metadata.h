/*
 * Holds the decoded form of a finished match as a tree of plain records, with MatchInfo at its
 * centre and the player records brought in from match_player.h. An optional member keeps an absent
 * field apart from one sent as zero, while a vector holds a field that may occur many times. For a
 * demo, decoding takes two steps: decode_post_match_details unwraps the user message, then the
 * caller passes the bytes it finds to decode_match_metadata_contents. Nested records are defined
 * before the records that hold them, because an optional member needs a complete type.
 */
#pragma once
// Match metadata: the contents message, its match information, and the post-match user message
// that carries the contents inside a demo. The records own their texts, bytes and lists.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demo/messages/game/match_player.h"
#include "demo/messages/game/small_messages.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

struct Objective {
  std::optional<uint32_t> legacy_objective_id;
  std::optional<uint32_t> destroyed_time_s;
  std::optional<uint32_t> creep_damage;
  std::optional<uint32_t> creep_damage_mitigated;
  std::optional<uint32_t> player_damage;
  std::optional<uint32_t> player_damage_mitigated;
  std::optional<uint32_t> first_damage_time_s;
  std::optional<uint32_t> team_objective_id;
  std::optional<uint32_t> team;
  std::optional<uint32_t> player_spirit_damage;
  bool operator==(const Objective&) const = default;
};

struct Path {
  std::optional<uint32_t> player_slot;
  std::optional<float> x_min;
  std::optional<float> y_min;
  std::optional<float> x_max;
  std::optional<float> y_max;
  // The five lists are independent vectors and the type does not hold them to one length. Code
  // that walks them with a shared index must stop at the shortest: with 10 x_pos and 9 y_pos,
  // index 9 exists only in the first.
  std::vector<uint32_t> x_pos;
  std::vector<uint32_t> y_pos;
  std::vector<uint32_t> health;
  std::vector<uint32_t> combat_type;
  std::vector<uint32_t> move_type;
  bool operator==(const Path&) const = default;
};

struct CMsgMatchPlayerPathsData {
  std::optional<uint32_t> version;
  std::optional<float> interval_s;
  std::optional<uint32_t> x_resolution;
  std::optional<uint32_t> y_resolution;
  std::vector<Path> paths;
  bool operator==(const CMsgMatchPlayerPathsData&) const = default;
};

struct DamageToPlayer {
  std::optional<uint32_t> target_player_slot;
  std::vector<uint32_t> damage;
  bool operator==(const DamageToPlayer&) const = default;
};

struct DamageSource {
  std::vector<DamageToPlayer> damage_to_players;
  // Any 32-bit value fits here, so a reader who uses it as an index must first check it against
  // the list sizes in SourceDetails. Absent is not the same as index 0.
  std::optional<uint32_t> source_details_index;
  bool operator==(const DamageSource&) const = default;
};

struct DamageDealer {
  std::optional<uint32_t> dealer_player_slot;
  std::vector<DamageSource> damage_sources;
  bool operator==(const DamageDealer&) const = default;
};

struct SourceDetails {
  std::vector<uint32_t> stat_type;
  std::vector<std::string> source_name;
  bool operator==(const SourceDetails&) const = default;
};

struct CMsgMatchPlayerDamageMatrix {
  std::vector<DamageDealer> damage_dealers;
  // Stored once beside the dealers, while each DamageToPlayer has a damage list of its own. The
  // record does not tie the two lengths together.
  std::vector<uint32_t> sample_time_s;
  std::optional<SourceDetails> source_details;
  bool operator==(const CMsgMatchPlayerDamageMatrix&) const = default;
};

struct Pause {
  std::optional<uint32_t> game_time_s;
  std::optional<uint32_t> pause_duration_s;
  std::optional<uint32_t> player_slot;
  bool operator==(const Pause&) const = default;
};

struct CustomUserStatInfo {
  std::optional<std::string> name;
  std::optional<uint32_t> id;
  bool operator==(const CustomUserStatInfo&) const = default;
};

struct WatchedDeathReplay {
  std::optional<uint32_t> game_time_s;
  std::optional<uint32_t> player_slot;
  bool operator==(const WatchedDeathReplay&) const = default;
};

struct MidBoss {
  std::optional<uint32_t> team_killed;
  std::optional<uint32_t> team_claimed;
  std::optional<uint32_t> destroyed_time_s;
  bool operator==(const MidBoss&) const = default;
};

struct Teams {
  std::optional<uint32_t> team;
  std::vector<CMsgTrackedStat> team_tracked_stats;
  bool operator==(const Teams&) const = default;
};

struct StreetBrawlRound {
  std::optional<uint32_t> round_duration_s;
  std::optional<uint32_t> winning_team;
  bool operator==(const StreetBrawlRound&) const = default;
};

struct CExtraMsgBlock {
  std::optional<uint32_t> msg_type;
  std::optional<std::vector<uint8_t>> contents;
  std::optional<uint64_t> msg_key;
  // This has three states. Testing the optional itself in an if tells only whether the field was
  // present, so a present false still passes; read the value before choosing how to treat
  // contents.
  std::optional<bool> is_compressed;
  bool operator==(const CExtraMsgBlock&) const = default;
};

// The match information of the metadata contents.
struct MatchInfo {
  std::optional<uint32_t> duration_s;
  std::optional<uint32_t> match_outcome;
  std::optional<uint32_t> winning_team;
  std::vector<Players> players;
  std::optional<uint32_t> start_time;
  std::optional<uint64_t> match_id;
  std::optional<uint32_t> legacy_objectives_mask;
  std::optional<uint32_t> game_mode;
  std::optional<uint32_t> match_mode;
  std::vector<Objective> objectives;
  std::optional<CMsgMatchPlayerPathsData> match_paths;
  std::optional<CMsgMatchPlayerDamageMatrix> damage_matrix;
  std::vector<Pause> match_pauses;
  std::vector<CustomUserStatInfo> custom_user_stats;
  std::vector<WatchedDeathReplay> watched_death_replays;
  // These masks have 64 bits, unlike the 32-bit legacy mask. Copying one into a uint32_t drops
  // bits 32 to 63, and testing bit 40 needs a 64-bit one to shift.
  std::optional<uint64_t> objectives_mask_team0;
  std::optional<uint64_t> objectives_mask_team1;
  std::vector<MidBoss> mid_boss;
  std::optional<bool> is_high_skill_range_parties;
  std::optional<bool> low_pri_pool;
  std::optional<bool> new_player_pool;
  std::optional<uint32_t> average_badge_team0;
  std::optional<uint32_t> average_badge_team1;
  std::optional<uint32_t> game_mode_version;
  std::optional<bool> rewards_eligible;
  std::optional<bool> not_scored;
  std::vector<uint32_t> team_score;
  std::vector<CMsgTrackedStat> match_tracked_stats;
  std::vector<Teams> teams;
  std::optional<uint32_t> bot_difficulty;
  std::vector<StreetBrawlRound> street_brawl_rounds;
  std::optional<uint32_t> ranked_type;
  std::optional<uint32_t> rank_interval;
  std::optional<uint32_t> corrupted_penalty_seed;
  std::vector<CExtraMsgBlock> extra_messages;
  // Works member by member through the operators of the nested records, so a new record type held
  // here needs its own. Lists must match in order, absent differs from 0, and a NaN in a path's
  // float makes even a copy compare unequal.
  bool operator==(const MatchInfo&) const = default;
};

// The match metadata contents as decoded here: only the match information is kept.
struct CMsgMatchMetaDataContents {
  // The optional separates contents without match information from contents whose match
  // information has no member set, so test it before reading through it.
  std::optional<MatchInfo> match_info;
  bool operator==(const CMsgMatchMetaDataContents&) const = default;
};

// User message 316: the serialized contents of the finished match.
struct CCitadelUserMsgPostMatchDetails {
  std::optional<std::vector<uint8_t>> match_details;
  bool operator==(const CCitadelUserMsgPostMatchDetails&) const = default;
};

// Expects the bare contents, not the user message around them.
proto::ProtoResult<CMsgMatchMetaDataContents> decode_match_metadata_contents(std::span<const uint8_t> bytes);
// Stops at the outer message: match_details stays serialized, and the caller must see that it is
// present before decoding it.
proto::ProtoResult<CCitadelUserMsgPostMatchDetails> decode_post_match_details(std::span<const uint8_t> payload);

}  // namespace vv::demo
