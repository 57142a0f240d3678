#pragma once
// What the community-API client hands back to the window: the profiles of the live roster's
// players, keyed by account and hero.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/records/service_failure.h"

namespace vv {

// How far the history rows' asks have come, for the words on screen: the roster pages (one bulk
// metadata request of up to ten matches each), by number from 1, whose answer is still coming,
// and whether players' names are.
// A service slower than its routes' first head limit: `waits_s`, how long the asks under way wait
// for their answers to begin when that is longer than the routes' own limit (0: it is not).
// What this ask gave up (a page or names batch whose answer did not come): `given_up_after_s`,
// the head limit that ran out (0: it failed otherwise), and `next_waits_s`, how long the next ask
// waits. `asked_again_at`: when that ask goes out (Unix seconds; 0: not known yet).
struct HistoryRowsProgress {
  uint16_t pages = 0;
  std::vector<uint16_t> pages_coming;
  bool names_coming = false;
  uint32_t waits_s = 0;
  std::vector<uint16_t> pages_given_up;
  bool names_given_up = false;
  uint32_t given_up_after_s = 0;
  uint32_t next_waits_s = 0;
  uint64_t asked_again_at = 0;
  bool coming() const { return !pages_coming.empty() || names_coming; }
  bool given_up() const { return !pages_given_up.empty() || names_given_up; }
  bool operator==(const HistoryRowsProgress&) const = default;
};

// A history row the community API has not stored yet: its bulk route answered without the match
// (a match just played; the route's 404 "No matches found" when a page holds none). It is asked
// again by itself at `asked_again_at` (Unix seconds), or now (Asking), or, once those asks have
// given up, when the player syncs (OnSync); Stored: it is no longer one.
struct UnstoredRow {
  enum class Next : uint8_t { At, Asking, OnSync, Stored };
  Next next = Next::At;
  uint64_t asked_again_at = 0;
  bool operator==(const UnstoredRow&) const = default;
};

// A live roster player: the account and, when known, the hero played now.
struct RosterProfileKey {
  uint32_t account_id = 0;
  std::optional<uint32_t> hero_id;

  auto operator<=>(const RosterProfileKey&) const = default;
  bool operator==(const RosterProfileKey&) const = default;
};

enum class SteamVisibility : uint8_t { Unknown = 0, Public = 1, FriendsOnly = 2, Private = 3 };

struct RankBadge {
  std::string name;
  std::string color;  // "#RRGGBB"
  uint32_t tier = 0;
  uint32_t subrank = 0;
  bool operator==(const RankBadge&) const = default;
};

struct TopHeroStat {
  std::string hero_name;
  uint32_t hero_id = 0;
  uint32_t games = 0;
  float win_rate = 0;  // percent
  bool operator==(const TopHeroStat&) const = default;
};

struct RecentMatch {
  std::string hero_name;
  uint64_t match_id = 0;
  uint64_t start_time = 0;
  uint32_t hero_id = 0;
  uint32_t kills = 0;
  uint32_t deaths = 0;
  uint32_t assists = 0;
  uint32_t duration_s = 0;
  bool won = false;
  bool operator==(const RecentMatch&) const = default;
};

struct RosterPlayerProfile {
  std::string rank_name = "Unranked";
  std::string rank_color = "#7B8499";
  uint32_t rank_tier = 0;
  uint32_t rank_subrank = 0;
  std::optional<RankBadge> season1_rank;
  std::optional<RankBadge> pre_mm_rank;
  std::vector<RecentMatch> recent_matches;   // at most 10, newest first
  std::vector<uint64_t> recent_match_ids;    // at most 30, newest first
  std::vector<TopHeroStat> top_heroes;       // at most 5
  uint32_t hero_games = 0;
  std::optional<float> hero_win_rate;
  std::optional<float> hero_kda;
  uint32_t total_games = 0;
  std::optional<std::string> history_error;
  SteamVisibility steam_visibility = SteamVisibility::Unknown;
  // The asks whose answers did not come: what they hold is unknown (shown as "—", never as
  // none) and is asked again by itself. A failed history is `history_error`.
  bool rank_failed = false;        // the rank estimates: the rank fields are not the player's
  bool hero_stats_failed = false;  // the hero statistics: games, win rates and top heroes
  bool badges_failed = false;      // the average badges of the picked matches: the PRE-MM rank
  std::optional<ServiceFailure> failure;          // the first of them, as the request layer gave it
  std::optional<ServiceFailure> history_failure;  // why `history_error`, when an answer said
  // The Steam profile page did not answer: `steam_visibility` is not known, and is asked again
  // by itself (not with the profile's other parts).
  std::optional<ServiceFailure> visibility_failure;
  bool operator==(const RosterPlayerProfile&) const = default;
};

}  // namespace vv

template <>
struct std::hash<vv::RosterProfileKey> {
  size_t operator()(const vv::RosterProfileKey& k) const noexcept {
    const uint64_t hero = k.hero_id ? (uint64_t{1} << 32) | *k.hero_id : 0;
    return std::hash<uint64_t>{}((uint64_t{k.account_id} * 0x9E3779B97F4A7C15ull) ^ hero);
  }
};
