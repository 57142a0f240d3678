#pragma once
// Converters between the shapes of one match: the live console state, the local store row,
// the watched store record and the profile's history rows. Plain functions over values: no
// I/O, no locks, no clock reads (callers pass the current Unix time).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/history/history_records.h"
#include "src/log_watcher/log_watcher_state.h"
#include "src/records/profile_records.h"

namespace vv {

using HeroNamesById = std::unordered_map<uint32_t, std::string>;

// The label of a row made when its match ended.
inline constexpr const char* kMatchEndedLabel = "Match ended — polling Valve API…";
// The label of a pending history row whose local row has none.
inline constexpr const char* kWaitingForIndexLabel = "Waiting for Valve API index…";
// The server label of a view built from the local store.
inline constexpr const char* kLocalViewSource = "LOCAL";
// Rows the profile's recent list keeps after a merge.
inline constexpr size_t kMaxRecentMatches = 40;

// The player's own hero id, else its hero name (A–Z lower-cased) looked up in `hero_ids`.
std::optional<uint32_t> resolve_player_hero_id(const RosterEntry& player, const HeroIdsByName& hero_ids);
LocalSnapshotPlayer snapshot_player_from_live(const RosterEntry& player, const HeroIdsByName& hero_ids);

// The pending row of a live match that has just ended; none when the match id is absent or 0,
// the state is an opened match, or both rosters are empty. When the user is found on the enemy
// roster the sides swap, and so does the outcome.
std::optional<LocalMatchSnapshot> mark_match_ended(const LogWatcherState& state, uint32_t account_id,
                                                   const HeroIdsByName& hero_ids, uint64_t now);

// The watched record of a looked-up match; `winning_team` 0 when the view's friendly side won,
// 1 when it lost, none when unknown.
WatchedMatchRecord make_watched_match_record(const LogWatcherState& view, uint64_t match_id, bool is_live,
                                             uint64_t start_time, uint32_t duration_s,
                                             std::optional<std::string> match_mode,
                                             std::optional<uint32_t> match_score, uint64_t added_at);

// Souls as a roster shows them: "999", "1.0k", "12.3k".
std::string souls_text(uint32_t souls);
std::vector<RosterEntry> collect_local_view_rows(const std::vector<LocalSnapshotPlayer>& players,
                                                 const HeroNamesById& hero_names);
// A stored row as an opened, finished 6v6 scoreboard (phase InMatch, server label "LOCAL").
LogWatcherState local_match_view(const LocalMatchSnapshot& snapshot, const HeroNamesById& hero_names);

// Replaces the profile's pending rows with the user's local rows the history does not hold yet,
// then sorts both lists newest first and keeps 40 recent rows.
void merge_pending_local_matches(LocalProfileSummary& profile, const std::vector<LocalMatchSnapshot>& local_matches);

}  // namespace vv
