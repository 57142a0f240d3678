// The fake's player routes: match history, Steam profiles, ranks and hero stats, each with the
// real service's answers and refusals.
#include "tests/support/fake_api/fake_community_api.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "tests/support/fake_api/fake_api_shared.h"

namespace vv::testkit {

using nlohmann::json;
using namespace fake_api;

// Both flags are parsed first, then the rate limit is checked, then the rows are built, so a
// request refused for its parameters never gets as far as the limit. A live request also writes to
// recorded_, which a later only_stored_history request from the same account reads back. The
// answer therefore depends on the requests made before it.
FakeCommunityApi::Answer FakeCommunityApi::match_history(uint32_t account, const Params& params) {
  std::string error;
  const auto force = flag(params, "force_refetch", error);
  const auto stored_only = flag(params, "only_stored_history", error);
  if (!force || !stored_only) return {400, error, "text/plain; charset=utf-8", {}};
  if (*force && *stored_only)
    return {400, error_body(400, "Cannot use both force_refetch and only_stored_history at the same time"), "", {}};
  // A stored-only read skips the limits altogether. A forced refetch is checked against its own
  // limit, not the plain one.
  if (!*stored_only) {
    if (auto a = limited(*force ? kMatchHistoryRefetch : kMatchHistory)) return *a;
  }
  json out = json::array();
  // An account in empty_histories gets [] for a live request, but for a stored-only one just when
  // empty_stored_histories is set too; otherwise the stored rows below are still served. This
  // comes after the limit check, so an empty history can still be refused by the limit, and it
  // returns before anything is recorded.
  if (world_.empty_histories.contains(account) && (!*stored_only || world_.empty_stored_histories))
    return {200, out.dump(), "application/json", {{"Called-Steam", *stored_only ? "false" : "true"}}};
  std::vector<const FakeMatch*> rows;
  for (const auto& m : world_.matches)
    for (const auto& p : m.players)
      if (p.account_id == account) {
        // A match counts as stored when the world says so or when an earlier live request by this
        // same account returned it. The key holds the account as well, so one player's live
        // request does not make the match visible in another player's stored history.
        const bool in_store = m.stored || recorded_.contains({account, m.match_id});
        if (*stored_only && !in_store) continue;
        // Steam's answer reaches the store.
        if (!*stored_only) recorded_.insert({account, m.match_id});
        rows.push_back(&m);
      }
  // Newest first by match id, whatever order the world lists its matches in.
  std::ranges::sort(rows, [](const FakeMatch* a, const FakeMatch* b) { return a->match_id > b->match_id; });
  for (const FakeMatch* m : rows) {
    // The search cannot miss: a match is in rows just because this account was found among its
    // players.
    const auto& p = *std::ranges::find(m->players, account, &FakeMatchPlayer::account_id);
    // Fields the world does not hold are derived from ones it does, so the same match gives the
    // same row each time. The masks are never zero: match id 120005 gives 1 + 5 = 6 for team 0 and
    // 1 + 20005 = 20006 for team 1. The brawl fields carry numbers in game mode 4 and null in
    // other modes.
    out.push_back({{"account_id", account},
                   {"match_id", m->match_id},
                   {"hero_id", p.hero_id},
                   {"hero_level", p.level / 3},
                   {"start_time", m->start_time},
                   {"game_mode", m->game_mode},
                   {"match_mode", m->match_mode},
                   {"player_team", p.team},
                   {"player_kills", p.kills},
                   {"player_deaths", p.deaths},
                   {"player_assists", p.assists},
                   {"denies", p.last_hits / 10},
                   {"net_worth", p.net_worth},
                   {"last_hits", p.last_hits},
                   {"team_abandoned", nullptr},
                   {"abandoned_time_s", nullptr},
                   {"match_duration_s", m->duration_s},
                   {"match_result", m->winning_team},
                   {"objectives_mask_team0", 1 + m->match_id % 60000},
                   {"objectives_mask_team1", 1 + m->match_id % 50000},
                   {"brawl_score_team0", m->game_mode == 4 ? json(2) : json(nullptr)},
                   {"brawl_score_team1", m->game_mode == 4 ? json(3) : json(nullptr)},
                   {"brawl_avg_round_time_s", m->game_mode == 4 ? json(180) : json(nullptr)}});
  }
  return {200, out.dump(), "application/json",
          {{"Called-Steam", *stored_only ? "false" : "true"}}};
}

// Answers in the order of the requested ids and leaves out accounts the world does not know, so
// the array can be shorter than the request. Callers have to match rows by account_id, not by
// position.
FakeCommunityApi::Answer FakeCommunityApi::steam_profiles(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    // An empty error means the parameter was absent; otherwise id_list has explained what it could
    // not read.
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  // 1000 ids pass and 1001 are refused. The mmr and hero_stats routes have no such check, and an
  // empty list there gives [].
  if (ids->empty() || ids->size() > 1000)
    return {400, error_body(400, "account_ids must contain between 1 and 1000 entries"), "", {}};
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    auto it = std::ranges::find(world_.players, account, &FakePlayer::account_id);
    if (it == world_.players.end()) continue;
    // The hash depends on the name alone: the same name gives the same avatar URLs, and a rename
    // changes them. A 64-bit value fills at most 16 hex digits, so the rest of the 40 are leading
    // zeros.
    const std::string hash = fmt::format("{:040x}", static_cast<uint64_t>(murmur2(it->name)) * 2654435761ULL);
    const std::string avatars = avatar_base_.empty() ? "https://avatars.steamstatic.com" : avatar_base_;
    // Country and update time follow from the account number: 123456789 is divisible by 3, so it
    // gets "DE", and its last three digits make last_updated 1750000789.
    out.push_back({{"account_id", account},
                   {"personaname", it->name},
                   {"profileurl", fmt::format("https://steamcommunity.com/profiles/{}/", kSteamId64Base + account)},
                   {"avatar", fmt::format("{}/{}.jpg", avatars, hash)},
                   {"avatarmedium", fmt::format("{}/{}_medium.jpg", avatars, hash)},
                   {"avatarfull", fmt::format("{}/{}_full.jpg", avatars, hash)},
                   {"realname", nullptr},
                   {"countrycode", account % 3 == 0 ? json("DE") : json(nullptr)},
                   {"last_updated", 1750000000 + account % 1000}});
  }
  return {200, out.dump(), "application/json", {}};
}

