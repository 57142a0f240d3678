#pragma once
// Steam persona names for the players of a match: the one-request lookup the match builders
// share, and the names of a detail that are not known yet filled in.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/api/api_context.h"
#include "src/records/match_detail_cache.h"
#include "src/records/profile_records.h"
#include "src/records/service_failure.h"

namespace vv {

using SteamNameTable = std::unordered_map<uint32_t, std::string>;

inline constexpr size_t kSteamNameBatch = 100;

// Rows with a non-empty persona name; a later row of an account replaces an earlier one.
SteamNameTable steam_name_table(std::span<const PlayerSteamInfo> rows);
// "7,9,7": decimal ids joined by ",".
std::string join_ids(std::span<const uint32_t> ids);
std::string join_ids(std::span<const uint64_t> ids);

// "/v1/players/steam?account_ids=" requests for the ids (repeats kept), kSteamNameBatch to a
// request; no request for an empty list. An account the answer leaves out is missing from the
// table; the failure is the first failed request's (the other batches' names are lost with it).
asio::awaitable<ServiceResult<SteamNameTable>> fetch_steam_names(ApiContext& ctx, std::vector<uint32_t> account_ids);

// A player with an account whose name is not known.
bool name_unknown(const CachedMatchPlayer& player);
// The accounts of the players whose names are not known, in row order, each once.
std::vector<uint32_t> unknown_name_accounts(const CachedMatchDetail& detail);
// Names of the table given to the players whose names are not known; whether one was.
bool fill_detail_names(CachedMatchDetail& detail, const SteamNameTable& names);
// Asks the names that are not known (one request at most) and fills them in; never fails: a
// name that did not come stays unknown, to be asked again. True when a name was filled in.
asio::awaitable<bool> resolve_detail_player_names(ApiContext& ctx, CachedMatchDetail& detail);
// The names of `accounts` asked again; the saved details of `match_ids` take those that came
// (a detail missing or unreadable is left alone).
asio::awaitable<ServiceResult<SteamNameTable>> ask_names_again(ApiContext& ctx, std::vector<uint32_t> accounts,
                                                               std::vector<uint64_t> match_ids);

}  // namespace vv
