// The fake's match routes: metadata (one and bulk), active matches, salts and pictures, each with
// the real service's answers and refusals.
#include "tests/support/fake_api/fake_community_api.h"

#include <nlohmann/json.hpp>
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include "tests/support/fake_api/fake_api_shared.h"
#include "tests/support/image_kit/image_kit.h"

namespace vv::testkit {

using nlohmann::json;
using namespace fake_api;

// Answers one match's full metadata in the numeric, null-filled form. A stored match needs only
// kMetadataS3; a match that is not stored also goes through the salts path, which shares the
// kSalts budget with match_salts. It reads world_ without taking mutex_, which change() holds
// while writing, so the caller must hold the lock.
FakeCommunityApi::Answer FakeCommunityApi::match_metadata(uint64_t match_id) {
  auto it = std::ranges::find(world_.matches, match_id, &FakeMatch::match_id);
  const bool known = it != world_.matches.end();
  // Counted before any refusal, so requests for unknown or too old matches use up this limit as
  // well.
  if (auto a = limited(kMetadataS3)) return *a;
  // The known test must come first: for an unknown match `it` is the end iterator and cannot be
  // dereferenced.
  if (!known || !it->stored) {
    // Neither cache nor object store holds it: the route asks for the salts.
    if (world_.salts.find(match_id) == world_.salts.end()) {
      // Matches below kFirstSaltsMatch are refused before kSalts is touched, so asking for them
      // leaves that hourly budget alone.
      if (match_id < kFirstSaltsMatch)
        return {400, error_body(400, fmt::format("Match salts for match {} cannot be fetched", match_id)), "", {}};
      // A match that is known but not stored passes once this limit allows it and then gets the
      // full answer below. Nothing is written to world_.salts here, unlike in match_salts, so
      // asking again spends another of the 3 requests per hour.
      if (auto a = limited(kSalts)) return *a;
      if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
    }
  }
  // Reached with an unknown match only when world_.salts has an entry for it: the salts exist, but
  // there is no match to describe. From here on `it` is valid.
  if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
  const FakeMatch& m = *it;
  // Created as an explicit array because a default json value is null: a match without players
  // must give [] and not null. The same holds for the other lists built in these routes.
  json players = json::array();
  for (const auto& p : m.players) {
    json items = json::array();
    for (const auto& b : p.items)
      items.push_back({{"game_time_s", b.game_time_s},
                       {"item_id", b.item_id},
                       {"upgrade_id", nullptr},
                       {"sold_time_s", or_null(b.sold_time_s)},
                       {"flags", nullptr},
                       {"imbued_ability_id", nullptr},
                       {"upgrade_info", nullptr}});
    // The samples are derived from the final totals, so a test can predict them from the
    // FakeMatchPlayer it put in.
    json stats = json::array();
    // Three samples at one, two and three thirds of the match. Multiplying before dividing makes
    // the last sample equal the totals exactly: 7 kills give 2, 4 and 7, and 1800 seconds give
    // 600, 1200 and 1800. The first sample leaves teammate_healing null, so readers meet a field
    // that is unset in one sample and set in the next.
    for (uint32_t t = 1; t <= 3; ++t)
      stats.push_back({{"time_stamp_s", m.duration_s * t / 3},
                       {"net_worth", p.net_worth * t / 3},
                       {"gold_player", 1000 * t},
                       {"kills", p.kills * t / 3},
                       {"deaths", p.deaths * t / 3},
                       {"assists", p.assists * t / 3},
                       {"player_damage", 9000 * t + p.player_slot * 300},
                       {"boss_damage", 800 * t},
                       {"player_healing", 1200 * t},
                       {"self_healing", 600 * t},
                       // fields newer than the match are unset
                       {"teammate_healing", t == 1 ? json(nullptr) : json(300 * t)},
                       {"player_barriering", nullptr},
                       {"max_health", 1800 + 100 * t}});
    // Values absent from FakeMatchPlayer are constants or derived from it: slots 0 to 3 get lanes
    // 1 to 4 and slot 4 starts again at lane 1, while denies are a tenth of last_hits rounded
    // down, so 57 gives 5.
    players.push_back({{"account_id", p.account_id},
                       {"player_slot", p.player_slot},
                       {"death_details", json::array()},
                       {"items", items},
                       {"stats", stats},
                       {"team", p.team},
                       {"kills", p.kills},
                       {"deaths", p.deaths},
                       {"assists", p.assists},
                       {"net_worth", p.net_worth},
                       {"hero_id", p.hero_id},
                       {"last_hits", p.last_hits},
                       {"denies", p.last_hits / 10},
                       {"ability_points", 30},
                       {"assigned_lane", 1 + p.player_slot % 4},
                       {"level", p.level},
                       {"pings", json::array()},
                       {"ability_stats", json::array()},
                       {"stats_type_stat", json::array()},
                       {"book_rewards", json::array()},
                       {"abandon_match_time_s", nullptr},
                       {"hero_data", nullptr},
                       {"rewards_eligible", true},
                       {"player_tracked_stats", json::array()},
                       {"accolades", json::array()},
                       {"mvp_rank", nullptr},
                       {"earned_holiday_award_2025", nullptr},
                       {"power_up_buffs", json::array()},
                       {"hero_xp_rewards", json::array()},
                       {"player_rank_data", nullptr},
                       {"player_match_outcome", nullptr}});
  }
  // Team and modes go out as plain numbers here, while bulk_metadata sends them as names. The
  // objective masks come from the match id, and the added 1 keeps them from being 0: an id
  // divisible by 60000 gives 1 for team 0.
  json info = {{"duration_s", m.duration_s},
               {"match_outcome", 0},
               {"winning_team", m.winning_team},
               {"players", players},
               {"start_time", m.start_time},
               {"match_id", m.match_id},
               {"legacy_objectives_mask", nullptr},
               {"game_mode", m.game_mode},
               {"match_mode", m.match_mode},
               {"objectives", json::array()},
               {"match_paths", nullptr},
               {"damage_matrix", nullptr},
               {"match_pauses", json::array()},
               {"custom_user_stats", json::array()},
               {"watched_death_replays", json::array()},
               {"objectives_mask_team0", 1 + m.match_id % 60000},
               {"objectives_mask_team1", 1 + m.match_id % 50000},
               {"mid_boss", json::array()},
               {"is_high_skill_range_parties", nullptr},
               {"low_pri_pool", false},
               {"new_player_pool", nullptr},
               {"average_badge_team0", or_null(m.average_badge_team0)},
               {"average_badge_team1", or_null(m.average_badge_team1)},
               {"game_mode_version", nullptr},
               {"rewards_eligible", nullptr},
               {"not_scored", nullptr},
               {"team_score", json::array()},
               {"match_tracked_stats", json::array()},
               {"teams", json::array()},
               {"bot_difficulty", nullptr},
               {"street_brawl_rounds", json::array()},
               {"ranked_type", nullptr},
               {"rank_interval", nullptr}};
  return {200, json{{"match_info", info}}.dump(), "application/json", {}};
}

// Answers many matches at once in the ClickHouse form: names for teams and modes, and 0 where the
// single route has null. Only stored matches of a single game mode are listed. As in
// match_metadata, the caller must hold mutex_.
FakeCommunityApi::Answer FakeCommunityApi::bulk_metadata(const Params& params) {
  std::string error;
  auto ids = id_list(params, "match_ids", error);
  // Info is included when the parameter is absent, so absence is handled here and flag() is asked
  // only about a value that was sent.
  const auto include_info = param(params, "include_info") ? flag(params, "include_info", error) : std::optional(true);
  const auto items = flag(params, "include_player_items", error);
  // Parameters that cannot be read are refused as plain text before the limit is counted. This
  // check also guarantees that both optionals hold a value, which the dereferences below depend
  // on.
  if (!error.empty() || !include_info || !items) return {400, error, "text/plain; charset=utf-8", {}};
  if (auto a = limited(kBulkMetadata)) return *a;
  // Reached when the caller switches the info off without asking for items. It comes after the
  // limit, so such a request is counted.
  if (!*include_info && !*items) return {400, error_body(400, "No fields selected"), "", {}};
  // Without the parameter only normal matches are returned. A street brawl match (4) stays out
  // even when its id is listed, until game_mode=street_brawl is sent.
  int game_mode = 1;
  if (auto g = param(params, "game_mode")) {
    if (*g == "normal") game_mode = 1;
    else if (*g == "street_brawl") game_mode = 4;
    else if (*g == "explore_nyc") game_mode = 5;
    else
      return {400,
              fmt::format("Failed to deserialize query string: game_mode: unknown variant `{}`, expected one of "
                          "`normal`, `street_brawl`, `explore_nyc`",
                          *g),
              "text/plain; charset=utf-8", {}};
  }
  // Pointers into world_.matches avoid copying the matches; they stay valid because nothing here
  // changes that vector.
  std::vector<const FakeMatch*> rows;
  for (const auto& m : world_.matches) {
    if (!m.stored || m.game_mode != game_mode) continue;
    // A missing or empty id list means no filter. Ids that match nothing are skipped silently, so
    // the answer can have fewer rows than ids asked for.
    if (ids && !ids->empty() && std::ranges::find(*ids, m.match_id) == ids->end()) continue;
    rows.push_back(&m);
  }
  // Rows come in ascending match id, whatever the order of the world or of the requested ids.
  std::ranges::sort(rows, {}, &FakeMatch::match_id);
  if (rows.empty()) return {404, error_body(404, "No matches found"), "", {}};
  json out = json::array();
  for (const FakeMatch* m : rows) {
    json row;
    if (*include_info) {
      row = {{"match_id", m->match_id},
             {"start_time", clickhouse_time(m->start_time)},
             {"winning_team", team_name(m->winning_team)},
             {"duration_s", m->duration_s},
             {"match_outcome", "TeamWin"},
             {"match_mode", match_mode_name(m->match_mode)},
             {"game_mode", game_mode_name(m->game_mode)},
             {"average_badge_team0", or_null(m->average_badge_team0)},
             {"average_badge_team1", or_null(m->average_badge_team1)},
             {"not_scored", false}};
    } else {
      // The id is sent even without the info, so that the items can still be assigned to their
      // match.
      row = {{"match_id", m->match_id}};
    }
    if (*items) {
      json players = json::array();
      for (const auto& p : m->players) {
        json list = json::array();
        // An unsold item has sold_time_s 0 here but null in match_metadata, so a reader of both
        // routes must take either as not sold.
        for (const auto& b : p.items)
          list.push_back({{"game_time_s", b.game_time_s},
                          {"item_id", b.item_id},
                          {"upgrade_id", 0},
                          {"sold_time_s", b.sold_time_s.value_or(0)},
                          {"flags", 0},
                          {"imbued_ability_id", 0}});
        players.push_back({{"account_id", p.account_id},
                           {"hero_id", p.hero_id},
                           {"player_slot", p.player_slot},
                           {"team", team_name(p.team)},
                           {"items", list}});
      }
      row["players"] = players;
    }
    out.push_back(std::move(row));
  }
  return {200, out.dump(), "application/json", {}};
}

// Lists the live matches of world_.active, optionally only those with a given account. No rate
// limit applies, and an empty result is 200 with [], unlike the 404 of bulk_metadata.
FakeCommunityApi::Answer FakeCommunityApi::active_matches(const Params& params) {
  std::string error;
  auto ids = id_list(params, "account_ids", error);
  if (!error.empty()) return {400, error, "text/plain; charset=utf-8", {}};
  json out = json::array();
  for (const auto& am : world_.active) {
    // A match stays if at least one of its players is among the ids. A missing or empty list keeps
    // every match.
    if (ids && !ids->empty() &&
        std::ranges::none_of(am.players, [&](const FakeActivePlayer& p) {
          // A player whose account is unset can never satisfy the filter; testing the optional
          // first also keeps it from being dereferenced empty.
          return p.account_id && std::ranges::find(*ids, uint64_t{*p.account_id}) != ids->end();
        }))
      continue;
    json players = json::array();
    for (const auto& p : am.players)
      players.push_back({{"account_id", or_null(p.account_id)},
                         {"team", or_null(p.team)},
                         {"team_parsed", p.team ? json(team_name(*p.team)) : json(nullptr)},
                         {"abandoned", p.account_id ? json(false) : json(nullptr)},
                         {"hero_id", or_null(p.hero_id)}});
    // Values that depend on an optional are null together with it: without a match_id there is no
    // lobby_id, and match 10 gets lobby 70. Both sides of each choice are wrapped in json because
    // the conditional operator needs one common type.
    out.push_back({{"start_time", or_null(am.start_time)},
                   {"winning_team", nullptr},
                   {"winning_team_parsed", nullptr},
                   {"match_id", or_null(am.match_id)},
                   {"players", players},
                   {"lobby_id", am.match_id ? json(*am.match_id * 7) : json(nullptr)},
                   {"game_mode_version", nullptr},
                   {"net_worth_team_0", or_null(am.net_worth_team_0)},
                   {"net_worth_team_1", or_null(am.net_worth_team_1)},
                   {"duration_s", 900},
                   {"spectators", 12},
                   {"open_spectator_slots", nullptr},
                   {"objectives_mask_team0", 3},
                   {"objectives_mask_team1", nullptr},
                   {"match_mode", or_null(am.match_mode)},
                   {"match_mode_parsed", am.match_mode ? json(match_mode_name(*am.match_mode)) : json(nullptr)},
                   {"game_mode", 1},
                   {"game_mode_parsed", "KECitadelGameModeNormal"},
                   {"match_score", 1400},
                   {"region_mode", nullptr},
                   {"region_mode_parsed", nullptr},
                   {"compat_version", nullptr}});
  }
  return {200, out.dump(), "application/json", {}};
}

// Returns the salts of a match, deriving and storing them on the first successful request. The
// order of checks decides what is counted: stored salts and both 400 refusals cost nothing, while
// a request that has to ask Steam spends one of kSalts, even if it ends in 404.
FakeCommunityApi::Answer FakeCommunityApi::match_salts(uint64_t match_id) {
  auto stored = world_.salts.find(match_id);
  auto it = std::ranges::find(world_.matches, match_id, &FakeMatch::match_id);
  const bool known = it != world_.matches.end();
  FakeSalts salts;
  if (stored != world_.salts.end()) {
    salts = stored->second;
  } else {
    // Salts already in world_.salts win over this refusal, so a stored match that has them still
    // gets its answer.
    if (known && it->stored)
      return {400,
              error_body(400, fmt::format("Match salts for match {} won't be fetched, as it has metadata already",
                                          match_id)),
              "", {}};
    if (match_id < kFirstSaltsMatch)
      return {400, error_body(400, fmt::format("Match salts for match {} cannot be fetched", match_id)), "", {}};
    if (auto a = limited(kSalts)) return *a;
    if (!known) return {404, error_body(404, fmt::format("Failed to fetch match salts for match {}", match_id)), "", {}};
    // Steam answers for a match it knows; the salts are stored from then on.
    salts = {200 + static_cast<uint32_t>(match_id % 50), static_cast<uint32_t>(match_id % 900000) + 1,
             static_cast<uint32_t>(match_id % 700000) + 1};
    // Later requests find this entry and no longer spend kSalts, here or in match_metadata. The
    // values depend only on the id: 40000123 gives cluster 223, metadata salt 400124 and replay
    // salt 100124. The added 1 keeps a salt from being 0, which for the replay salt would mean
    // none.
    world_.salts[match_id] = salts;
  }
  // A replay salt of 0 makes both replay_salt and demo_url null. For a match set up by serve_demo
  // the demo address ends in the same path that demo_path_ holds, so the two formats must change
  // together.
  json out = {{"match_id", match_id},
              {"cluster_id", salts.cluster_id},
              {"metadata_salt", salts.metadata_salt},
              {"replay_salt", salts.replay_salt ? json(salts.replay_salt) : json(nullptr)},
              {"metadata_url", fmt::format("http://replay{}.valve.net/1422450/{}_{}.meta.bz2", salts.cluster_id,
                                           match_id, salts.metadata_salt)},
              {"demo_url", salts.replay_salt ? json(fmt::format("http://replay{}.valve.net/1422450/{}_{}.dem.bz2",
                                                                salts.cluster_id, match_id, salts.replay_salt))
                                             : json(nullptr)}};
  return {200, out.dump(), "application/json", {}};
}

// Checks submitted salts and answers success without adding them to world_.salts; a test that
// checks a submission has to look at the request and not at the world.
FakeCommunityApi::Answer FakeCommunityApi::ingest_salts(const std::string& body) {
  if (auto a = limited(kIngestSalts)) return *a;
  // With exceptions switched off, malformed JSON gives a discarded value, which the next line
  // turns into 422.
  auto parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return {422, "Failed to deserialize the JSON body into the target type", "text/plain; charset=utf-8", {}};
  // Both ends are included: 1 and 1000 entries pass, 0 and 1001 are refused.
  if (parsed.empty() || parsed.size() > 1000)
    return {400, error_body(400, "Between 1 and 1000 salts can be submitted at once"), "", {}};
  for (const auto& s : parsed) {
    // contains() is false for an element that is not an object, so the lookup after it runs only
    // where the key exists. Negative, fractional and quoted ids fail the unsigned test, and one
    // bad entry refuses the whole batch.
    if (!s.contains("match_id") || !s["match_id"].is_number_unsigned())
      return {422, "Failed to deserialize the JSON body into the target type: missing field `match_id`",
              "text/plain; charset=utf-8", {}};
  }
  return {200, json{{"status", "success"}}.dump(), "application/json", {}};
}

// Draws a picture for the path instead of reading a file, so any name with a supported ending gets
// an answer. The ending alone chooses the format; .jpg paths receive PNG data, labelled image/png.
FakeCommunityApi::Answer FakeCommunityApi::picture(const std::string& path) {
  const bool webp = path.ends_with(".webp");
  if (!webp && !path.ends_with(".png") && !path.ends_with(".jpg")) {
    if (path.ends_with(".svg"))
      return {200, R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><circle cx="8" cy="8" r="6" fill="#c8a060"/></svg>)",
              "image/svg+xml", {}};
    return {404, "", "", {}};
  }
  // Paths containing /ranks/ get 96 by 96 pixels, all others 128 by 128.
  const int size = path.find("/ranks/") != std::string::npos ? 96 : 128;
  const auto rgba = picture_pixels(path, size);
  if (webp) {
    uint8_t* out = nullptr;
    // The stride is in bytes, four per RGBA pixel: 512 for a width of 128. The encoder allocates
    // `out`, which this function then owns.
    const size_t n = WebPEncodeLosslessRGBA(rgba.data(), size, size, size * 4, &out);
    // The bytes must be copied before WebPFree releases the buffer.
    std::string bytes(reinterpret_cast<const char*>(out), n);
    WebPFree(out);
    return {200, bytes, "image/webp", {}};
  }
  const auto png = encode_png(size, size, rgba);
  return {200, std::string(png.begin(), png.end()), "image/png", {}};
}

}  // namespace vv::testkit
