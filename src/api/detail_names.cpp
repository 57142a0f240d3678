#include "src/api/detail_names.h"

#include <fmt/format.h>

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

asio::awaitable<SteamNameTable> fetch_steam_names(ApiContext& ctx, std::vector<uint32_t> account_ids) {
  if (account_ids.empty()) co_return SteamNameTable{};
  const std::string url =
      fmt::format("{}/v1/players/steam?account_ids={}", ctx.endpoints.community_api, join_ids(account_ids));
  auto rows = co_await get_json_entries<PlayerSteamInfo>(ctx, url);
  if (!rows) co_return SteamNameTable{};
  co_return steam_name_table(*rows);
}

bool has_placeholder_name(const CachedMatchPlayer& player) {
  return player.account_id != 0 && player.name.starts_with("Player ");
}

asio::awaitable<void> resolve_detail_player_names(ApiContext& ctx, CachedMatchDetail& detail) {
  std::vector<uint32_t> candidates;
  for (const CachedMatchPlayer& p : detail.players)
    if (has_placeholder_name(p)) candidates.push_back(p.account_id);
  if (candidates.empty()) co_return;
  const SteamNameTable names = co_await fetch_steam_names(ctx, std::move(candidates));
  for (CachedMatchPlayer& p : detail.players) {
    if (!has_placeholder_name(p)) continue;
    if (auto it = names.find(p.account_id); it != names.end()) p.name = it->second;
  }
}

}  // namespace vv
