/*
 * Checks how a demo and its cached timeline become a match detail, first through the cache on disk
 * and then by direct conversion. The fixture writes a demo that the parser refuses, so a detail
 * returned by build_replay_cache_task must come from the cached timeline, while the parser's
 * header error shows that the cache was passed over. The remaining tests build timelines in memory
 * and hand them to match_detail_from_timeline, which pins down the rules for player rows,
 * duration, winner and end items without a demo.
 */
#include "src/replays/parser/replay_loading.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "src/core/atomic_file.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/records_test_util.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::kSteamIdBase;
using testkit::TimelineBuilder;

// Members are public because the case table's lambdas reach them through a BuildCacheTask
// reference, which protected access would not allow from the derived test class. Each test gets
// its own directory and demo.
class BuildCacheTask : public ::testing::Test {
 public:
  void SetUp() override {
    // The strings written below need explicit lengths: they hold zero bytes, and the last one
    // begins with one, so a plain C string would come out empty. The file is 19 bytes long (8 + 8
    // + 3).
    dem_ = dir_.path() / "9001_2.dem";
    // A demo header, then a stop at tick 5 and no file header.
    std::ofstream(dem_, std::ios::binary) << std::string("PBDEMS2\0", 8) << std::string(8, '\0')
                                          << std::string("\x00\x05\x00", 3);
  }
  fs::path cache() const { return replay_cache_path(dir_.path(), dem_); }
  // The cache is stamped with the demo's size and modification time as they are at this call, so
  // any change to the demo that should leave the cache fresh has to come before it.
  void write_cache(const ReplayTimeline& t) {
    const ReplaySourceIdentity id = replay_source_identity(dem_);
    ASSERT_TRUE(save_replay_cache(cache(), t, id.size, id.mtime_s));
  }
  testkit::TempDir dir_;
  fs::path dem_;
};

// Steam ids are offsets from kSteamIdBase, so Rook's account id is 77. There are no frames, so the
// duration of 95.4 s alone gives the detail's 95.
ReplayTimeline two_players(std::optional<uint64_t> match_id) {
  return TimelineBuilder()
      .match_id(match_id)
      .duration(95.4f)
      .player(0, 2, 13, "Rook", kSteamIdBase + 77)
      .player(1, 3, 6, "Wren", kSteamIdBase + 78)
      .build();
}

TEST_F(BuildCacheTask, FreshCacheIsUsedWithoutAParse) {
  write_cache(two_players(9001));
  const auto before = read_file_bytes(cache(), kMaxStoredFileBytes).value();
  auto detail = build_replay_cache_task(dem_, dir_.path(), {}, kSteamIdBase + 78, 0);
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->match_id, 9001u);
  EXPECT_EQ(detail->duration_s, 95u);
  ASSERT_EQ(detail->players.size(), 2u);
  // The cache must stay byte for byte the same: using it does not rewrite it.
  EXPECT_EQ(read_file_bytes(cache(), kMaxStoredFileBytes).value(), before);
  // The task also stores the detail under its match id, and what is read back equals what was
  // returned.
  auto stored = load_detail_v2_cache(dir_.path(), 9001);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, *detail);
}

