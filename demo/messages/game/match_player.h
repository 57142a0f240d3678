/*
 * Defines the records that a decoded match player is made of, from single deaths and purchases up
 * to Players, which holds them all. Members are optionals or vectors, so a default-constructed
 * record means that nothing has been received yet, and decoding fills it step by step. The caller
 * owns that Players object and the read loop, calling decode_match_player once for each key it has
 * read. The schema is exposed as well, so that code describing an enclosing message can refer to a
 * player as a nested record.
 */
#pragma once
// The player records of the match metadata and every message nested in them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "demo/messages/game/econ_item.h"
#include "demo/messages/game/small_messages.h"
#include "src/core/protobuf_wire.h"

namespace vv::demo {

// One death of the player.
struct Deaths {
  std::optional<uint32_t> game_time_s;
  std::optional<float> time_to_kill_s;
  std::optional<uint32_t> killer_player_slot;
  // Each position is optional as a whole, so a death can carry one without the other. Check both
  // before working out a distance between them.
  std::optional<Position> death_pos;
  std::optional<Position> killer_pos;
  std::optional<uint32_t> death_duration_s;
  bool operator==(const Deaths&) const = default;
};

// One item bought.
struct Items {
  std::optional<uint32_t> game_time_s;
  std::optional<uint32_t> item_id;
  std::optional<uint32_t> upgrade_id;
  // Absent and 0 are different values here. Test for presence rather than for a nonzero number
  // when asking whether a sale time was received.
  std::optional<uint32_t> sold_time_s;
  std::optional<uint32_t> flags;
  std::optional<uint32_t> imbued_ability_id;
  std::optional<uint32_t> upgrade_info;
  bool operator==(const Items&) const = default;
};

// Gold and gold_orbs are kept as two separate amounts and no member holds their sum. Adding them
// as uint32_t wraps on overflow, so widen first if the total may be large.
struct GoldSource {
  std::optional<uint32_t> source;
  std::optional<uint32_t> kills;
  std::optional<uint32_t> damage;
  std::optional<uint32_t> gold;
  std::optional<uint32_t> gold_orbs;
  bool operator==(const GoldSource&) const = default;
};

struct CustomUserStat {
  std::optional<uint32_t> value;
  std::optional<uint32_t> id;
  bool operator==(const CustomUserStat&) const = default;
};

// One snapshot of the player's statistics.
struct PlayerStats {
  // Marks which moment the other numbers belong to. The snapshots stay in a plain vector that does
  // not enforce any order by time, so code that needs the latest one should compare this member.
  std::optional<uint32_t> time_stamp_s;
  std::optional<uint32_t> net_worth;
  std::optional<uint32_t> gold_player;
  std::optional<uint32_t> gold_player_orbs;
  std::optional<uint32_t> gold_lane_creep_orbs;
  std::optional<uint32_t> gold_neutral_creep_orbs;
  std::optional<uint32_t> gold_boss;
  std::optional<uint32_t> gold_boss_orb;
  std::optional<uint32_t> gold_treasure;
  std::optional<uint32_t> gold_denied;
  std::optional<uint32_t> gold_death_loss;
  std::optional<uint32_t> gold_lane_creep;
  std::optional<uint32_t> gold_neutral_creep;
  std::optional<uint32_t> kills;
  std::optional<uint32_t> deaths;
  std::optional<uint32_t> assists;
  std::optional<uint32_t> creep_kills;
  std::optional<uint32_t> neutral_kills;
  std::optional<uint32_t> possible_creeps;
  std::optional<uint32_t> creep_damage;
  std::optional<uint32_t> player_damage;
  std::optional<uint32_t> neutral_damage;
  std::optional<uint32_t> boss_damage;
  std::optional<uint32_t> denies;
  std::optional<uint32_t> player_healing;
  std::optional<uint32_t> ability_points;
  std::optional<uint32_t> self_healing;
  std::optional<uint32_t> player_damage_taken;
  std::optional<uint32_t> max_health;
  std::optional<uint32_t> weapon_power;
  std::optional<uint32_t> tech_power;
  std::optional<uint32_t> shots_hit;
  std::optional<uint32_t> shots_missed;
  std::optional<uint32_t> damage_absorbed;
  std::optional<uint32_t> absorption_provided;
  std::optional<uint32_t> hero_bullets_hit;
  std::optional<uint32_t> hero_bullets_hit_crit;
  std::optional<uint32_t> heal_prevented;
  std::optional<uint32_t> heal_lost;
  // The two lists belong to this snapshot alone; the same source or id may appear again in another
  // snapshot of the player.
  std::vector<GoldSource> gold_sources;
  std::vector<CustomUserStat> custom_user_stats;
  std::optional<uint32_t> damage_mitigated;
  std::optional<uint32_t> level;
  std::optional<uint32_t> player_barriering;
  std::optional<uint32_t> teammate_healing;
  std::optional<uint32_t> teammate_barriering;
  std::optional<uint32_t> self_damage;
  std::optional<uint32_t> bullet_kills;
  std::optional<uint32_t> melee_kills;
  std::optional<uint32_t> ability_kills;
  std::optional<uint32_t> headshot_kills;
  // Compares all members, including both nested lists in order, so two snapshots with the same
  // gold sources in a different order are unequal.
  bool operator==(const PlayerStats&) const = default;
};

struct Ping {
  std::optional<uint32_t> ping_type;
  std::optional<uint32_t> ping_data;
  std::optional<uint32_t> game_time_s;
  bool operator==(const Ping&) const = default;
};

struct AbilityStat {
  std::optional<uint32_t> ability_id;
  std::optional<uint32_t> ability_value;
  bool operator==(const AbilityStat&) const = default;
};

struct BookReward {
  std::optional<uint32_t> book_id;
  std::optional<uint32_t> xp_amount;
  std::optional<uint32_t> starting_xp;
  bool operator==(const BookReward&) const = default;
};

struct CMsgEquippedItemList {
  // An empty list is a valid state, and it differs from an absent hero_equips in
  // CMsgPlayerHeroData, where no list was received at all.
  std::vector<CsoEconItem> items;
  bool operator==(const CMsgEquippedItemList&) const = default;
};

struct CMsgPlayerHeroData {
  std::optional<uint32_t> hero_xp;
  std::optional<CMsgEquippedItemList> hero_equips;
  bool operator==(const CMsgPlayerHeroData&) const = default;
};

struct PlayerAccolade {
  std::optional<uint32_t> accolade_id;
  std::optional<uint32_t> accolade_stat_value;
  std::optional<uint32_t> accolade_threshold_achieved;
  bool operator==(const PlayerAccolade&) const = default;
};

struct PowerUpBuff {
  std::optional<std::string> type;
  std::optional<uint32_t> value;
  std::optional<bool> is_permanent;
  // The times and the values are separate lists of different element types, and the record does
  // not force them to one length. Check both sizes before pairing them by index.
  std::vector<uint32_t> pickup_times_s;
  std::vector<float> pickup_stat_values;
  bool operator==(const PowerUpBuff&) const = default;
};

struct CMsgHeroXpGrant {
  std::optional<uint32_t> hero_id;
  std::optional<uint32_t> xp_grant;
  std::optional<uint32_t> reason;
  bool operator==(const CMsgHeroXpGrant&) const = default;
};

struct HeroXpReward {
  // Optional even though it is the only member, so an element of hero_xp_rewards can exist without
  // a grant; test it before reading hero_id.
  std::optional<CMsgHeroXpGrant> xp_grant;
  bool operator==(const HeroXpReward&) const = default;
};

struct CMsgMatchPlayerRankData {
  std::optional<uint32_t> initial_display_rank;
  // The progress numbers are unsigned. Going from 100 to 80, final minus initial in uint32_t gives
  // 4294967276 instead of -20, so convert to a signed 64-bit type before subtracting.
  std::optional<uint32_t> initial_flat_progress;
  std::optional<uint32_t> final_flat_progress;
  std::optional<uint32_t> desired_progress_change;
  std::optional<uint32_t> initial_calibration_games;
  std::optional<uint32_t> initial_demotion_protection_games;
  std::optional<bool> consumed_demotion_protection;
  std::optional<uint32_t> initial_win_streak;
  bool operator==(const CMsgMatchPlayerRankData&) const = default;
};

// One player of the match metadata.
struct Players {
  std::optional<uint32_t> account_id;
  std::optional<uint32_t> player_slot;
  std::vector<Deaths> death_details;
  std::vector<Items> items;
  std::vector<PlayerStats> stats;
  std::optional<uint32_t> team;
  // The counts here stand beside the snapshots in stats, which have members of the same names.
  // Decoding fills the two from different fields and does not reconcile them, so they may
  // disagree.
  std::optional<uint32_t> kills;
  std::optional<uint32_t> deaths;
  std::optional<uint32_t> assists;
  std::optional<uint32_t> net_worth;
  std::optional<uint32_t> hero_id;
  std::optional<uint32_t> last_hits;
  std::optional<uint32_t> denies;
  std::optional<uint32_t> ability_points;
  std::optional<uint32_t> assigned_lane;
  std::optional<uint32_t> level;
  std::vector<Ping> pings;
  std::vector<AbilityStat> ability_stats;
  // A bare list of floats in which only the position tells the values apart, so it must not be
  // sorted or have elements removed.
  std::vector<float> stats_type_stat;
  std::vector<BookReward> book_rewards;
  std::optional<uint32_t> abandon_match_time_s;
  std::optional<CMsgPlayerHeroData> hero_data;
  std::optional<bool> rewards_eligible;
  std::vector<PlayerAccolade> accolades;
  std::optional<uint32_t> mvp_rank;
  std::optional<bool> earned_holiday_award_2025;
  std::vector<PowerUpBuff> power_up_buffs;
  std::vector<HeroXpReward> hero_xp_rewards;
  std::optional<CMsgMatchPlayerRankData> player_rank_data;
  std::optional<uint32_t> player_match_outcome;
  std::vector<CMsgTrackedStat> player_tracked_stats;
  bool operator==(const Players&) const = default;
};

// Being only declared here, the schema can be referred to by address or reference from other
// source files, but its value cannot be read in their constant expressions.
extern const proto::RecordSchema<Players> kPlayersSchema;

// Budget of a player's own fields inside the match metadata contents.
inline constexpr int kPlayersBudget = 98;

// Merges one field (its key just read) of a player element into `player`; unlisted numbers are
// skipped under `depth`. The caller keeps the record only when the element's bytes end exactly.
proto::ProtoStatus decode_match_player(Players& player, uint32_t number, proto::WireType wire, proto::Reader& r,
                                       int depth = kPlayersBudget);

}  // namespace vv::demo
