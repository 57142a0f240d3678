/*
 * Turns account ids into persona names, a batch of ids to each request, and writes the names into
 * match details. The gaps are collected first, asked for, then filled from the resulting table;
 * resolve_detail_player_names takes that path for a detail in memory, while ask_names_again
 * applies the table to details saved on disk. Both the collecting and the filling use
 * name_unknown, so what is asked and what is filled agree.
 */
#include "src/api/detail_names.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/api/acquisition_helpers.h"
#include "src/api/api_request.h"

namespace vv {
namespace {

template <class T>
std::string join_any(std::span<const T> ids) {
  std::string out;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += fmt::format("{}", ids[i]);
  }
  return out;
}

}  // namespace

SteamNameTable steam_name_table(std::span<const PlayerSteamInfo> rows) {
  SteamNameTable names;
  for (const PlayerSteamInfo& r : rows)
    if (!r.personaname.empty()) names.insert_or_assign(r.account_id, r.personaname);
  return names;
}

std::string join_ids(std::span<const uint32_t> ids) { return join_any(ids); }
std::string join_ids(std::span<const uint64_t> ids) { return join_any(ids); }

asio::awaitable<ServiceResult<SteamNameTable>> fetch_steam_names(ApiContext& ctx, std::vector<uint32_t> account_ids) {
  SteamNameTable names;
  for (size_t at = 0; at < account_ids.size(); at += kSteamNameBatch) {
    // The last batch is cut to what is left: 250 ids give batches of 100, 100 and 50, asked one
    // after another.
    const auto batch =
        std::span<const uint32_t>(account_ids).subspan(at, std::min(kSteamNameBatch, account_ids.size() - at));
    const std::string url =
        fmt::format("{}/v1/players/steam?account_ids={}", ctx.endpoints.community_api, join_ids(batch));
    auto rows = none_of_the_players(url, batch.size(), co_await get_json_entries<PlayerSteamInfo>(ctx, url));
    if (!rows) co_return fail(std::move(rows.error()));
    // merge keeps an entry that is already there, so for an id repeated across batches the earlier
    // batch's name stands, whereas within one batch the later row wins.
    names.merge(steam_name_table(*rows));
  }
  co_return names;
}

// Account 0 is not counted as unknown, so it is not asked for. A name that is present but empty
// counts as known.
bool name_unknown(const CachedMatchPlayer& player) { return player.account_id != 0 && !player.name; }

std::vector<uint32_t> unknown_name_accounts(const CachedMatchDetail& detail) {
  std::vector<uint32_t> out;
  for (const CachedMatchPlayer& p : detail.players)
    if (name_unknown(p) && std::find(out.begin(), out.end(), p.account_id) == out.end()) out.push_back(p.account_id);
  return out;
}

bool fill_detail_names(CachedMatchDetail& detail, const SteamNameTable& names) {
  bool filled = false;
  for (CachedMatchPlayer& p : detail.players) {
    if (!name_unknown(p)) continue;
    if (auto it = names.find(p.account_id); it != names.end()) {
      p.name = it->second;
      filled = true;
    }
  }
  return filled;
}

asio::awaitable<bool> resolve_detail_player_names(ApiContext& ctx, CachedMatchDetail& detail) {
  std::vector<uint32_t> candidates = unknown_name_accounts(detail);
  if (candidates.empty()) co_return false;
  const ServiceResult<SteamNameTable> names = co_await fetch_steam_names(ctx, std::move(candidates));
  co_return names && fill_detail_names(detail, *names);
}

asio::awaitable<ServiceResult<SteamNameTable>> ask_names_again(ApiContext& ctx, std::vector<uint32_t> accounts,
                                                               std::vector<uint64_t> match_ids) {
  ServiceResult<SteamNameTable> names = co_await fetch_steam_names(ctx, std::move(accounts));
  if (!names) co_return names;
  for (uint64_t id : match_ids) {
    const auto path = detail_cache_path(ctx.cache_dir, id);
    Result<CachedMatchDetail> detail = deserialize_cached_match_detail(path);
    // Written back only when a name was filled in. A failed write is ignored, as the caller still
    // gets the names.
    if (detail && fill_detail_names(*detail, *names)) (void)save_cached_match_detail(path, *detail);
  }
  co_return names;
}

}  // namespace vv
