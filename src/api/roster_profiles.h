#pragma once
// Profiles of the live roster's players: current and peak ranks, recent matches, most played
// heroes, figures on the hero played now and Steam visibility, from three batched requests
// and two tasks per account.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/api/api_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/match_history_entry.h"
#include "src/records/match_metadata.h"
#include "src/records/profile_records.h"
#include "src/records/rank_display.h"

namespace vv {

// Matches that started before this are pre-matchmaking; season 1 runs from it to the end.
inline constexpr uint64_t kPreMmCutoff = 1785430800;
inline constexpr uint64_t kSeason1End = 1793908800;

// A rank's display name and colour for a tier and subrank (the caller binds the rank assets).
using RankDisplayFn = std::function<RankDisplay(uint32_t tier, uint32_t subrank)>;
using RosterProfileMap = std::unordered_map<RosterProfileKey, RosterPlayerProfile>;
using HistoryResult = ServiceResult<std::vector<MatchHistoryEntry>>;

// The key of a roster row with an account: the account and the row's hero.
std::optional<RosterProfileKey> roster_profile_key(const RosterEntry& entry);

struct PreMmPick {
  uint64_t match_id = 0;
  uint8_t player_team = 0;
  bool operator==(const PreMmPick&) const = default;
};
// Up to three pre-cut-off matches of a history: game mode 1 first, then any mode.
std::vector<PreMmPick> pick_pre_mm_matches(std::span<const MatchHistoryEntry> history);
// The match ids to ask average badges for: the picks of the accounts in order, each id once.
std::vector<uint64_t> pre_mm_request_ids(std::span<const uint32_t> accounts,
                                         const std::unordered_map<uint32_t, HistoryResult>& histories);

// What the requests and tasks gave; an account missing from a table got nothing there. A
// batched request that failed leaves its table empty and its flag down: its players' figures
// are unknown, not none.
struct RosterProfileInputs {
  std::unordered_map<uint32_t, PlayerRankInfo> ranks;
  std::unordered_map<uint32_t, std::vector<PlayerHeroStat>> hero_stats;  // answer order
  std::unordered_map<uint32_t, HistoryResult> histories;
  std::unordered_map<uint32_t, ServiceResult<SteamVisibility>> visibility;
  std::unordered_map<uint64_t, PreMmMatchMeta> metadata;
  bool ranks_answered = true;
  bool hero_stats_answered = true;
  bool metadata_answered = true;  // or not asked
  std::optional<ServiceFailure> failure;  // the first failed request's
};
// Fills the tables from the answers (a later duplicate replaces an earlier one).
void add_rank_answers(RosterProfileInputs& in, std::span<const PlayerRankInfo> ranks);
void add_hero_stat_answers(RosterProfileInputs& in, std::span<const PlayerHeroStat> stats);
void add_metadata_answers(RosterProfileInputs& in, std::span<const PreMmMatchMeta> metas);

// One profile per distinct key, built in key order. A failed rank request leaves the rank "—"
// (rank_failed), failed hero statistics leave the games unknown (0 with hero_stats_failed,
// never the stored history's length), a history that did not come is a history_error, and the
// picked matches' badges that did not come are badges_failed.
RosterProfileMap assemble_roster_profiles(std::span<const RosterProfileKey> keys, const RosterProfileInputs& in,
                                          const HeroNameMap& hero_names, const RankDisplayFn& rank_display);

// Every part of the profile answered but its visibility, which is asked again alone.
bool roster_profile_complete(const RosterPlayerProfile& profile);
// A profile asked again, over the one held: the parts that failed now keep what the held one
// knew of them, so an answer never takes back what an earlier one said.
RosterPlayerProfile merge_roster_profile(const RosterPlayerProfile& held, RosterPlayerProfile fresh);

using VisibilityAnswers = std::unordered_map<uint32_t, ServiceResult<SteamVisibility>>;
// The Steam profile visibility of each account, asked side by side (as many at once as the
// context's Steam permits let).
asio::awaitable<VisibilityAnswers> fetch_steam_visibility(std::shared_ptr<ApiContext> ctx,
                                                          std::vector<uint32_t> accounts);

// The whole road: one rank-estimate and one hero-statistics request for all accounts, a stored
// history (only_stored_history: no Steam request, no hourly limit) and a visibility task per
// account, at most one average-badge request. Never fails: what failed is marked in each profile.
asio::awaitable<RosterProfileMap> fetch_average_badges(std::shared_ptr<ApiContext> ctx,
                                                       std::vector<RosterProfileKey> keys,
                                                       std::shared_ptr<const HeroNameMap> hero_names,
                                                       RankDisplayFn rank_display);

}  // namespace vv
