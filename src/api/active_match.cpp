/*
 * Finds a running match in the public list of active matches and turns it into a view for one
 * viewer. fetch_active_match looks the match up, asks for the players' Steam names and passes both
 * to active_match_view, which picks the viewer's side and builds a row per player. Souls are
 * estimates, because they are shared out evenly from each team's net worth. A match not in the
 * list is an empty result, while a failed list request is an error.
 */
#include "src/api/active_match.h"

#include <algorithm>

#include <fmt/format.h>

#include "src/api/api_request.h"

namespace vv {

std::string souls_estimate_label(uint32_t souls) {
  // Under 1000 a dash is shown instead of a figure; above that it is rounded to whole thousands,
  // so 12600 reads "~13k".
  if (souls < 1000) return "\u2014";
  return fmt::format("~{:.0f}k", static_cast<float>(souls) / 1000.0f);
}

uint32_t active_elapsed_seconds(uint64_t start_time, uint64_t now) {
  // A missing start, or one later than `now`, gives 0; the subtraction below would wrap for the
  // latter.
  if (start_time < 1 || start_time > now) return 0;
  // Capped while still 64 bits wide, so a very old start gives the cap and not a truncated number.
  return static_cast<uint32_t>(std::min<uint64_t>(now - start_time, kMaxActiveElapsedSecs));
}

std::pair<RosterEntry, bool> fallback_player_label(const SteamNameTable& names, const HeroNameMap& hero_names,
                                                   uint32_t viewer_account_id, const RawActivePlayer& player,
                                                   uint32_t souls_estimate) {
  RosterEntry r;
  if (player.account_id != 0) {
    r.steam_id_64 = kSteamId64Base + player.account_id;
    r.account_id = player.account_id;
  }
  r.hero_id = player.hero_id;
  // A name not known stays empty: the views show "—" until it comes.
  if (auto known = names.find(player.account_id); known != names.end()) r.name = known->second;
  r.hero_name = hero_display_name(hero_names, player.hero_id);
  r.souls_value = souls_estimate;
  r.souls_text = souls_estimate_label(souls_estimate);
  r.is_me = viewer_account_id != 0 && player.account_id == viewer_account_id;
  const bool mine = r.is_me;
  return {std::move(r), mine};
}

ActiveMatchView active_match_view(const RawActiveMatch& match, const SteamNameTable& names,
                                  const HeroNameMap& hero_names, uint32_t viewer_account_id, uint64_t now) {
  uint8_t side = 0;
  // Players without an account carry 0, so a viewer of 0 must not be searched for; the side then
  // stays team 0.
  if (viewer_account_id != 0) {
    for (const RawActivePlayer& p : match.players) {
      if (p.account_id == viewer_account_id) {
        side = p.team;
        break;
      }
    }
  }
  uint32_t friendly_count = 0, enemy_count = 0;
  for (const RawActivePlayer& p : match.players) ++(p.team == side ? friendly_count : enemy_count);
  const uint32_t friendly_worth = side == 0 ? match.net_worth_team_0 : match.net_worth_team_1;
  const uint32_t enemy_worth = side == 0 ? match.net_worth_team_1 : match.net_worth_team_0;
  // An even share: 60000 for six players gives each 10000, shown as "~10k". The minimum of 1
  // avoids a division by zero for a side with no players.
  const uint32_t friendly_souls = friendly_worth / std::max<uint32_t>(friendly_count, 1);
  const uint32_t enemy_souls = enemy_worth / std::max<uint32_t>(enemy_count, 1);

  ActiveMatchView view;
  view.state = default_log_watcher_state();
  for (const RawActivePlayer& p : match.players) {
    const bool same = p.team == side;
    auto row = fallback_player_label(names, hero_names, viewer_account_id, p, same ? friendly_souls : enemy_souls);
    (same ? view.state.friendly : view.state.enemy).push_back(std::move(row.first));
  }
  view.elapsed_s = active_elapsed_seconds(match.start_time, now);
  view.state.current_match_id = match.match_id;
  view.state.clock = format_match_clock(view.elapsed_s);
  // The clock starts out as just changed, at `now`.
  view.state.last_clock = view.state.clock;
  view.state.last_clock_change_at = now;
  view.state.bridge_source = kLiveListSourceLabel;
  view.state.opened_match_flag = true;
  view.state.preview = false;
  // The match is still running, so there is no result to show.
  view.state.won.reset();
  view.state.phase = LivePhase::InMatch;
  view.match_mode_parsed = match.match_mode_parsed;
  view.match_score = match.match_score;
  view.start_time = match.start_time;
  return view;
}

// A coroutine that keeps its reference parameters across the awaits: the context, hero names and
// clock must live until it finishes.
asio::awaitable<Result<std::optional<ActiveMatchView>>> fetch_active_match(ApiContext& ctx, uint64_t match_id,
                                                                           const HeroNameMap& hero_names,
                                                                           uint32_t viewer_account_id,
                                                                           const platform::Clock& clock) {
  // The list holds only the 200 most watched matches: asked first for the viewer's own (a small
  // answer), then whole for a match of other players.
  const std::string all = ctx.endpoints.community_api + "/v1/matches/active";
  std::vector<std::string> urls;
  if (viewer_account_id != 0) urls.push_back(fmt::format("{}?account_ids={}", all, viewer_account_id));
  urls.push_back(all);
  std::optional<RawActiveMatch> match;
  for (const std::string& url : urls) {
    auto list = co_await get_json<std::vector<RawActiveMatch>>(ctx, url);
    // A failed request ends the search; the whole list is not tried after the viewer's own request
    // has failed.
    if (!list) co_return fail(std::move(list.error().technical));
    auto it = std::find_if(list->begin(), list->end(), [&](const RawActiveMatch& m) { return m.match_id == match_id; });
    if (it != list->end()) {
      // Moved out because `list` is gone when this round of the loop ends.
      match = std::move(*it);
      break;
    }
  }
  if (!match) co_return std::optional<ActiveMatchView>();
  const RawActiveMatch* found = &*match;
  std::vector<uint32_t> ids;
  for (const RawActivePlayer& p : found->players)
    if (p.account_id != 0) ids.push_back(p.account_id);
  // Names are optional: if the request fails, the table is empty and the rows keep empty names.
  const SteamNameTable names = (co_await fetch_steam_names(ctx, std::move(ids))).value_or(SteamNameTable{});
  // The clock is read after the requests, so the elapsed time includes the wait for them.
  co_return std::optional<ActiveMatchView>(
      active_match_view(*found, names, hero_names, viewer_account_id, clock.unix_seconds()));
}

}  // namespace vv
