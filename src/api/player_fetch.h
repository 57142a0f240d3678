#pragma once
// Player reads of the community API: match history (cached 600 s), Steam profile visibility
// (cached a day) and the profile summary built from four answers.
//
// The history route lets one address reach Steam 3 times an hour (once with force_refetch,
// which this program never sends); its stored form (only_stored_history) has no such limit.
// Other players' histories are only ever asked in the stored form. The player's own reaches
// Steam (the plain form) at most once an hour, the time of that request kept on disk across
// starts and on the monotonic clock within one (a wall clock set back and right again does not
// let the hour pass twice); in between, and after that request failed, the stored form is asked
// instead (never a second Steam request).
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/api/api_context.h"
#include "src/api/api_records.h"
#include "src/records/assets.h"
#include "src/records/match_history_entry.h"
#include "src/records/profile_records.h"
#include "src/records/service_failure.h"

namespace vv {

using HeroNameMap = std::unordered_map<uint32_t, std::string>;
using RankAssetMap = std::unordered_map<uint32_t, RankAsset>;

inline constexpr const char* kUnrankedColor = "#7B8499";

std::filesystem::path history_cache_path(const std::filesystem::path& cache_dir, uint32_t account_id);
std::filesystem::path privacy_cache_path(const std::filesystem::path& cache_dir, uint64_t steam_id64);
std::filesystem::path profile_summary_path(const std::filesystem::path& cache_dir, uint32_t account_id);

// Newest start_time first; equal times keep their order.
void sort_history_newest_first(std::vector<MatchHistoryEntry>& rows);

// The reason beside history rows that a failed refresh left on screen, in a player's words.
std::string kept_history_text(const ServiceFailure& refresh_error);

std::filesystem::path history_steam_ask_path(const std::filesystem::path& cache_dir, uint32_t account_id);
inline constexpr auto kOwnHistorySteamInterval = std::chrono::hours(1);

// A history answer: the rows, and, when they are not what the refresh asked for (the stored
// form or the cached copy stood in), why the refresh failed.
struct HistoryFetch {
  ServiceResult<std::vector<MatchHistoryEntry>> rows = fail(ServiceFailure{});
  std::optional<ServiceFailure> refresh_error;
  bool from_cache = false;  // the rows are the cached copy's: nothing new came
  // The cached copy did not read whole: it was set aside, what the player is told of it.
  std::optional<std::string> notice;
};

// The player's own history; `force_refetch` passes over a fresh cached copy. A failure falls
// back on the stored form, then on the cached copy of any age; `rows` fails only when all of
// them do. A stored-form answer keeps the cached rows newer than its own newest (matches the API
// has not stored yet) until the next plain answer. An empty answer of either form where the
// cached copy holds rows is no answer: the rows stand, the cache is not written and the refresh
// error is of kind Empty. A cached copy that does not read whole is set aside first
// (json::read_saved_list); its rows that still read stand for it.
asio::awaitable<HistoryFetch> fetch_match_history(ApiContext& ctx, uint32_t account_id, bool force_refetch);
// Another player's history: the stored form, cached 600 s; the cached copy of any age when the
// request fails.
asio::awaitable<ServiceResult<std::vector<MatchHistoryEntry>>> fetch_stored_history(ApiContext& ctx,
                                                                                    uint32_t account_id);
// The roster's history task: (account, stored history or why it failed).
asio::awaitable<std::pair<uint32_t, ServiceResult<std::vector<MatchHistoryEntry>>>> fetch_history_task(
    std::shared_ptr<ApiContext> ctx, uint32_t account_id);

// The word inside the page's <privacyState> element, case-insensitive.
SteamVisibility parse_privacy_state(std::string_view body);
// The profile page's visibility (cached a day). A page that did not answer is a failure, never
// Unknown: Unknown is an answer without a word this program knows.
asio::awaitable<ServiceResult<SteamVisibility>> fetch_steam_privacy(ApiContext& ctx, uint64_t steam_id64);

// The summary from whatever arrived; an absent list stands for a failed or missing answer.
LocalProfileSummary build_profile_summary(uint32_t account_id,
                                          const std::optional<std::vector<PlayerSteamInfo>>& steam,
                                          const std::optional<std::vector<PlayerRankInfo>>& ranks,
                                          const std::optional<std::vector<PlayerHeroStat>>& hero_stats,
                                          const ServiceResult<std::vector<MatchHistoryEntry>>& history,
                                          const HeroNameMap& hero_names, const RankAssetMap& rank_map,
                                          std::string_view fallback_name);

// Told the summary as it stands when the history came before the other parts (`loading` set:
// they are still coming), on whatever thread the history came.
using ProfileEarly = std::function<void(LocalProfileSummary)>;

// The summary from the four answers, kept as cache/players/profile_v1_{account}.json. The saved
// summary stands in for each part that failed or came back without this player (no Steam row,
// no rank, no hero statistics, no matches): its fields are kept, never blanked. The file is
// rewritten only when some answer came from the API; a start whose asks all fail leaves it.
// A history that comes while another part is still coming is told at once to `early` (if set):
// a slow rank or name never hides the matches.
asio::awaitable<LocalProfileSummary> fetch_player_profiles(ApiContext& ctx, std::shared_ptr<const HeroNameMap> hero_names,
                                                           std::shared_ptr<const RankAssetMap> rank_map,
                                                           uint32_t account_id, std::string fallback_name,
                                                           bool force_refetch, ProfileEarly early = {});

}  // namespace vv
