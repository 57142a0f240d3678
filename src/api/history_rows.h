#pragma once
// The extra columns of history-list rows (mode label, both rosters with names, the user's end
// items): from row files, else from batched match metadata with a Steam-name cache.
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_context.h"
#include "src/api/api_records.h"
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
std::vector<uint32_t> unnamed_player_accounts(std::span<const MatchItemsMeta> matches, const PlayerNameCache& names);

// A row whose end items wait for an item list: none was in hand when it came, or the one in
// hand lacks some of the user's purchases (a game patch newer than the list).
struct HeldHistoryRow {
  MatchRowExtra row;                            // end items as far as the list knew them
  std::vector<RawMatchItemPurchase> purchases;  // the user's
  bool names_whole = false;                     // its players' names came
  bool operator==(const HeldHistoryRow&) const = default;
};
using HeldHistoryRows = std::map<uint64_t, HeldHistoryRow>;

// The held row's end items from `items`; gives the purchases that list still lacks.
std::vector<uint32_t> fill_held_row_items(HeldHistoryRow& held, const ItemCatalog& items);
// Writes the row's file (a failed write is not reported).
void save_history_row(const std::filesystem::path& cache_dir, uint64_t match_id, uint32_t account_id,
                      const MatchRowExtra& row);

struct HistoryRowsAnswer {
  HistoryRowMap rows;  // one entry per match that got a row
  // The asked matches whose answer did not come (their batch failed, or their players' names
  // did not): worth asking again. A batch the route answers with 404 "No matches found" is an
  // answer: its matches are not stored yet, as are those a batch's answer leaves out
  // (`not_stored`, as the batches came).
  std::vector<uint64_t> unanswered;
  std::vector<uint64_t> not_stored;
  // The longest wait a failed request's service named (HTTP 429, a 503's Retry-After), and
  // whether every failed request was the line's (line_failed).
  std::optional<std::chrono::seconds> wait;
  bool line_down = false;
  // The rows whose end items wait for an item list (not on disk yet), and the heroes the fetched
  // rows name, ascending, each once.
  HeldHistoryRows held;
  std::vector<uint32_t> heroes;
  // The progress once nothing more is coming: what the ask gave up (empty when nothing).
  HistoryRowsProgress ended;
};

// Told each time rows change while the answer comes: the rows that changed (the saved ones at
// once, each page's when it comes, again when its players' names come) and what is still coming.
using HistoryRowsSink = std::function<void(const HistoryRowMap& rows, const HistoryRowsProgress& progress)>;

// Never fails. The missing rows are asked in roster pages of kMetadataBatch, one game mode to a
// page (the route leaves other modes out), all pages at once, started kBulkMetadataSpacing apart
// by the request layer; each page's players' names are asked as soon as it comes. A row is
// written to its file once its names came and the item list knew every one of its purchases:
// a saved row is never a partial one. Without a list, or with one that lacks a purchase, the row
// still comes (rosters, names, mode, the items it knew) and is held (HistoryRowsAnswer::held).
asio::awaitable<HistoryRowsAnswer> build_history_rows(std::vector<uint64_t> match_ids, uint32_t account_id,
                                                      ApiContext& ctx, const ItemCatalog& items,
                                                      HistoryRowsSink on_rows = {});

}  // namespace vv