// Reports the badge of each account next to its newest stored match. Accounts without a badge or
// without a stored match are left out. Only the world's stored flag counts here; matches recorded
// by a live history request do not.
FakeCommunityApi::Answer FakeCommunityApi::mmr(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    auto it = std::ranges::find(world_.players, account, &FakePlayer::account_id);
    if (it == world_.players.end() || !it->mmr_badge) continue;
    const FakeMatch* last = nullptr;
    // The whole list is scanned and the highest match id kept, so the order of the world's matches
    // does not matter.
    for (const auto& m : world_.matches)
      if (m.stored && std::ranges::find(m.players, account, &FakeMatchPlayer::account_id) != m.players.end() &&
          (!last || m.match_id > last->match_id))
        last = &m;
    if (!last) continue;
    // The last digit of the badge is the tier and the digits before it the division. The score
    // gives each division six points, so neighbouring badges stay one point apart: 76 gives 42 + 6
    // + 0.37 = 48.37 and 81 gives 48 + 1 + 0.37 = 49.37.
    const uint32_t rank = *it->mmr_badge;
    out.push_back({{"account_id", account},
                   {"match_id", last->match_id},
                   {"start_time", last->start_time},
                   {"player_score", rank / 10 * 6 + rank % 10 + 0.37},
                   {"rank", rank},
                   {"division", rank / 10},
                   {"division_tier", rank % 10}});
  }
  return {200, out.dump(), "application/json", {}};
}

// Adds up the matches per account and hero in one pass, then turns the sums into rates in a
// second. Rows come out by ascending hero id within each account, and an account with no matching
// match adds none.
FakeCommunityApi::Answer FakeCommunityApi::hero_stats(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!ids) {
    return {400, error.empty() ? "Failed to deserialize query string: missing field `account_ids`" : error,
            "text/plain; charset=utf-8", {}};
  }
  // Any value other than "street_brawl", or none, means mode 1; an unknown mode is not refused.
  const int game_mode = param(params, "game_mode") == std::optional<std::string>("street_brawl") ? 4 : 1;
  json out = json::array();
  for (auto id : *ids) {
    const uint32_t account = account_of(id);
    std::map<uint32_t, json> by_hero;
    for (const auto& m : world_.matches) {
      if (!m.stored || m.game_mode != game_mode || (m.match_mode != 1 && m.match_mode != 4)) continue;
      auto p = std::ranges::find(m.players, account, &FakeMatchPlayer::account_id);
      if (p == m.players.end()) continue;
      // The map creates a null entry for a hero seen for the first time. It must be filled with
      // zeros before the sums below, because reading a number out of null throws.
      json& s = by_hero[p->hero_id];
      if (s.is_null())
        s = {{"account_id", account}, {"hero_id", p->hero_id}, {"matches_played", 0}, {"last_played", 0},
             {"time_played", 0}, {"wins", 0}, {"ending_level", 0.0}, {"kills", 0}, {"deaths", 0}, {"assists", 0},
             {"matches", json::array()}};
      s["matches_played"] = s["matches_played"].get<uint64_t>() + 1;
      s["last_played"] = std::max(s["last_played"].get<uint32_t>(), m.start_time);
      s["time_played"] = s["time_played"].get<uint64_t>() + m.duration_s;
      s["wins"] = s["wins"].get<uint64_t>() + (p->team == m.winning_team ? 1 : 0);
      s["kills"] = s["kills"].get<uint64_t>() + p->kills;
      s["deaths"] = s["deaths"].get<uint64_t>() + p->deaths;
      s["assists"] = s["assists"].get<uint64_t>() + p->assists;
      s["matches"].push_back(m.match_id);
    }
    for (auto& [hero, s] : by_hero) {
      // Rates use the summed time, not an average of per-match rates: 20 kills over matches of
      // 1800 and 1200 seconds are 20 / 50 = 0.4 per minute.
      const double minutes = static_cast<double>(s["time_played"].get<uint64_t>()) / 60.0;
      const double n = static_cast<double>(s["matches_played"].get<uint64_t>());
      s["ending_level"] = 28.5;
      s["denies_per_match"] = 4.0;
      for (const char* k : {"kills", "deaths", "assists"}) s[std::string(k) + "_per_min"] = s[k].get<uint64_t>() / minutes;
      // These figures do not come from the matches' data; they grow only with the number of
      // matches, so three matches give 30.0 for each.
      for (const char* k : {"denies_per_min", "networth_per_min", "last_hits_per_min", "damage_per_min",
                            "damage_per_soul", "damage_mitigated_per_min", "damage_taken_per_min",
                            "damage_taken_per_soul", "creeps_per_min", "obj_damage_per_min", "obj_damage_per_soul"})
        s[k] = 10.0 * n;
      s["accuracy"] = 0.41;
      s["crit_shot_rate"] = 0.12;
      out.push_back(std::move(s));
    }
  }
  return {200, out.dump(), "application/json", {}};
}

}  // namespace vv::testkit
