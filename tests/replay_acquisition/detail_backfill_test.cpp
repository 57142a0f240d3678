/*
 * Drives the whole backfill of match details and then its parts on their own. A load goes through
 * cached detail files, builds from downloaded demos and a scan of Steam's cache, each pass leaving
 * the ids it could not resolve to the next. Matches decoded from the scan are also folded into the
 * user's local rows, where they can replace a row recorded under another id. Tests set up files,
 * bodies and step outcomes first, call load once, then read what the steps, the sink and the disk
 * hold.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/history/local_match_store.h"
#include "src/replays/acquisition/detail_backfill.h"
#include "tests/replay_acquisition/match_source_support.h"
#include "tests/support/compress.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using sourcetest::bytes_of;
using sourcetest::detail_of;
using sourcetest::meta_payload;
using sourcetest::MetaPlayer;
using sourcetest::World;
using Ids = std::unordered_set<uint64_t>;

// Keeps the row lists and ready ids that the backfill reports, behind a mutex so that calls from
// another thread cannot corrupt the vectors. Events that the job is not expected to send just
// raise a counter, which a test can compare with zero.
class RecordingSink final : public HistoryEventSink {
 public:
  void local_matches(std::vector<LocalMatchSnapshot> rows) override {
    std::lock_guard lock(mutex);
    lists.push_back(std::move(rows));
  }
  void match_detail_ready(uint64_t match_id, std::optional<std::string> error) override {
    std::lock_guard lock(mutex);
    ready.push_back(match_id);
    // A detail reported with an error fails the test right here, so the ready list stands for
    // successes.
    EXPECT_EQ(error, std::nullopt);
  }
  void repaint() override { ++repaints; }
  void awaited_match(std::optional<uint64_t>) override { ++others; }
  void player_profiles(LocalProfileSummary) override { ++others; }
  void match_metadata(uint64_t, ServiceResult<LogWatcherState>) override { ++others; }
  void pending_check_state(uint64_t, uint8_t) override { ++others; }
  void pending_checked(uint64_t) override { ++others; }
  void sync_notice(bool, uint64_t, std::string) override { ++others; }
  void average_badges(RosterProfileMap) override { ++others; }
  void history_rows(uint32_t, std::map<uint32_t, std::string>, std::map<uint64_t, std::vector<uint32_t>>,
                    std::map<uint64_t, MatchRowExtra>, std::optional<HistoryRowsProgress>) override {
    ++others;
  }

  std::mutex mutex;
  std::vector<std::vector<LocalMatchSnapshot>> lists;
  std::vector<uint64_t> ready;
  std::atomic<int> repaints = 0;
  std::atomic<int> others = 0;
};

// One backfill run with its build and scan steps replaced by lambdas. The fields before the helper
// methods are both the script (bodies, scan_fails, builds_ok) and the record (scanned, built) of
// that run. The lambdas capture this object, so it has to stay alive until load returns.
struct Backfill {
  World w;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::optional<IngestScanInput> scanned;
  MetadataBodies bodies;
  bool scan_fails = false;
  std::vector<uint64_t> built;
  std::vector<uint64_t> builds_ok;

  Ids load(std::vector<uint64_t> ids, uint32_t account, bool steam = true) {
    DetailBackfillInput in;
    in.match_ids = std::move(ids);
    in.data_dir = w.data();
    // Without this the root stays empty, which is how a test asks for a run with no scan.
    if (steam) in.steam_root = w.steam();
    in.local_matches_path = w.data() / "local_matches_v1.json";
    in.local_matches = w.local;
    in.api = w.api;
    in.account_id = account;
    DetailBackfillSteps steps;
    steps.build = [this](std::optional<uint64_t>, fs::path, fs::path, std::shared_ptr<const ItemCatalog>,
                         uint64_t match) -> Result<CachedMatchDetail> {
      // Noted before the outcome is decided, so failed builds are listed too.
      built.push_back(match);
      if (std::find(builds_ok.begin(), builds_ok.end(), match) == builds_ok.end()) return fail("no parse");
      return detail_of(match, {{5, 0, 7}, {6, 1, 8}});
    };
    steps.ingest_scan = [this](IngestScanInput input) -> asio::awaitable<Result<MetadataBodies>> {
      // Stored before a scripted failure, so the request can be checked in either case.
      scanned = std::move(input);
      if (scan_fails) co_return fail("scan job failed");
      co_return bodies;
    };
    // A fixed clock makes derived times exact: a match of 600 s with no known start gets 10000 -
    // 600 = 9400.
    steps.now = [] { return uint64_t{10'000}; };
    return World::run(load_match_detail(std::move(in), sink, std::move(steps)));
  }
  // The key is the id under which the scan returns the body, the decoded id is the one written
  // inside it. They are separate so that a test can make them disagree.
  void body(uint64_t key, uint64_t decoded_id, const std::vector<MetaPlayer>& players, uint32_t duration = 600) {
    bodies[key] = bytes_of(testkit::zstd_of(meta_payload(decoded_id, players, duration, 1)));
  }
  // Writes a detail file in place beforehand, so the match counts as cached when load starts.
  void cache(uint64_t match) {
    testkit::write_file(w.detail_file(match), serialize_cached_match_detail(detail_of(match, {{5, 0, 7}})));
  }
  void demo(uint64_t match) {
    testkit::write_file(w.data() / "downloaded_replays" / (std::to_string(match) + ".dem"), "demo");
  }
};

// Follows four requested ids to different ends: 9 is cached, 20 is built from its demo, 21 has a
// demo whose build fails, and 22 has no demo and comes from the scan. Match 30 is not requested
// but is harvested because user 5 played in it.
TEST(DetailBackfill, ThreePasses) {
  Backfill b;
  b.w.server.script("/v1/players/steam", {{200, "[]"}});
  b.cache(9);
  b.demo(20);
  b.demo(21);
  b.builds_ok = {20};
  b.body(22, 22, {{5, 0, 7}, {6, 1, 8}});   // listed, found in Steam's cache
  b.body(30, 30, {{5, 0, 7}});              // a recent match nobody asked for
  b.body(31, 31, {{6, 0, 7}});              // somebody else's match
  b.body(32, 33, {{5, 0, 7}});              // a body that names another match
  b.body(34, 34, {});                       // does not decode
  b.bodies[35] = {1, 2, 3};                 // does not decompress
  const Ids got = b.load({9, 20, 21, 22}, 5);
  EXPECT_EQ(got, (Ids{9, 20, 22, 30}));
  // Neither the cached 9 nor 22, which has no demo, reaches the build step.
  EXPECT_EQ(b.built, (std::vector<uint64_t>{20, 21}));
  ASSERT_TRUE(b.scanned);
  EXPECT_EQ(b.scanned->steam_root, b.w.steam());
  // The failed build of 21 does not drop the id; it is still wanted from the scan, next to 22.
  EXPECT_EQ(b.scanned->wanted, (Ids{21, 22}));
  // Details already on disk, including the one built a moment ago, are kept out of the harvest.
  EXPECT_EQ(b.scanned->excluded, (Ids{9, 20}));
  // The lowest requested id, 9, is smaller than the margin taken off it, so the bound stops at 0.
  EXPECT_EQ(b.scanned->min_match_id, 0u);
  // Match 9 is returned but not announced, since its detail existed before the call.
  EXPECT_EQ(b.sink->ready, (std::vector<uint64_t>{20, 22, 30}));
  for (uint64_t id : {20, 22, 30}) EXPECT_TRUE(fs::exists(b.w.detail_file(id))) << id;
  // The mismatched body leaves no file under either id, neither 32 from the scan nor 33 from its
  // content.
  for (uint64_t id : {21, 31, 32, 33, 34, 35}) EXPECT_FALSE(fs::exists(b.w.detail_file(id))) << id;
  EXPECT_EQ(b.sink->repaints, 0);
  EXPECT_EQ(b.sink->others, 0);
  // Both decoded matches of the user became local rows, reported after each change.
  ASSERT_EQ(b.sink->lists.size(), 2u);
  std::vector<uint64_t> rows;
  for (const auto& r : b.w.local->copy()) rows.push_back(r.match_id);
  std::sort(rows.begin(), rows.end());
  // Match 20 is absent: a detail built from a demo adds no local row here, unlike those decoded
  // from the scan.
  EXPECT_EQ(rows, (std::vector<uint64_t>{22, 30}));
  EXPECT_EQ(load_local_matches(b.w.data() / "local_matches_v1.json").size(), 2u);
}

TEST(DetailBackfill, StepsSkippedAndAbsorbed) {
  {
    Backfill b;  // all cached: no demo lookup, the scan still runs with nothing wanted
    b.cache(9);
    b.demo(9);
    b.body(30, 30, {{5, 0, 7}});
    b.w.server.script("/v1/players/steam", {{200, "[]"}});
    EXPECT_EQ(b.load({9}, 5), (Ids{9, 30}));
    // A demo of match 9 exists, yet the cached detail makes a build needless.
    EXPECT_TRUE(b.built.empty());
    ASSERT_TRUE(b.scanned);
    EXPECT_TRUE(b.scanned->wanted.empty());
  }
  {
    Backfill b;  // no Steam root: no scan
    b.demo(20);
    b.builds_ok = {20};
    EXPECT_EQ(b.load({20, 21}, 5, false), (Ids{20}));
    EXPECT_FALSE(b.scanned);
  }
  {
    Backfill b;  // a failed scan ends the call with what it has
    b.cache(9);
    b.scan_fails = true;
    EXPECT_EQ(b.load({9, 21}, 5), (Ids{9}));
    // The cached match is in the returned set but gives no ready event.
    EXPECT_TRUE(b.sink->ready.empty());
  }
  {
    Backfill b;  // account 0: every decoded match is cached and reported, the rows are left alone
    b.w.server.script("/v1/players/steam", {{200, "[]"}});
    b.body(31, 31, {{6, 0, 7}});
    EXPECT_EQ(b.load({}, 0), (Ids{31}));
    EXPECT_EQ(b.sink->ready, (std::vector<uint64_t>{31}));
    EXPECT_TRUE(b.sink->lists.empty());
    EXPECT_TRUE(b.w.local->copy().empty());
  }
}

// With no ids the bound is a fixed 140,000,000. Otherwise it is the lowest id less 2,000,000, held
// at 0: ids 5,000,000 and 3,000,000 give 1,000,000, while 1000 would go below zero in unsigned
// arithmetic and gives 0 instead.
TEST(DetailBackfill, LowestHarvestedId) {
  struct Case {
    std::vector<uint64_t> ids;
    uint64_t lowest;
  } cases[] = {{{}, 140'000'000}, {{5'000'000, 3'000'000}, 1'000'000}, {{1000}, 0}, {{2'000'000}, 0}};
  for (const Case& c : cases) {
    Backfill b;
    b.load(c.ids, 5);
    ASSERT_TRUE(b.scanned);
    EXPECT_EQ(b.scanned->min_match_id, c.lowest) << c.ids.size();
  }
}

// The id is what follows the prefix in the file stem, which drops one extension. So a missing
// extension, a leading plus and even a folder named detail_v2_12.d count, while
// detail_v2_8.json.tmp leaves "8.json" and fails. The twenty-digit name is one above the largest
// 64-bit value and is skipped rather than wrapped.
TEST(DetailBackfill, CachedIdsFromFileStems) {
  testkit::TempDir tmp;
  const fs::path dir = tmp / "cache" / "matches";
  for (const char* name : {"detail_v2_5.json", "detail_v2_+6.json", "detail_v2_7", "detail_v2_8.json.tmp",
                           "detail_v2_x.json", "detail_v2_-9.json", "detail_v2_.json", "salts_10.json",
                           "detail_v2_18446744073709551616.json", "detail_v2_ 11.json"})
    testkit::write_file(dir / name, "{}");
  fs::create_directories(dir / "detail_v2_12.d");
  EXPECT_EQ(cached_detail_ids(tmp.path()), (Ids{5, 6, 7, 12}));
  // A folder that does not exist gives an empty set, not an exception.
  EXPECT_TRUE(cached_detail_ids(tmp / "nowhere").empty());
}

// The decoded match 500 of user 5 (hero 7, team 0), the winner team 1.
CachedMatchDetail match_500(uint32_t duration_s = 600) {
  CachedMatchDetail d;
  d.match_id = 500;
  d.duration_s = duration_s;
  d.winning_team = 1;
  // The last three names are placeholders and a blank, there to prove that such names do not count
  // as evidence that two records show the same match.
  const struct {
    uint32_t account;
    const char* name;
    uint8_t team;
    uint32_t hero;
  } players[] = {{5, "Me", 0, 7},       {11, "Ann", 0, 1}, {12, "Bo", 0, 2}, {13, "Cy", 1, 3},
                 {14, "Di", 1, 4},      {15, "Unknown", 1, 5}, {16, "...", 1, 6}, {17, "  ", 1, 123}};
  for (const auto& p : players) {
    CachedMatchPlayer c;
    c.account_id = p.account;
    c.name = p.name;
    c.team = p.team;
    c.hero_id = p.hero;
    c.level = 9;
    // Kills and net worth are derived from the account, so a value in a folded row tells which
    // player it came from.
    c.kills = p.account;
    c.net_worth = 1000 + p.account;
    d.players.push_back(c);
  }
  return d;
}

struct P {
  std::optional<uint32_t> account;
  std::string name;
};

// Players alternate between the sides by position, regardless of their team in the detail. Account
// 11, at position 1, becomes an enemy although it shares team 0 with user 5, so a row that still
// matches was compared without regard to sides.
LocalMatchSnapshot row(uint64_t id, uint32_t hero, uint64_t start, std::vector<P> players) {
  LocalMatchSnapshot s;
  s.match_id = id;
  s.account_id = 5;
  s.hero_id = hero;
  s.start_time = start;
  s.ended_at = start + 100;
  s.duration_s = 100;
  for (size_t i = 0; i < players.size(); ++i)
    (i % 2 ? s.enemy : s.friendly).push_back(LocalSnapshotPlayer{.account_id = players[i].account, .name = players[i].name});
  return s;
}

TEST(DetailBackfill, ReconciliationTable) {
  // The names match nobody in the detail, so these rows can be recognised by account alone.
  const std::vector<P> five_accounts = {{5, "q1"}, {11, "q2"}, {12, "q3"}, {13, "q4"}, {14, "q5"}};
  // Four accounts and four names agree, but they belong to the same four players; the two counts
  // must not add up to the five needed.
  const std::vector<P> four_and_four = {{5, "Me"}, {11, "Ann"}, {12, "Bo"}, {13, "Cy"}, {99, "zed"}};
  // Case and surrounding blanks differ from the detail's names and are ignored in the comparison.
  const std::vector<P> five_names = {{std::nullopt, " ANN "}, {std::nullopt, "bo"}, {std::nullopt, "CY"},
                                     {std::nullopt, "di"}, {std::nullopt, "me"}};
  // Four real names agree. Counting the placeholders as well would pass five and fold the row by
  // mistake.
  const std::vector<P> placeholders = {{std::nullopt, "Ann"},     {std::nullopt, "Bo"},  {std::nullopt, "Cy"},
                                       {std::nullopt, "Di"},      {std::nullopt, "unknown"},
                                       {std::nullopt, "..."},     {std::nullopt, ""}};
  // A row is a duplicate when five players agree, its hero is the same or 0, and it has no detail
  // of its own. The folded row keeps its own start if it has one, else takes the first nonzero
  // start among the duplicates: 0, 3000 and 4000 give 3000. With neither, the start is 9400, from
  // the clock of 10000 less the 600 s duration.
  struct Case {
    const char* name;
    std::vector<LocalMatchSnapshot> rows;
    Ids with_detail;
    uint32_t account;
    bool changed;
    std::vector<uint64_t> ids_after;  // sorted
    uint64_t start_of_500;
  } cases[] = {
      {"five shared accounts", {row(77, 7, 1000, five_accounts)}, {}, 5, true, {500}, 1000},
      {"four accounts and four names", {row(77, 7, 1000, four_and_four)}, {}, 5, true, {77, 500}, 9400},
      {"five names without accounts", {row(77, 7, 1000, five_names)}, {}, 5, true, {500}, 1000},
      {"Unknown, ... and blank never count", {row(77, 7, 1000, placeholders)}, {}, 5, true, {77, 500}, 9400},
      {"another hero", {row(77, 9, 1000, five_accounts)}, {}, 5, true, {77, 500}, 9400},
      {"hero 0", {row(77, 0, 1000, five_accounts)}, {}, 5, true, {500}, 1000},
      {"a row with a detail of its own", {row(77, 7, 1000, five_accounts)}, {77}, 5, true, {77, 500}, 9400},
      {"own row kept, no duplicates", {row(500, 7, 2000, five_accounts)}, {}, 5, false, {500}, 2000},
      {"own row's start wins over the duplicate's",
       {row(500, 7, 2000, {{5, "Me"}}), row(77, 7, 1000, five_accounts)}, {}, 5, true, {500}, 2000},
      {"own row without a start takes the duplicate's",
       {row(500, 7, 0, {{5, "Me"}}), row(77, 7, 1000, five_accounts)}, {}, 5, true, {500}, 1000},
      {"two duplicates, the first start carried",
       {row(77, 7, 0, five_accounts), row(78, 0, 3000, five_accounts), row(79, 7, 4000, five_accounts)}, {}, 5, true,
       {500}, 3000},
      {"user not in the match", {row(77, 7, 1000, five_accounts)}, {}, 99, false, {77}, 0},
  };
  for (const Case& c : cases) {
    // The fold edits the list in place; working on a copy leaves the case's rows for the
    // comparison below.
    std::vector<LocalMatchSnapshot> rows = c.rows;
    const bool changed = fold_local_match(rows, match_500(), c.account, {}, c.with_detail, 10'000);
    EXPECT_EQ(changed, c.changed) << c.name;
    if (!c.changed) {
      EXPECT_EQ(rows, c.rows) << c.name;
    }
    std::vector<uint64_t> ids;
    for (const auto& r : rows) ids.push_back(r.match_id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.ids_after) << c.name;
    auto m = std::find_if(rows.begin(), rows.end(), [](const LocalMatchSnapshot& r) { return r.match_id == 500; });
    // Ends the case in which the user did not play in the match, as no row 500 is added there.
    if (m == rows.end()) continue;
    EXPECT_EQ(m->start_time, c.start_of_500) << c.name;
    if (c.changed) {
      // The end follows from the start that was kept plus the detail's duration, so it replaces
      // the 100 s end of the old row.
      EXPECT_EQ(m->ended_at, c.start_of_500 + 600) << c.name;
      // User 5 is on team 0 and team 1 won.
      EXPECT_EQ(m->friendly_won, false) << c.name;
    }
  }
}

TEST(DetailBackfill, FoldedRowFromTheDetail) {
  std::vector<LocalMatchSnapshot> rows;
  // The duration of 20000 s is longer than the clock's 10000, so the start stops at 0 and the end
  // becomes 0 + 20000, later than the clock. The name table holds hero 1 alone, which lets the
  // other heroes show the fallback name.
  ASSERT_TRUE(fold_local_match(rows, match_500(20'000), 5, {{1, "Abrams"}}, {}, 10'000));
  ASSERT_EQ(rows.size(), 1u);
  const LocalMatchSnapshot& s = rows[0];
  EXPECT_EQ(s.start_time, 0u);  // the duration reaches back before the epoch
  EXPECT_EQ(s.ended_at, 20'000u);
  EXPECT_EQ(s.account_id, 5u);
  EXPECT_EQ(s.hero_id, 7u);
  EXPECT_EQ(s.hero_level, 9u);
  EXPECT_EQ(s.kills, 5u);
  EXPECT_EQ(s.net_worth, 1005u);
  EXPECT_EQ(s.pending_status, std::nullopt);
  EXPECT_FALSE(s.is_active_live);
  ASSERT_EQ(s.friendly.size(), 3u);
  EXPECT_TRUE(s.friendly[0].is_me);
  EXPECT_EQ(s.friendly[0].steam_id_64, kSteamId64Base + 5);
  EXPECT_EQ(s.friendly[1].hero_name, "Abrams");
  EXPECT_FALSE(s.friendly[1].is_me);
  EXPECT_EQ(s.enemy.size(), 5u);
  // A hero without an entry in the name table is shown by its number.
  EXPECT_EQ(s.enemy.back().hero_name, "Hero 123");
  EXPECT_EQ(s.enemy.back().souls_value, 1017u);

  CachedMatchPlayer nobody;  // account 0 and hero 0 are none
  const LocalSnapshotPlayer p = local_player_from_detail(nobody, {}, 5);
  EXPECT_EQ(p.account_id, std::nullopt);
  EXPECT_EQ(p.steam_id_64, std::nullopt);
  EXPECT_EQ(p.hero_id, std::nullopt);
  EXPECT_EQ(p.hero_name, "Hero 0");
}

// A decoded Steam-cache match folds the row recorded under another id.
TEST(DetailBackfill, SteamCacheMatchFoldsTheLocalRow) {
  const std::vector<MetaPlayer> players = {{5, 0, 7}, {11, 0, 1}, {12, 0, 2}, {13, 1, 3}, {14, 1, 4}};
  {
    Backfill b;
    b.w.server.script("/v1/players/steam", {{200, "[]"}});
    b.w.local->with_lock([](std::vector<LocalMatchSnapshot>& rows) {
      // The names differ from the decoded ones, so the five accounts have to carry the match.
      rows.push_back(row(77, 7, 1000, {{5, "a"}, {11, "b"}, {12, "c"}, {13, "d"}, {14, "e"}}));
    });
    b.body(500, 500, players);
    EXPECT_EQ(b.load({500}, 5), (Ids{500}));
    const auto rows = b.w.local->copy();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].match_id, 500u);
    EXPECT_EQ(rows[0].start_time, 1000u);
    EXPECT_EQ(rows[0].friendly_won, false);  // winner team 1
    ASSERT_EQ(b.sink->lists.size(), 1u);
    // The reported list, the store in memory and the saved file must agree after a fold.
    EXPECT_EQ(b.sink->lists[0], rows);
    EXPECT_EQ(load_local_matches(b.w.data() / "local_matches_v1.json"), rows);
    EXPECT_EQ(b.sink->ready, (std::vector<uint64_t>{500}));
  }
  {
    Backfill b;  // the match's own row and no duplicate: the store stays as it is
    b.w.server.script("/v1/players/steam", {{200, "[]"}});
    b.w.local->with_lock([](std::vector<LocalMatchSnapshot>& rows) { rows.push_back(row(500, 7, 1000, {{5, "a"}})); });
    b.body(500, 500, players);
    EXPECT_EQ(b.load({500}, 5), (Ids{500}));
    EXPECT_TRUE(b.sink->lists.empty());
    // An unchanged store is neither reported nor written, yet the new detail is still announced.
    EXPECT_FALSE(fs::exists(b.w.data() / "local_matches_v1.json"));
    EXPECT_EQ(b.sink->ready, (std::vector<uint64_t>{500}));
  }
  {
    Backfill b;  // row 77 has a detail file of its own: a real match, kept
    b.w.server.script("/v1/players/steam", {{200, "[]"}});
    // Match 77 is not among the ids passed to load, so its detail file on disk is what keeps the
    // row from being folded.
    b.cache(77);
    b.w.local->with_lock([](std::vector<LocalMatchSnapshot>& rows) {
      rows.push_back(row(77, 7, 1000, {{5, "a"}, {11, "b"}, {12, "c"}, {13, "d"}, {14, "e"}}));
    });
    b.body(500, 500, players);
    // The cached 77 was not asked for and is not returned either.
    EXPECT_EQ(b.load({500}, 5), (Ids{500}));
    std::vector<uint64_t> ids;
    for (const auto& r : b.w.local->copy()) ids.push_back(r.match_id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint64_t>{77, 500}));
  }
}

}  // namespace
}  // namespace vv
