#pragma once
// Steam persona names for the players of a match: the one-request lookup the match builders
// share, and the replacement of "Player {id}" placeholders in a detail.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/api/api_context.h"
#include "src/records/match_detail_cache.h"
#include "src/records/profile_records.h"

namespace vv {

using SteamNameTable = std::unordered_map<uint32_t, std::string>;

// Rows with a non-empty persona name; a later row of an account replaces an earlier one.
SteamNameTable steam_name_table(std::span<const PlayerSteamInfo> rows);
// "7,9,7": decimal ids joined by ",".
std::string join_ids(std::span<const uint32_t> ids);
std::string join_ids(std::span<const uint64_t> ids);

// One "/v1/players/steam?account_ids=" request for the ids (repeats kept); no request for an
// empty list; a failed request gives an empty table.
asio::awaitable<SteamNameTable> fetch_steam_names(ApiContext& ctx, std::vector<uint32_t> account_ids);

// "Player 12": a candidate has a non-zero account and a name beginning "Player ".
bool has_placeholder_name(const CachedMatchPlayer& player);
// Gives placeholder-named players their Steam names; one request at most, never fails.
asio::awaitable<void> resolve_detail_player_names(ApiContext& ctx, CachedMatchDetail& detail);

}  // namespace vv
