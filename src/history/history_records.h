#pragma once
// Rows of the local and watched match stores (local_matches_v1.json, watched_matches_v1.json)
// and the extra fields of one history row.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/records/match_detail_cache.h"  // MatchRowExtra

namespace vv {

struct LocalSnapshotPlayer {
  std::optional<uint32_t> account_id;  // none or 0: none recorded
  std::optional<uint64_t> steam_id_64;
  std::string name;
  std::optional<uint32_t> hero_id;
  std::string hero_name;
  uint32_t level = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t souls_value = 0;
  uint32_t objective_damage = 0;
  std::vector<uint32_t> end_items;
  bool is_me = false;

  bool operator==(const LocalSnapshotPlayer&) const = default;
};

// One match of the user, kept until the community API lists it. Fields in written order.
struct LocalMatchSnapshot {
  uint64_t match_id = 0;
  uint32_t account_id = 0;  // 0: none recorded
  uint32_t hero_id = 0;     // 0: none recorded
  uint32_t hero_level = 0;
  uint64_t start_time = 0;  // Unix seconds
  uint64_t ended_at = 0;    // Unix seconds; the list is ordered on it, newest first
  uint32_t duration_s = 0;  // 0: none recorded
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t net_worth = 0;
  std::vector<LocalSnapshotPlayer> friendly;  // the user's side
  std::vector<LocalSnapshotPlayer> enemy;
  std::optional<std::string> pending_status;  // label while the API has not listed the match
  std::optional<uint64_t> last_checked_at;    // Unix seconds of the last poll
  bool is_active_live = false;
  std::optional<bool> friendly_won;

  bool operator==(const LocalMatchSnapshot&) const = default;
};

struct WatchedMatchRecord {
  uint64_t match_id = 0;
  uint64_t added_at = 0;  // Unix seconds; the list is ordered on it, newest first
  uint64_t start_time = 0;
  uint32_t duration_s = 0;
  bool is_live = false;
  std::optional<uint8_t> winning_team;  // 0: the friendly side, 1: the enemy side
  std::optional<std::string> match_mode;
  std::optional<uint32_t> match_score;
  std::vector<LocalSnapshotPlayer> friendly;
  std::vector<LocalSnapshotPlayer> enemy;

  bool operator==(const WatchedMatchRecord&) const = default;
};

}  // namespace vv
