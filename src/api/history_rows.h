#pragma once
// The extra columns of history-list rows (mode label, both rosters with names, the user's end
// items): from row files, else from batched match metadata with a Steam-name cache.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/records/match_detail_cache.h"
#include "src/records/match_metadata.h"

namespace vv {

inline constexpr size_t kMetadataBatch = 10;
inline constexpr size_t kRosterSideLimit = 6;

using PlayerNameCache = std::unordered_map<uint32_t, std::string>;
using HistoryRowMap = std::unordered_map<uint64_t, MatchRowExtra>;

std::filesystem::path steam_names_cache_path(const std::filesystem::path& cache_dir);
std::filesystem::path row_extra_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id,
                                           uint32_t account_id);
std::filesystem::path items_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id, uint32_t account_id);

// "STREET BRAWL", "HERO LABS", "CUSTOM", "BOT", "RANKED", "STANDARD", the upper-cased match
// mode, the upper-cased game mode, or none; absent modes are passed as empty texts.
std::optional<std::string> mode_label(std::string_view game_mode, std::string_view match_mode);

// The game mode of each match of the account's cached history (history_v2_{account}.json).
std::unordered_map<uint64_t, int32_t> history_game_modes(const std::filesystem::path& cache_dir, uint32_t account_id);
// The bulk route's `game_mode` for a history game mode: "street_brawl" (4), "explore_nyc" (5),
// else "" (the route's default, normal matches only).
std::string_view bulk_game_mode(int32_t game_mode);
// The match ids grouped by that value (a match not in the table counts as normal), in order.
std::map<std::string, std::vector<uint64_t>> metadata_batches_by_mode(
    std::span<const uint64_t> match_ids, const std::unordered_map<uint64_t, int32_t>& game_modes);
// ".../v1/matches/metadata?match_ids={ids}&include_player_items=true[&game_mode={mode}]".
std::string bulk_items_url(std::string_view base, std::span<const uint64_t> match_ids, std::string_view mode);

// The row of one fetched match for the user; none when the user did not play in it.
std::optional<MatchRowExtra> row_from_items_meta(const MatchItemsMeta& match, uint32_t account_id,
                                                 const PlayerNameCache& names, const ItemCatalog& items);

// Accounts of the fetched matches that have no non-empty cached name, ascending, each once.
std::vector<uint32_t> unnamed_player_accounts(const std::vector<MatchItemsMeta>& matches, const PlayerNameCache& names);

struct HistoryRowsAnswer {
  HistoryRowMap rows;  // one entry per match that got a row
  // The asked matches whose answer did not come (their batch failed, or their players' names
  // did not): worth asking again. A batch the route answers with 404 "No matches found" is an
  // answer: its matches are not stored yet.
  std::vector<uint64_t> unanswered;
  // The longest wait a failed request's service named (HTTP 429, a 503's Retry-After).
  std::optional<std::chrono::seconds> wait;
};

// Never fails. With no item list the rows still come (rosters, names, mode) but are not written
// to their files, nor is a row whose players' names did not come: a saved row is never a partial
// one. The missing rows are asked in batches of kMetadataBatch, one game mode to a request (the
// route leaves other modes out), started kBulkMetadataSpacing apart by the request layer.
asio::awaitable<HistoryRowsAnswer> build_history_rows(std::vector<uint64_t> match_ids, uint32_t account_id,
                                                      ApiContext& ctx, const ItemCatalog& items);

}  // namespace vv
