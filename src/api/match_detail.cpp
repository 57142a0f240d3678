#include "src/api/match_detail.h"

#include <fmt/format.h>

#include <algorithm>

#include "src/api/api_request.h"
#include "src/api/match_salts.h"

namespace vv {

CachedMatchPlayer cached_player_from_api(const RawMatchMetaPlayer& p, const SteamNameTable& names,
                                         const ItemCatalog& items) {
  CachedMatchPlayer row;
  row.account_id = p.account_id;
  if (auto known = names.find(p.account_id); known != names.end()) row.name = known->second;
  row.player_slot = p.player_slot;
  row.team = p.team;
  row.hero_id = p.hero_id;
  row.kills = p.kills;
  row.deaths = p.deaths;
  row.assists = p.assists;
  row.level = p.level;
  const RawMatchPlayerStat* last = p.stats.empty() ? nullptr : &p.stats.back();
  row.net_worth = p.net_worth != 0 ? p.net_worth : last ? last->net_worth : 0;
  if (last) {
    row.player_damage = last->player_damage;
    row.objective_damage = last->boss_damage;
    const uint32_t healing = last->player_healing != 0 ? last->player_healing
                                                       : saturating_add(last->self_healing, last->teammate_healing);
    row.healing_done = saturating_add(healing, last->player_barriering);
  }
  set_detail_items(row, p.items, items);
  return row;
}

CachedMatchDetail match_detail_from_api(uint64_t requested_id, const RawMatchInfo& info, const SteamNameTable& names,
                                        const ItemCatalog& items) {
  CachedMatchDetail d;
  d.match_id = info.match_id != 0 ? info.match_id : requested_id;
  d.duration_s = info.duration_s;
  d.winning_team = info.winning_team;
  d.players.reserve(info.players.size());
  for (const RawMatchMetaPlayer& p : info.players) d.players.push_back(cached_player_from_api(p, names, items));
  return d;
}

bool detail_wants_items(const CachedMatchDetail& detail, const ItemCatalog& items) {
  if (items.empty() || detail.players.empty()) return false;
  return std::all_of(detail.players.begin(), detail.players.end(),
                     [](const CachedMatchPlayer& p) { return p.end_items.empty() && p.purchases.empty(); });
}

namespace {

// A failure a moment may mend: a 5xx that named no wait, or a connection that broke.
bool passing(const ServiceFailure& f) {
  if (!f.request_sent) return false;  // the request layer asked again already
  if (f.kind == FailureKind::Status) return is_passing_status(f.status) && !f.wait;
  return f.kind == FailureKind::Cut;
}

}  // namespace

ServiceFailure own_refusal(std::string sentence, bool answered) {
  ServiceFailure f;
  f.kind = FailureKind::Other;
  f.request_sent = answered;
  f.answered = answered;
  f.technical = std::move(sentence);
  return f;
}

asio::awaitable<ServiceResult<LogWatcherState>> fetch_api_match_view(ApiContext& ctx, uint64_t match_id,
                                                                const HeroNameMap& hero_names,
                                                                const ItemCatalog& items,
                                                                uint32_t viewer_account_id) {
  const auto path = detail_cache_path(ctx.cache_dir, match_id);
  Result<CachedMatchDetail> cached = deserialize_cached_match_detail(path);
  if (cached && !detail_wants_items(*cached, items)) {
    // Items a newer list knows fill the boxes from the purchases kept with it; names that did not
    // come when it was saved are asked again at each opening.
    const bool refilled = refill_detail_items(*cached, items);
    if (co_await resolve_detail_player_names(ctx, *cached) || refilled) (void)save_cached_match_detail(path, *cached);
    co_return match_view_from_detail(*cached, viewer_account_id, hero_names, items);
  }

  const std::string url = fmt::format("{}/v1/matches/{}/metadata", ctx.endpoints.community_api, match_id);
  auto envelope = co_await get_json<RawMatchMetadataEnvelope>(ctx, url);
  // The route is asked once for a match the API may not hold (it would then spend the replay-key
  // quota again); a passing failure of a match it holds costs nothing to ask again.
  if (!envelope && passing(envelope.error()) && co_await is_match_indexed(ctx, match_id)) {
    co_await ctx.wait(retry_backoff(1, retry_jitter(ctx)));
    envelope = co_await get_json<RawMatchMetadataEnvelope>(ctx, url, true);
  }
  if (!envelope && cached) co_return match_view_from_detail(*cached, viewer_account_id, hero_names, items);
  if (!envelope) co_return fail(std::move(envelope.error()));
  const RawMatchInfo& info = envelope->info();
  // An answer about another match must not be stored as this one.
  if (info.match_id != 0 && info.match_id != match_id)
    co_return fail(own_refusal(fmt::format("Match #{} metadata answer was for match #{}.", match_id, info.match_id)));
  if (info.players.empty()) co_return fail(own_refusal(fmt::format("Match #{} has no recorded players yet.", match_id)));

  std::vector<uint32_t> ids;
  for (const RawMatchMetaPlayer& p : info.players)
    if (p.account_id != 0) ids.push_back(p.account_id);
  const SteamNameTable names = (co_await fetch_steam_names(ctx, std::move(ids))).value_or(SteamNameTable{});

  const CachedMatchDetail detail = match_detail_from_api(match_id, info, names, items);
  (void)save_cached_match_detail(path, detail);  // a failed cache write is not reported
  co_return match_view_from_detail(detail, viewer_account_id, hero_names, items);
}

}  // namespace vv
