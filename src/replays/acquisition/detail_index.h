#pragma once
// Completing the profile's history rows from the match details cached on disk, and the two
// lookup maps built on the way: the account's end items per match and a row extra per match
// with both teams. Runs on the UI thread; each detail is read at most once per call.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "src/records/match_detail_cache.h"
#include "src/records/match_history_entry.h"
#include "src/records/profile_records.h"

namespace vv {

// One match's cached detail; none when it is missing or unreadable.
using DetailReader = std::function<std::optional<CachedMatchDetail>(uint64_t match_id)>;

// The reader of <data dir>/cache/matches/detail_v2_{match}.json.
DetailReader detail_v2_reader(const std::filesystem::path& data_dir);

// The details one call has read, misses included, so that a match listed twice is read once.
using DetailCallCache = std::unordered_map<uint64_t, std::optional<CachedMatchDetail>>;

// Completes the rows of `recent_matches`, then of `all_matches`, and fills the two maps.
// Existing map entries are never replaced.
void index_cached_details(const DetailReader& read, LocalProfileSummary& profile,
                          std::map<uint64_t, std::vector<uint32_t>>& match_items,
                          std::map<uint64_t, MatchRowExtra>& match_row_extras);
void index_cached_details(const std::filesystem::path& data_dir, LocalProfileSummary& profile,
                          std::map<uint64_t, std::vector<uint32_t>>& match_items,
                          std::map<uint64_t, MatchRowExtra>& match_row_extras);

// The per-row step. A row that is not pending, has a duration and whose match is in both maps
// is skipped without a read. `account_id` 0 falls back to the row's own account.
void index_cached_detail_row(MatchHistoryEntry& row, uint32_t account_id, const DetailReader& read,
                             DetailCallCache& cache, std::map<uint64_t, std::vector<uint32_t>>& match_items,
                             std::map<uint64_t, MatchRowExtra>& match_row_extras);

// The players of team `team`, by player slot (equal slots keep detail order), at most 6.
std::vector<MatchRosterPlayer> team_roster_from_detail(std::span<const CachedMatchPlayer> players, uint8_t team);

}  // namespace vv