TEST_F(BuildCacheTask, MissingMatchIdNamesTheDemo) {
  write_cache(two_players(std::nullopt));
  // A last argument of 0 counts as no match id, so a timeline without one fails; 77 in the same
  // place below becomes the detail's match id.
  auto none = build_replay_cache_task(dem_, dir_.path(), {}, std::nullopt, 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Replay " + dem_.string() + ", did not contain complete player match info.");
  auto fallback = build_replay_cache_task(dem_, dir_.path(), {}, std::nullopt, 77);
  ASSERT_TRUE(fallback) << fallback.error();
  EXPECT_EQ(fallback->match_id, 77u);

  // Having a match id is not enough: a timeline with no players fails too.
  write_cache(TimelineBuilder().match_id(5).build());  // no players
  EXPECT_FALSE(build_replay_cache_task(dem_, dir_.path(), {}, std::nullopt, 0));
}

TEST_F(BuildCacheTask, CachesThatCannotBeUsedFallBackToTheParser) {
  struct Case {
    const char* what;
    std::function<void(BuildCacheTask&)> setup;
  };
  const Case cases[] = {
      {"no cache", [](BuildCacheTask&) {}},
      {"stale cache",
       [](BuildCacheTask& f) {
         f.write_cache(two_players(9001));
         // Four more bytes change the demo's size, so it no longer matches the identity saved a
         // line earlier. The demo stays longer for the later cases, which is harmless because the
         // link case stamps its cache afterwards.
         std::ofstream(f.dem_, std::ios::app) << "more";
       }},
      {"directory at the cache path", [](BuildCacheTask& f) { fs::create_directories(f.cache()); }},
      {"link to a fresh cache",
       [](BuildCacheTask& f) {
         // The link's target would pass as fresh, so only its being a link can turn it away.
         f.write_cache(two_players(9001));
         fs::rename(f.cache(), f.dir_.path() / "real.vtr");
         fs::create_symlink(f.dir_.path() / "real.vtr", f.cache());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Clears what the previous case left at the cache path; the error code overload keeps a failed
    // removal from throwing.
    fs::remove_all(dir_.path() / "replays", ec);
    c.setup(*this);
    auto got = build_replay_cache_task(dem_, dir_.path(), {}, std::nullopt, 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "Failed reading .dem header: parse error: DEM_FileHeader not found");
  }
}

TEST(MatchDetailFromTimeline, PlayerRows) {
  TimelineBuilder b;
  b.duration(100.0f);
  b.player(0, 2, 13, "Rook", kSteamIdBase + 77);
  b.player(4, 3, 6, "", 0);
  b.player(5, 3, 7, " \t", kSteamIdBase + 99);
  b.player(13, 1, 8, "Far");  // a slot without a row in the frames
  // The player's own totals compete with the last frame's row, and the larger is expected both
  // times: 9 kills over 3, and a net worth of 5000 over 100.
  b.timeline().players[0].kills = 9;
  b.timeline().players[0].net_worth = 100;
  b.frame(0.1f, 130.6f).row(0, [](PlayerFrame& p) {
    p.kills = 3;
    p.deaths = 4;
    p.assists = 5;
    p.souls = 5000;
    p.level = 12;
    p.hero_damage = 11;
    p.objective_damage = 22;
    p.healing_done = 33;
  });
  const CachedMatchDetail d = match_detail_from_timeline(b.build(), 42, {});
  // The last frame's match time of 130.6 s exceeds the duration of 100 s and rounds to 131.
  EXPECT_EQ(d.duration_s, 131u);
  ASSERT_EQ(d.players.size(), 4u);
  const CachedMatchPlayer& rook = d.players[0];
  EXPECT_EQ(rook.name, "Rook");
  EXPECT_EQ(rook.account_id, 77u);
  // Team 2 becomes 0 and team 3 becomes 1; the player on team 1 below also lands on 1.
  EXPECT_EQ(rook.team, 0);
  EXPECT_EQ(rook.kills, 9u);
  EXPECT_EQ(rook.deaths, 4u);
  EXPECT_EQ(rook.assists, 5u);
  EXPECT_EQ(rook.net_worth, 5000u);
  EXPECT_EQ(rook.level, 12u);
  EXPECT_EQ(rook.player_damage, 11u);
  EXPECT_EQ(rook.objective_damage, 22u);
  EXPECT_EQ(rook.healing_done, 33u);
  // With neither a name nor an account, the row is named after its slot.
  EXPECT_EQ(d.players[1].name, "Slot 4");
  EXPECT_EQ(d.players[1].player_slot, 4u);
  EXPECT_EQ(d.players[1].team, 1);
  EXPECT_FALSE(d.players[2].name) << "an account's blank name is asked for, not invented";
  EXPECT_EQ(d.players[3].team, 1);
  EXPECT_EQ(d.players[3].level, 0u);
}

TEST(MatchDetailFromTimeline, DurationRounding) {
  struct Case {
    float duration;
    std::optional<float> last_match_time;
    uint32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The later of duration and last match time is rounded to the nearest second: 10 and 12.5 give
  // 13, while 10 and -5 stay 10. Negative, NaN and infinite values give 0, but a finite value too
  // large for the type is held at UINT32_MAX.
  const Case cases[] = {{95.5f, {}, 96},  {95.49f, {}, 95},      {-3.0f, {}, 0},         {nan, {}, 0},
                        {inf, {}, 0},     {10.0f, -5.0f, 10},    {10.0f, 12.5f, 13},     {1e10f, {}, UINT32_MAX},
                        {0.0f, nan, 0}};
  for (const Case& c : cases) {
    TimelineBuilder b;
    b.duration(c.duration);
    if (c.last_match_time) b.frame(0, *c.last_match_time);
    EXPECT_EQ(match_detail_from_timeline(b.build(), 1, {}).duration_s, c.expected) << c.duration;
  }
}

TEST(MatchDetailFromTimeline, WinningTeam) {
  struct Case {
    const char* what;
    std::vector<TimelineObjective> objectives;
    uint32_t amber_worth, sapphire_worth;
    uint8_t expected;
  };
  // Tier 4 is a Patron and tier 3 a shrine. The last field is set once the objective is destroyed,
  // so the empty one here means still standing.
  const TimelineObjective standing{1, 4, 2, 0, {}, 0, std::nullopt};
  const TimelineObjective amber_patron_down{2, 4, 2, 0, {}, 0, 900.0f};
  const TimelineObjective sapphire_patron_down{3, 4, 3, 0, {}, 0, 900.0f};
  const TimelineObjective shrine_down{4, 3, 2, 0, {}, 0, 800.0f};
  // A fallen Patron gives the win to the other side; otherwise the higher net worth wins, and a
  // tie goes to team 0. A fallen shrine does not decide: the third case still expects 0 with team
  // 2's shrine down.
  const Case cases[] = {
      {"patron of team 2 destroyed", {standing, amber_patron_down}, 0, 9, 1},
      {"patron of team 3 destroyed", {shrine_down, sapphire_patron_down, amber_patron_down}, 9, 0, 0},
      {"none destroyed, equal worth", {standing, shrine_down}, 5, 5, 0},
      {"none destroyed, team 0 behind", {}, 4, 5, 1},
      {"none destroyed, team 0 ahead", {}, 6, 5, 0},
  };
  for (const Case& c : cases) {
    TimelineBuilder b;
    b.player(0, 2, 1, "a").player(1, 3, 2, "b");
    b.timeline().players[0].net_worth = c.amber_worth;
    b.timeline().players[1].net_worth = c.sapphire_worth;
    for (const auto& o : c.objectives) b.add(o);
    EXPECT_EQ(match_detail_from_timeline(b.build(), 1, {}).winning_team, c.expected) << c.what;
  }
}

TEST(MatchDetailFromTimeline, EndItemsFromPurchasesAndSales) {
  TimelineBuilder b;
  b.player(0, 2, 1, "a").player(1, 3, 2, "b");
  b.add(ItemEvent{1, 10.0f, 0, false, false, 100});
  b.add(ItemEvent{2, 20.0f, 0, false, false, 200});
  b.add(ItemEvent{3, 30.0f, 0, false, false, 100});  // bought twice: kept once
  b.add(ItemEvent{4, 40.0f, 0, false, false, 300});
  b.add(ItemEvent{5, 50.0f, 0, true, false, 200});  // sold
  b.add(ItemEvent{6, 60.0f, 1, false, false, 400});
  const ReplayTimeline t = b.build();
  const CachedMatchDetail plain = match_detail_from_timeline(t, 1, {});
  // Items keep the order of their first purchase: 100, 200 and 300 are bought, and the sale of 200
  // leaves 100 and 300.
  EXPECT_EQ(plain.players[0].end_items, (std::vector<uint32_t>{100, 300}));
  EXPECT_EQ(plain.players[1].end_items, (std::vector<uint32_t>{400}));

  ItemCatalog catalog;
  catalog[100] = ItemAsset{100, "low", "upgrade", "weapon", 1};
  catalog[300] = ItemAsset{300, "high", "upgrade", "weapon", 3};
  catalog[400] = ItemAsset{400, "ability", "ability", std::nullopt, std::nullopt};
  const CachedMatchDetail with_catalog = match_detail_from_timeline(t, 1, catalog);
  // With a catalog, the higher tier comes first, so 300 (tier 3) precedes 100 (tier 1), and item
  // 400 drops out as an ability rather than an upgrade.
  EXPECT_EQ(with_catalog.players[0].end_items, (std::vector<uint32_t>{300, 100}));
  EXPECT_TRUE(with_catalog.players[1].end_items.empty());
}

}  // namespace
}  // namespace vv
