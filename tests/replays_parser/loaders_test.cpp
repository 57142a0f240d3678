/*
 * Runs the two ways of loading a replay, the dump loader and the open task, and the cache build
 * job against real files in a temporary directory. The fixture's demo has a valid magic but no
 * usable content, so a load that succeeds must have come from the cache and one that fails must
 * have reached the parser. A cache counts as fresh when the demo size and modification time stored
 * in it match the demo, so the demo has to be written before its cache.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/replays/parser/dump_loader.h"
#include "src/replays/parser/replay_loading.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "tests/support/records_test_util.h"
#include "tests/support/replay_error_print.h"
#include "tests/support/replay_testkit/replay_testkit.h"
#include "tests/support/synth_demo/synth_demo.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testkit::kSteamIdBase;
using testkit::TimelineBuilder;

// report is const in the interface, hence the mutable list. The text is copied because a
// string_view need not outlive the call.
struct RecordingSink final : ReplayProgressSink {
  mutable std::vector<std::pair<float, std::string>> seen;
  void report(float fraction, std::string_view text) const override { seen.emplace_back(fraction, std::string(text)); }
};

class Loaders : public ::testing::Test {
 public:
  // Writes 32 bytes: the 8-byte magic and 24 zeros. The explicit length 8 keeps the magic's
  // closing NUL. The temporary stream closes at the end of the statement, so size and time are
  // settled before an identity is read.
  void SetUp() override {
    dem = dir.path() / "9001_2.dem";
    std::ofstream(dem, std::ios::binary) << std::string("PBDEMS2\0", 8) << std::string(24, '\0');
  }
  fs::path cache() const { return replay_cache_path(dir.path(), dem); }
  void write_cache(const ReplayTimeline& t, ReplaySourceIdentity id) { ASSERT_TRUE(save_replay_cache(cache(), t, id.size, id.mtime_s)); }
  void write_fresh_cache(const ReplayTimeline& t) { write_cache(t, replay_source_identity(dem)); }
  // Players 0 and 1 share a Steam id, so a search for the local player has to mark both and not
  // stop at the first.
  static ReplayTimeline cached() {
    ReplayTimeline t = TimelineBuilder().match_id(9001).map("dl_midtown").duration(95.5f)
                           .player(0, 2, 13, "Rook", kSteamIdBase + 77)
                           .player(1, 3, 6, "Wren", kSteamIdBase + 77)
                           .player(2, 3, 7, "Ash", kSteamIdBase + 78)
                           .build();
    return t;
  }
  testkit::TempDir dir;
  fs::path dem;
};

TEST_F(Loaders, DumpLoaderUsesOnlyAUsableCache) {
  struct Case {
    const char* what;
    std::function<void(Loaders&)> setup;
    bool from_cache;
  };
  // The identity {1, 2} means size 1 and time 2, which cannot match the 32-byte demo. The last row
  // points at a folder that does not exist, so there is no identity to compare and the stale cache
  // is accepted.
  const Case cases[] = {
      {"fresh cache", [](Loaders& f) { f.write_fresh_cache(cached()); }, true},
      {"stale cache", [](Loaders& f) { f.write_cache(cached(), {1, 2}); }, false},
      {"directory at the cache path", [](Loaders& f) { fs::create_directories(f.cache()); }, false},
      {"corrupt cache",
       [](Loaders& f) {
         fs::create_directories(f.cache().parent_path());
         std::ofstream(f.cache()) << "VTRP0019 short";
       },
       false},
      {"damaged cache",
       [](Loaders& f) {
         f.write_fresh_cache(cached());
         std::fstream file(f.cache(), std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites a single byte and leaves the length and the stored identity as they were, so
         // the damage must be found in the content.
         file.seekp(70);  // in the players
         file.put('~');
       },
       false},
      {"unreadable demo metadata takes any cache",
       [](Loaders& f) {
         f.write_cache(cached(), {1, 2});
         f.dem = f.dir.path() / "missing" / "9001_2.dem";
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Removes the previous row's cache, and SetUp then restores the demo and its path, because a
    // row may change either.
    fs::remove_all(dir.path() / "replays", ec);
    SetUp();
    c.setup(*this);
    const auto before = read_file_bytes(cache(), kMaxStoredFileBytes);
    auto got = load_replay_for_dump(dem, dir.path());
    if (c.from_cache) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ((*got)->map_name, "dl_midtown");
      EXPECT_EQ((*got)->replay_path, dem);
      for (const auto& p : (*got)->players) EXPECT_FALSE(p.is_local_player);
      ASSERT_TRUE(before) << before.error();
      // A load from the cache must not rewrite it, so the bytes are compared with those read
      // before the call.
      EXPECT_EQ(read_file_bytes(cache(), kMaxStoredFileBytes).value_or(""), *before);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), zero_filled_replay_text(7));
    }
  }
}

TEST_F(Loaders, OpenTaskReportsItsStepsAndMarksTheLocalPlayer) {
  write_fresh_cache(cached());
  RecordingSink sink;
  auto hit = open_replay_task(dem, dir.path(), kSteamIdBase + 77, sink);
  ASSERT_TRUE(hit) << hit.error();
  EXPECT_EQ(sink.seen, (std::vector<std::pair<float, std::string>>{{0.25f, "Loading cached replay timeline..."},
                                                                   {1.0f, "Replay loaded from cache."}}));
  EXPECT_TRUE(hit->players[0].is_local_player);
  EXPECT_TRUE(hit->players[1].is_local_player);
  EXPECT_FALSE(hit->players[2].is_local_player);
  // An absent id and the id 0 mean the same: nobody is marked as the local player.
  for (std::optional<uint64_t> none : {std::optional<uint64_t>{}, std::optional<uint64_t>{0}}) {
    RecordingSink quiet;
    auto unmarked = open_replay_task(dem, dir.path(), none, quiet);
    ASSERT_TRUE(unmarked);
    for (const auto& p : unmarked->players) EXPECT_FALSE(p.is_local_player);
  }

  write_cache(cached(), {1, 2});
  RecordingSink stale;
  auto parsed = open_replay_task(dem, dir.path(), std::nullopt, stale);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().kind, ReplayErrorKind::CutShort);
  // The reported fraction goes back from 0.25 to 0.05 when the cache is rejected and parsing
  // starts.
  EXPECT_EQ(stale.seen, (std::vector<std::pair<float, std::string>>{{0.25f, "Loading cached replay timeline..."},
                                                                    {0.05f, "Opening Deadlock .dem replay..."}}));

  fs::remove(cache());
  // A directory in the cache's place does not count as a cache, so the loading step is never
  // reported.
  fs::create_directories(cache());
  RecordingSink directory;
  EXPECT_FALSE(open_replay_task(dem, dir.path(), std::nullopt, directory));
  EXPECT_EQ(directory.seen, (std::vector<std::pair<float, std::string>>{{0.05f, "Opening Deadlock .dem replay..."}}));
}

TEST_F(Loaders, OpenTaskParsesAndCachesADemoWithoutCache) {
  auto scenario = synth::build_scenario("micro_match");
  ASSERT_TRUE(scenario) << scenario.error();
  // The number before the underscore becomes the match id, 4242.
  dem = dir.path() / "4242_7.dem";
  ASSERT_TRUE(write_file_atomic(dem, std::as_bytes(std::span(scenario->bytes))));
  RecordingSink sink;
  auto parsed = open_replay_task(dem, dir.path(), std::nullopt, sink);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(sink.seen, (std::vector<std::pair<float, std::string>>{{0.05f, "Opening Deadlock .dem replay..."},
                                                                   {0.1f, "Parsing replay timeline (10%)..."},
                                                                   {0.95f, "Saving fast binary replay cache..."},
                                                                   {1.0f, "Replay ready."}}));
  EXPECT_EQ(parsed->match_id, std::optional<uint64_t>(4242));
  EXPECT_EQ(parsed->map_name, "dl_midtown");
  // The value is 710 / 64, which a float holds exactly, so plain equality works.
  EXPECT_EQ(parsed->match_duration_s, 11.09375f);  // the tick the game state passed 7
  const ReplaySourceIdentity id = replay_source_identity(dem);
  auto cached = load_replay_cache(cache(), dem, id.size, id.mtime_s);
  ASSERT_TRUE(cached) << cached.error();
  EXPECT_EQ(cached->map_name, "dl_midtown");

  // A damaged cache is parsed again and written anew.
  std::string bytes = read_file_bytes(cache(), kMaxStoredFileBytes).value();
  std::string damaged = bytes;
  // Flips one bit in the middle and keeps the length. The reparse must then reproduce the first
  // cache byte for byte, so writing has to be deterministic.
  damaged[damaged.size() / 2] ^= 0x10;
  ASSERT_TRUE(write_file_atomic(cache(), std::as_bytes(std::span(damaged))));
  RecordingSink again;
  auto reparsed = open_replay_task(dem, dir.path(), std::nullopt, again);
  ASSERT_TRUE(reparsed) << reparsed.error();
  EXPECT_EQ(again.seen.at(1), (std::pair<float, std::string>{0.05f, "Opening Deadlock .dem replay..."}));
  EXPECT_TRUE(*reparsed == *parsed);
  EXPECT_EQ(read_file_bytes(cache(), kMaxStoredFileBytes).value(), bytes);
}

TEST_F(Loaders, CacheBuildJobRunsTheBuildTask) {
  write_fresh_cache(cached());
  // The fixture's demo cannot be parsed, so the match id and the three players can come from
  // nothing but the cache.
  auto detail = cache_build_job(std::nullopt, dem, dir.path(), std::make_shared<ItemCatalog>(), 0);
  ASSERT_TRUE(detail) << detail.error();
  EXPECT_EQ(detail->match_id, 9001u);
  EXPECT_EQ(detail->players.size(), 3u);
}

}  // namespace
}  // namespace vv
