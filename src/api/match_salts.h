#pragma once
// Replay salts of a match: the in-memory table in front of cache/matches/salts_{match}.json,
// the rate-limited salts request of the community API (3 an hour from one address: asked only
// when the player asks for the match) and the free "is it indexed" check.
#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>

#include "src/api/api_context.h"
#include "src/records/match_salts.h"

namespace vv {

// Usable salts carry a cluster and a replay salt.
bool is_usable_salts(const MatchSaltsInfo& info);
std::filesystem::path salts_cache_path(const std::filesystem::path& cache_dir, uint64_t match_id);

// The in-memory table first, else the match's file (a usable record read from it is then
// remembered under `match_id`); none when nothing usable is known.
std::optional<MatchSaltsInfo> load_cached_match_salts(ApiContext& ctx, uint64_t match_id);
// Remembers a usable record under `match_id` and writes its file; anything else is dropped.
void save_match_salts(ApiContext& ctx, uint64_t match_id, const MatchSaltsInfo& info);

// True exactly when the salts endpoint was asked now and answered 2xx. Asks at most once per
// match per run, never while the API cooldown runs or usable salts are known; a 429 starts
// the cooldown.
asio::awaitable<bool> fetch_match_salts(ApiContext& ctx, uint64_t match_id);
// True when the API has stored the match's results: asked of the bulk metadata route, which
// never falls through to the salts quota (the match's own metadata route does), for normal
// games and then, after its 404 "No matches found", for street brawl.
asio::awaitable<bool> is_match_indexed(ApiContext& ctx, uint64_t match_id);

}  // namespace vv
