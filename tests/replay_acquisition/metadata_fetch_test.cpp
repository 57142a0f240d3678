/*
 * Checks where a match's details are taken from and what is told when no source has them. Each run
 * gets its own World; a Sources value says which sources can answer, and the Outcome records the
 * view together with the requests, the step calls and the file left behind. That shows the order
 * of the sources and also that later ones stay untouched once one has answered. Building from a
 * demo and reading Steam's data are replaced by counting steps, while the API and Valve's hosts
 * are played by the loopback server. The later tests cover the user's own records as a fallback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/replays/acquisition/metadata_fetch.h"
#include "tests/replay_acquisition/match_source_support.h"
#include "tests/support/compress.h"
#include "tests/support/service_failure_print.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using sourcetest::bytes_of;
using sourcetest::detail_of;
using sourcetest::meta_payload;
using sourcetest::World;
using testkit::ScriptedAnswer;

constexpr uint64_t kFetchMatch = 9;
// Gives 65 s where the other sources give 754 s, and carries no hero ids.
constexpr const char* kApiMatch9 =
    R"({"match_info":{"match_id":9,"duration_s":65,"winning_team":0,"players":[{"account_id":3,"team":0},{"account_id":4,"team":1}]}})";
// Account 3 is on team 0 with hero 7, account 4 on team 1 with hero 8; the fetches below look at
// the match as account 3 unless told otherwise.
const std::vector<sourcetest::MetaPlayer> kPlayers = {{3, 0, 7}, {4, 1, 8}};

// One fetch of match 9 for account 3 in a fresh world.
struct Sources {
  bool cached = false;
  bool demo = false;         // a demo of the match among the downloaded replays
  bool demo_builds = false;  // its build gives the detail
  bool steam = false;        // a Steam root
  std::optional<uint64_t> steam_body_match;  // Steam's cache holds a body for 9 that decodes to this match
  std::optional<HarvestedSalts> hit;         // the salt scan's hit for 9
  bool salts_file = false;                   // salts_9.json: cluster 183, metadata salt 42
  bool api_answers = false;                  // else an empty 404
  bool valve_answers = false;                // else an empty 404
};

// Copies of all that is checked later, because the World with its server and folder is gone when
// fetch() returns.
struct Outcome {
  ServiceResult<LogWatcherState> view = fail(ServiceFailure{});
  std::vector<std::string> requests;
  std::vector<std::string> hosts;
  int builds = 0;
  // Counts both Steam steps: 1 means only the cached bodies were read, 2 that the salt scan ran
  // too.
  int steam_jobs = 0;
  bool file = false;
  std::string file_text;
  std::string base;
};

// Sets up the answers and files before the fetch starts. Sources that are off still get an
// explicit 404, so the requests made to them are recorded as well.
void script(World& w, const Sources& s) {
  // Only account 3 gets a name; account 4 is asked for too but has none in the answer.
  w.server.script("/v1/players/steam", {{200, R"([{"account_id":3,"personaname":"Ann"}])"}});
  w.server.script("/v1/matches/9/metadata", {s.api_answers ? ScriptedAnswer{200, kApiMatch9} : ScriptedAnswer{404, ""}});
  const std::string meta = testkit::bzip2_of(meta_payload(kFetchMatch, kPlayers));
  // The two salts tell the sources apart: 42 comes from salts_9.json, 43 from the full scan hit,
  // so the requested path shows which one was used.
  for (const char* target : {"/1422450/9_42.meta.bz2", "/1422450/9_43.meta.bz2"})
    w.server.script(target, {s.valve_answers ? ScriptedAnswer{200, meta} : ScriptedAnswer{404, ""}});
  if (s.cached)
    testkit::write_file(w.detail_file(kFetchMatch),
                        serialize_cached_match_detail(detail_of(kFetchMatch, kPlayers, 754, 0, true)));
  // The content is no real demo; it only has to be found by name, since the build step is
  // replaced.
  if (s.demo) testkit::write_file(w.data() / "downloaded_replays" / "9.dem", "demo");
  if (s.salts_file)
    testkit::write_file(w.data() / "cache" / "matches" / "salts_9.json",
                        R"({"match_id":9,"cluster_id":183,"metadata_salt":42,"replay_salt":7,"demo_url":null})");
  if (s.steam) fs::create_directories(w.steam());
}

// The steps capture this function's locals by reference. That holds because World::run comes back
// only after the fetch has ended.
Outcome fetch(const Sources& s, uint32_t account = 3) {
  World w;
  script(w, s);
  Outcome out;
  std::atomic<int> builds = 0;
  std::atomic<int> steam_jobs = 0;
  MetadataFetchSteps steps;
  steps.build = [&](std::optional<uint64_t>, fs::path, fs::path, std::shared_ptr<const ItemCatalog>,
                    uint64_t) -> Result<CachedMatchDetail> {
    ++builds;
    // A failed build is not the end of the fetch: the sources after the demo still get their turn.
    if (!s.demo_builds) return fail("Replay did not parse.");
    return detail_of(kFetchMatch, kPlayers);
  };
  steps.cached_metadata = [&](fs::path, uint64_t) -> asio::awaitable<Result<MetadataBodies>> {
    ++steam_jobs;
    MetadataBodies bodies;
    if (s.steam_body_match)
      bodies[kFetchMatch] = bytes_of(testkit::zstd_of(meta_payload(*s.steam_body_match, kPlayers)));
    co_return bodies;
  };
  steps.scan = [&](fs::path) -> asio::awaitable<Result<std::vector<HarvestedSalts>>> {
    ++steam_jobs;
    std::vector<HarvestedSalts> hits;
    if (s.hit) hits.push_back(*s.hit);
    co_return hits;
  };
  MetadataFetchInput in;
  in.match_id = kFetchMatch;
  in.account_id = account;
  in.data_dir = w.data();
  // Without a Steam root neither Steam step may run, which shows as 0 steam_jobs.
  if (s.steam) in.steam_root = w.steam();
  in.local_matches = w.local;
  in.api = w.api;
  out.view = World::run(fetch_match_metadata(std::move(in), std::move(steps)));
  // The order in which requests came in is the order the sources were tried in.
  for (const auto& r : w.server.seen()) {
    out.requests.push_back(r.target);
    out.hosts.push_back(r.host);
  }
  out.builds = builds;
  out.steam_jobs = steam_jobs;
  out.file = fs::exists(w.detail_file(kFetchMatch));
  out.file_text = testkit::read_file(w.detail_file(kFetchMatch));
  out.base = w.server.base();
  // A body of the wrong match must not be kept under its own id either.
  if (s.steam_body_match && *s.steam_body_match != kFetchMatch) {
    EXPECT_FALSE(fs::exists(w.detail_file(*s.steam_body_match)));
  }
  return out;
}

TEST(MetadataFetch, SourcesInOrder) {
  // Both accounts are asked for in one request. It comes after the source that gave the detail,
  // and not at all for the cached detail, which has its names already.
  const std::string players = "/v1/players/steam?account_ids=3,4";
  const std::string api = "/v1/matches/9/metadata";
  // A hit on cluster 5 without a metadata salt can't name a metadata file, so the salts file has
  // to be used, its cluster included.
  const HarvestedSalts no_meta_salt{kFetchMatch, 5, std::nullopt, 1, "veltrane-live"};
  const HarvestedSalts full_hit{kFetchMatch, 184, 43, 1, "veltrane-live"};
  // The order the rows show: cached detail, demo on disk, Steam's cache, community API, then
  // Valve's file, whose salts come from the Steam scan before the salts file. The scan is needed
  // only for Valve's file: when the API answers after a Steam body was passed over, steam_jobs
  // stays at 1.
  struct Case {
    const char* name;
    Sources sources;
    std::string label;  // "" when the fetch fails
    std::vector<std::string> requests;
    int builds;
    int steam_jobs;
    bool file;
  } cases[] = {
      {"cached detail answers alone",
       {.cached = true, .demo = true, .demo_builds = true, .steam = true, .steam_body_match = kFetchMatch,
        .salts_file = true, .api_answers = true, .valve_answers = true},
       "API", {}, 0, 0, true},
      {"demo on disk", {.demo = true, .demo_builds = true, .steam = true, .steam_body_match = kFetchMatch, .api_answers = true},
       "REPLAY", {players}, 1, 0, true},
      {"Steam's cache after a demo that does not build",
       {.demo = true, .steam = true, .steam_body_match = kFetchMatch, .api_answers = true},
       "STEAM CACHE", {players}, 1, 1, true},
      {"a Steam body of another match is passed over",
       {.steam = true, .steam_body_match = 10, .api_answers = true}, "API", {api, players}, 0, 1, true},
      {"community API", {.api_answers = true, .valve_answers = true}, "API", {api, players}, 0, 0, true},
      {"no Steam root: demo, API, salts file, Valve",
       {.demo = true, .salts_file = true, .valve_answers = true},
       "VALVE META", {api, "/1422450/9_42.meta.bz2", players}, 1, 0, true},
      {"a Steam hit without a metadata salt gives way to the salts file",
       {.steam = true, .hit = no_meta_salt, .salts_file = true, .valve_answers = true},
       "VALVE META", {api, "/1422450/9_42.meta.bz2", players}, 0, 2, true},
      {"a full Steam hit comes before the salts file",
       {.steam = true, .hit = full_hit, .salts_file = true, .valve_answers = true},
       "VALVE META", {api, "/1422450/9_43.meta.bz2", players}, 0, 2, true},
      {"API and Valve both fail", {.salts_file = true}, "", {api, "/1422450/9_42.meta.bz2"}, 0, 0, false},
      {"API fails, no salts", {.valve_answers = true}, "", {api}, 0, 0, false},
  };
  for (const Case& c : cases) {
    // The same text that script() writes for a cached detail, kept to show that the file was not
    // rewritten.
    const std::string before = c.sources.cached ? serialize_cached_match_detail(detail_of(kFetchMatch, kPlayers, 754, 0, true)) : "";
    Outcome got = fetch(c.sources);
    if (c.label.empty()) {
      ASSERT_FALSE(got.view) << c.name;
      EXPECT_TRUE(is_not_found(got.view.error())) << c.name;
      // When Valve's request fails as well, the failure handed on is still the API's, not the one
      // of the last request.
      EXPECT_EQ(got.view.error().route, "/v1/matches/9/metadata") << c.name;
    } else {
      ASSERT_TRUE(got.view) << c.name << ": " << got.view.error();
      EXPECT_EQ(got.view->bridge_source, c.label) << c.name;
      EXPECT_EQ(got.view->current_match_id, kFetchMatch) << c.name;
      ASSERT_FALSE(got.view->friendly.empty()) << c.name;
      // Account 3 is on team 0, so its side comes as the friendly one.
      EXPECT_EQ(got.view->friendly[0].account_id, 3u) << c.name;
    }
    EXPECT_EQ(got.requests, c.requests) << c.name;
    EXPECT_EQ(got.builds, c.builds) << c.name;
    EXPECT_EQ(got.steam_jobs, c.steam_jobs) << c.name;
    EXPECT_EQ(got.file, c.file) << c.name;
    if (c.sources.cached) {
      EXPECT_EQ(got.file_text, before) << c.name;
    } else if (c.file && c.label != "API") {
      // The looked-up name has to be in the kept file, not just in the view, so that the next
      // opening needs no request for it.
      EXPECT_NE(got.file_text.find(R"("account_id":3,"name":"Ann")"), std::string::npos) << c.name << got.file_text;
    }
    if (c.label == "VALVE META") {
      // The second request is the one to Valve, after the API's. Its host must carry the cluster
      // that belongs to the salt used: 184 with the full hit, 183 from salts_9.json. The port is
      // cut from the server's base address.
      EXPECT_EQ(got.hosts[1], (c.sources.hit && c.sources.hit->metadata_salt ? "replay184." : "replay183.") +
                                  std::string("localhost:") + got.base.substr(got.base.rfind(':') + 1))
          << c.name;
    }
  }
}

// Account 77 is in neither team. Team 0 is then shown as the friendly side, so account 3 comes
// first but is not marked as the user.
TEST(MetadataFetch, AnAccountOutsideTheMatchSeesTeamZeroAsItsSide) {
  Outcome got = fetch({.api_answers = true}, 77);
  ASSERT_TRUE(got.view) << got.view.error();
  ASSERT_EQ(got.view->friendly.size(), 1u);
  EXPECT_EQ(got.view->friendly[0].account_id, 3u);
  EXPECT_FALSE(got.view->friendly[0].is_me);
}

// Nothing knows the match: the user's own stores answer.
TEST(MetadataTasks, FallbackToTheUsersRecords) {
  LocalMatchSnapshot row;
  row.match_id = kFetchMatch;
  row.duration_s = 125;
  row.friendly_won = false;
  row.friendly.push_back(LocalSnapshotPlayer{.account_id = 3, .name = "Local Ann"});
  WatchedMatchRecord live;
  live.match_id = kFetchMatch;
  live.is_live = true;
  live.duration_s = 61;
  live.added_at = 500;
  // The friendly side of a watched record stands for team 0, so 0 here is a win and the 1 of
  // `finished` a loss.
  live.winning_team = 0;
  live.friendly.push_back(LocalSnapshotPlayer{.account_id = 3, .name = "Watched Ann"});
  WatchedMatchRecord finished = live;
  finished.is_live = false;
  finished.winning_team = 1;
  WatchedMatchRecord unknown = finished;
  // No winning team: the match has ended, yet its result must be told as not known and not as a
  // loss.
  unknown.winning_team.reset();
  WatchedMatchRecord other = finished;
  // A record of match 10 must not answer for match 9.
  other.match_id = 10;

  struct Case {
    const char* name;
    std::optional<LocalMatchSnapshot> local;
    std::optional<WatchedMatchRecord> watched;
    std::string label;  // "" for the error text
    std::string name_shown;
    bool ended;
    std::optional<bool> won;
    std::string clock;
  } cases[] = {
      {"live watched record", std::nullopt, live, "LIVE API", "Watched Ann", false, true, "1:01"},
      {"finished watched record", std::nullopt, finished, "WATCHED", "Watched Ann", true, false, "1:01"},
      {"watched record without an outcome", std::nullopt, unknown, "WATCHED", "Watched Ann", true, std::nullopt, "1:01"},
      {"local row before the watched record", row, live, "LOCAL", "Local Ann", true, false, "2:05"},
      {"another match's record", std::nullopt, other, "", "", false, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    World w;
    w.server.script("/v1/matches/9/metadata", {{404, ""}});
    auto watched = std::make_shared<WatchedMatchStore>();
    if (c.local) w.local->with_lock([&](std::vector<LocalMatchSnapshot>& rows) { rows.push_back(*c.local); });
    if (c.watched) watched->with_lock([&](std::vector<WatchedMatchRecord>& rows) { rows.push_back(*c.watched); });
    // No steps and no Steam root are given, so after the empty data folder only the API is left to
    // ask, and it says 404.
    MetadataFetchInput in;
    in.match_id = kFetchMatch;
    in.account_id = 3;
    in.data_dir = w.data();
    in.local_matches = w.local;
    in.api = w.api;
    ServiceResult<LogWatcherState> got = World::run(opened_match_view(std::move(in), watched));
    if (c.label.empty()) {
      ASSERT_FALSE(got) << c.name;
      // With no fitting record the API's own failure comes through.
      EXPECT_TRUE(is_not_found(got.error())) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error();
    EXPECT_EQ(got->bridge_source, c.label) << c.name;
    // False only for the record that is still live; the local row counts as ended.
    EXPECT_EQ(got->opened_match_flag, c.ended) << c.name;
    EXPECT_EQ(got->current_match_id, kFetchMatch) << c.name;
    ASSERT_EQ(got->friendly.size(), 1u) << c.name;
    EXPECT_EQ(got->friendly[0].name, c.name_shown) << c.name;
    EXPECT_EQ(got->match_result_known, c.won.has_value()) << c.name;
    // The winner is compared only when there is one to compare; otherwise match_result_known being
    // false is the whole check.
    if (c.won) {
      EXPECT_EQ(got->won, *c.won) << c.name;
    }
    EXPECT_EQ(got->clock, c.clock) << c.name;
  }
}

// A watched record has no end time of its own: the snapshot takes added_at, 900, and not start
// plus duration, which would be 800. Winning team 1 turns into friendly_won = false, as the
// friendly side is team 0.
TEST(MetadataTasks, WatchedRecordAsASnapshot) {
  WatchedMatchRecord r;
  r.match_id = 9;
  r.added_at = 900;
  r.start_time = 100;
  r.duration_s = 700;
  r.is_live = true;
  r.winning_team = 1;
  r.friendly.push_back(LocalSnapshotPlayer{.account_id = 3, .name = "A"});
  r.enemy.push_back(LocalSnapshotPlayer{.account_id = 4, .name = "B"});
  LocalMatchSnapshot want;
  want.match_id = 9;
  want.start_time = 100;
  want.ended_at = 900;
  want.duration_s = 700;
  want.friendly = r.friendly;
  want.enemy = r.enemy;
  want.friendly_won = false;
  EXPECT_EQ(snapshot_from_watched(r), want);
}

// An empty result means success; otherwise the failure itself is returned.
TEST(MetadataTasks, RefetchReportsOnlyWhetherADetailCameBack) {
  {
    World w;
    testkit::write_file(w.detail_file(kFetchMatch),
                        serialize_cached_match_detail(detail_of(kFetchMatch, kPlayers, 754, 0, true)));
    MetadataFetchInput in{.match_id = kFetchMatch, .account_id = 3, .data_dir = w.data(), .api = w.api};
    EXPECT_EQ(World::run(refetch_match_metadata(std::move(in))), std::nullopt);
    // A cached detail is enough, so even a refetch sends no request for it.
    EXPECT_TRUE(w.server.seen().empty());
  }
  {
    World w;
    w.server.script("/v1/matches/9/metadata", {{404, ""}});
    LocalMatchSnapshot row;
    row.match_id = kFetchMatch;
    // The user's own row would be enough to open the match, but it is no fetched detail, so the
    // refetch still has to report not found.
    w.local->with_lock([&](std::vector<LocalMatchSnapshot>& rows) { rows.push_back(row); });
    MetadataFetchInput in{.match_id = kFetchMatch, .data_dir = w.data(), .local_matches = w.local, .api = w.api};
    const std::optional<ServiceFailure> failed = World::run(refetch_match_metadata(std::move(in)));
    ASSERT_TRUE(failed);
    EXPECT_TRUE(is_not_found(*failed));
  }
}

}  // namespace
}  // namespace vv
