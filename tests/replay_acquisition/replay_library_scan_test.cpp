/*
 * Checks how a scan turns the .dem files of a game folder and a data folder into library rows, and
 * how a periodic check decides that a new scan is due. Each test writes files with chosen sizes
 * and modification times, scans, then compares the rows. A row can draw on the file itself, a
 * parsed cache beside a matching size and time, a stored match detail and an annotations file, and
 * the tests pin which source wins. In the later tests a view state carries the entries, a revision
 * and the folder watch from one call to the next.
 */
#include "src/replays/acquisition/replay_library.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <span>

#include "src/api/acquisition_helpers.h"
#include "src/replays/annotations/annotation_records.h"
#include "src/replays/replay_cache/replay_cache.h"
#include "src/ui/replays/model/view_state.h"
#include "tests/support/files.h"
#include "tests/support/replay_testkit/replay_testkit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Sets access and modification time to the same whole second, so order and cache freshness don't
// depend on when the test runs. A failed ASSERT returns from this helper only; the calling test is
// marked failed but runs on.
void set_mtime(const fs::path& p, int64_t unix_s) {
  const timespec times[2] = {{unix_s, 0}, {unix_s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << p;
}

void put_dem(const fs::path& p, int64_t mtime, std::string_view bytes = "") {
  // The write comes first because writing stamps the file with the current time, which would undo
  // a time set earlier.
  testkit::write_file(p, bytes);
  set_mtime(p, mtime);
}

// The SteamID whose account part is 42. The match detail below stores the bare 42, so a row marks
// the player as the user only if the two forms are matched up.
constexpr uint64_t kUser = testkit::kSteamIdBase + 42;

// Builds three notes, all at 10 s, and four drawings: 4 and 5 at 5 s, 6 and 7 at 10 s. The shared
// times make the preview's tie order and its length visible.
std::string annotations_json() {
  std::string note = R"({"id":"n%","time_s":10,"duration_s":8,"screen_pos":[0.5,0.5],"color_rgba":[1,2,3,4],
    "text":"note %","camera":["FreeCam",0,[0,0,0],0,0]})";
  std::string drawing = R"({"id":"d%","time_s":T,"duration_s":6,"label":"Drawing #%","strokes":[],
    "camera":{"mode":"TopDown","followed_slot":1,"free_eye":[1,2,3],"free_yaw_deg":0,"free_pitch_deg":0}})";
  auto fill = [](std::string s, char n, std::string t = "") {
    std::replace(s.begin(), s.end(), '%', n);
    // Replaces only the first T, which is the time placeholder; the T of TopDown comes later in
    // the text and must survive. Notes pass no time, so they are left as they are.
    if (auto at = s.find('T'); at != std::string::npos && !t.empty()) s.replace(at, 1, t);
    return s;
  };
  return "{\"match_key\":\"777\",\"notes\":[" + fill(note, '1') + "," + fill(note, '2') + "," + fill(note, '3') +
         "],\"drawings\":[" + fill(drawing, '4', "5") + "," + fill(drawing, '5', "5") + "," + fill(drawing, '6', "10") +
         "," + fill(drawing, '7', "10") + "]}";
}

// The test framework builds a new fixture for each test, so files from one test don't show up in
// the next. Both replay folders exist before a test body starts.
class ReplayLibraryScan : public ::testing::Test {
 protected:
  void SetUp() override {
    game = tmp.path() / "Deadlock";
    data = tmp.path() / "data";
    replays = game_replays_dir(game);
    downloads = downloaded_replays_dir(data);
    fs::create_directories(replays);
    fs::create_directories(downloads);
  }
  // Keys rows by parent folder and file name, since the same name may occur in both folders. The
  // map sorts by key, so the scan's own order is lost here and has to be checked on the original
  // list.
  std::map<std::string, ReplayLibraryEntry> by_name(const std::vector<ReplayLibraryEntry>& entries) {
    std::map<std::string, ReplayLibraryEntry> out;
    for (const auto& e : entries) out[e.path.parent_path().filename().string() + "/" + e.file_name] = e;
    return out;
  }

  testkit::TempDir tmp;
  fs::path game, data, replays, downloads;
};

TEST_F(ReplayLibraryScan, NamesMatchIdsAndDuplicates) {
  put_dem(replays / "143414938_55012.dem", 5000);
  put_dem(downloads / "+143414938.dem", 9000);  // the same match: the game's file wins
  put_dem(downloads / "+99.dem", 4000);
  // Names that end in .dem in either case but give no match id: a sign before the digits, no
  // digits, or nothing ahead of the underscore. They must still be listed, just without an id.
  for (const char* name : {"-5.dem", "+.dem", "_1.dem", "abc.dem", "REPLAY.DEM"}) put_dem(replays / name, 3000);
  put_dem(replays / "replay.dem.part", 3000);
  put_dem(replays / "replay.dem.bz2", 3000);
  // A name that is only .dem counts as a hidden file without an extension in std::filesystem, and
  // it gets no row.
  put_dem(replays / ".dem", 3000);
  fs::create_directories(replays / "x.dem");
  put_dem(tmp.path() / "outside.bin", 2000, "abc");
  // The link's target is no .dem file, yet the row is expected: the link's name decides the kind,
  // while size (3 bytes) and time (2000) come from the target.
  fs::create_symlink(tmp.path() / "outside.bin", downloads / "linked.dem");
  put_dem(data / "replays" / "stray.dem", 3000);  // caches and annotations live there, not replays

  const ReplayLibraryListing scan = scan_replay_files(game, data, std::nullopt);
  const auto entries = by_name(scan.entries);
  std::vector<std::string> names;
  for (const auto& [name, e] : entries) names.push_back(name);
  // Expected in byte order, as the map sorts: '+' before '-', digits, capitals, '_' and then small
  // letters.
  EXPECT_EQ(names, (std::vector<std::string>{"downloaded_replays/+99.dem", "downloaded_replays/linked.dem",
                                             "replays/+.dem", "replays/-5.dem", "replays/143414938_55012.dem",
                                             "replays/REPLAY.DEM", "replays/_1.dem", "replays/abc.dem"}));
  // The id is the digits ahead of the underscore, so 55012 is no part of it.
  EXPECT_EQ(entries.at("replays/143414938_55012.dem").match_id, 143414938u);
  EXPECT_EQ(entries.at("downloaded_replays/+99.dem").match_id, 99u);
  for (const char* none : {"replays/+.dem", "replays/-5.dem", "replays/_1.dem", "replays/abc.dem", "replays/REPLAY.DEM"})
    EXPECT_EQ(entries.at(none).match_id, std::nullopt) << none;
  EXPECT_EQ(entries.at("downloaded_replays/linked.dem").file_bytes, 3u);
  EXPECT_EQ(entries.at("replays/143414938_55012.dem").stem, "143414938_55012");
  EXPECT_EQ(entries.at("replays/143414938_55012.dem").cache_path,
            replay_cache_path(data, replays / "143414938_55012.dem"));
  // Newest first.
  EXPECT_EQ(scan.entries.front().file_name, "143414938_55012.dem");
  // The target's time of 2000 is the oldest here, so the link sorts last. In front stands 5000 and
  // not 9000, because the newer duplicate was dropped.
  EXPECT_EQ(scan.entries.back().file_name, "linked.dem");
}

TEST_F(ReplayLibraryScan, CachesDetailsAndAnnotations) {
  testkit::TimelineBuilder b;
  b.match_id(555).map("dl_midtown").duration(1500).player(3, 2, 11, "Me", kUser).player(4, 3, 12, "Them",
                                                                                         testkit::kSteamIdBase + 7);
  put_dem(replays / "555.dem", 7000, "demo");
  testkit::write_file(replay_cache_path(data, replays / "555.dem"), [&] {
    // The 4 and 7000 are the size of "demo" and the file's modification time. A cache counts only
    // for a replay that matches both.
    auto bytes = encode_replay_cache_bytes(b.build(), 4, 7000);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }());
  put_dem(replays / "556.dem", 6000, "demo");
  const std::string stale = [&] {
    // One second off the replay's 6000, which is enough to make this cache stale though its
    // content is whole.
    auto bytes = encode_replay_cache_bytes(b.build(), 4, 5999);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }();
  testkit::write_file(replay_cache_path(data, replays / "556.dem"), stale);

  CachedMatchDetail detail{777, 1234, 1, {}};
  CachedMatchPlayer p;
  p.account_id = 42;
  p.name = "Me";
  p.team = 0;
  // Above the 16-bit maximum, to show that the row caps the count at 65535 instead of wrapping to
  // 4464.
  p.kills = 70000;
  p.deaths = 2;
  detail.players.push_back(p);
  ASSERT_TRUE(store_detail_v2_cache(data, detail));
  put_dem(downloads / "777.dem", 8000);
  testkit::write_file(annotations_file_path(data, "777"), annotations_json());
  detail.match_id = 555;  // a detail beside a header: only has_detail and the winner come from it
  ASSERT_TRUE(store_detail_v2_cache(data, detail));
  put_dem(downloads / "old.dem", -100);

  const auto entries = by_name(scan_replay_files(game, data, kUser).entries);
  const ReplayLibraryEntry& fresh = entries.at("replays/555.dem");
  EXPECT_TRUE(fresh.has_cache);
  EXPECT_TRUE(fresh.has_detail);
  // The detail counts teams from 0 and the row from 2, so the stored winner 1 becomes 3 here, and
  // team 0 of the player above becomes 2 below.
  EXPECT_EQ(fresh.winning_team, 3);
  EXPECT_EQ(fresh.map_name, "dl_midtown");
  // The cache header's length wins over the detail's 1234.
  EXPECT_EQ(fresh.duration_s, 1500.0f);
  ASSERT_EQ(fresh.players.size(), 2u);
  EXPECT_EQ(fresh.players[0].name, "Me");
  EXPECT_TRUE(fresh.players[0].is_user);
  EXPECT_FALSE(fresh.players[1].is_user);
  EXPECT_EQ(fresh.players[1].team, 3);

  const ReplayLibraryEntry& outdated = entries.at("replays/556.dem");
  EXPECT_FALSE(outdated.has_cache);
  // A stale cache fills no fields, but its bytes still take up disk space and are counted.
  EXPECT_EQ(outdated.cache_bytes, stale.size());
  EXPECT_TRUE(outdated.players.empty());

  const ReplayLibraryEntry& described = entries.at("downloaded_replays/777.dem");
  EXPECT_FALSE(described.has_cache);
  EXPECT_EQ(described.cache_bytes, 0u);
  EXPECT_EQ(described.duration_s, 1234.0f);
  EXPECT_EQ(described.map_name, std::nullopt);
  ASSERT_EQ(described.players.size(), 1u);
  EXPECT_EQ(described.players[0].kills, 65535);
  EXPECT_EQ(described.players[0].team, 2);
  EXPECT_TRUE(described.players[0].is_user);
  EXPECT_EQ(described.note_count, 3u);
  EXPECT_EQ(described.drawing_count, 4u);
  EXPECT_EQ(described.annotation_count, 7u);
  std::vector<std::pair<float, std::string>> preview;
  for (const auto& a : described.annotation_preview) preview.emplace_back(a.time_s, a.text);
  // Sorted by time, with notes ahead of drawings at the same second, and cut at five: drawings 6
  // and 7, also at 10 s, fall off. The counts above still include them.
  EXPECT_EQ(preview, (std::vector<std::pair<float, std::string>>{{5, "Drawing #4 (0 strokes)"},
                                                                 {5, "Drawing #5 (0 strokes)"},
                                                                 {10, "note 1"},
                                                                 {10, "note 2"},
                                                                 {10, "note 3"}}));

  // A time before 1970 becomes 0, as the unsigned field would otherwise turn -100 into a huge
  // value and sort the file as newest.
  EXPECT_EQ(entries.at("downloaded_replays/old.dem").modified_unix_s, 0u);
}

// A cache whose header reads but whose file does not check shows no row of its own: every
// one-bit change of the header leaves the row to the match detail, and the open rebuilds it.
TEST_F(ReplayLibraryScan, ADamagedHeaderShowsNoRowFromTheCache) {
  testkit::TimelineBuilder b;
  b.match_id(555).map("dl_midtown").duration(9).player(3, 2, 11, "Me", kUser).player(4, 3, 12, "Them",
                                                                                      testkit::kSteamIdBase + 7);
  put_dem(replays / "555.dem", 7000, "demo");
  const auto bytes = encode_replay_cache_bytes(b.build(), 4, 7000);
  const std::string whole(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  CacheReadCursor cur = CacheReadCursor::over_bytes(bytes);
  ASSERT_TRUE(read_replay_cache_header(cur, 4, 7000));
  // Reading the header once from the intact bytes tells how long it is, which bounds the loop
  // below.
  const uint64_t header_bytes = cur.consumed();
  // No players and a length of 1234 instead of 9, so a row shows clearly whether it came from the
  // detail or from the cache.
  CachedMatchDetail detail{555, 1234, 1, {}};
  ASSERT_TRUE(store_detail_v2_cache(data, detail));
  const fs::path cache = replay_cache_path(data, replays / "555.dem");
  int read_anyway = 0;
  for (uint64_t bit = 0; bit < header_bytes * 8; ++bit) {
    std::string mutant = whole;
    // Flips one bit of a fresh copy: bit 13, for example, is byte 1 with mask 1 << 5 = 32.
    mutant[bit / 8] = static_cast<char>(mutant[bit / 8] ^ (1 << (bit % 8)));
    testkit::write_file(cache, mutant);
    // Counts damaged headers that the header reader accepts by itself. For those, only a check
    // over the whole file can keep the row from using wrong values.
    if (CacheReadCursor m = CacheReadCursor::over_bytes(std::as_bytes(std::span(mutant))); read_replay_cache_header(m, 4, 7000))
      ++read_anyway;
    const auto entries = scan_replay_files(game, data, kUser).entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].has_cache) << "bit " << bit;
    EXPECT_TRUE(entries[0].players.empty()) << "bit " << bit;
    EXPECT_EQ(entries[0].duration_s, 1234.0f) << "bit " << bit;
  }
  EXPECT_GT(read_anyway, 0);  // the header's own checks miss some
  // The file on disk is still the last mutant from the loop, so this has to run before the whole
  // bytes are written back.
  EXPECT_EQ(load_replay_cache(cache, replays / "555.dem", 4, 7000).error(), kReplayCacheChecksumMismatch);

  // The whole file checks: the row comes from it.
  testkit::write_file(cache, whole);
  const auto entries = scan_replay_files(game, data, kUser).entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].has_cache);
  EXPECT_EQ(entries[0].players.size(), 2u);
  EXPECT_EQ(entries[0].duration_s, 9.0f);
}

TEST_F(ReplayLibraryScan, ViewStateFieldsAndMissingFolders) {
  put_dem(downloads / "1.dem", 100, "x");
  ReplayViewState view;
  view.library_view_cache = LibraryViewCache{};
  // The largest value, so the scan has to wrap. It is expected to land on 1, passing over 0.
  view.library_revision = UINT64_MAX;
  // Without a game folder the downloads alone are scanned. The scan must also drop the view cache
  // set above, which was built for the old entries.
  scan_replay_library(view, std::nullopt, data, kUser);
  EXPECT_EQ(view.library_entries.size(), 1u);
  EXPECT_EQ(view.library_revision, 1u);
  EXPECT_TRUE(view.library_scanned);
  EXPECT_EQ(view.library_account, kUser);
  EXPECT_FALSE(view.library_view_cache);
  EXPECT_EQ(view.storage_stats.dem_bytes, 1u);

  // Neither folder: an empty library, and the revision still moves.
  scan_replay_library(view, tmp.path() / "none", tmp.path() / "nodata", std::nullopt);
  EXPECT_TRUE(view.library_entries.empty());
  EXPECT_EQ(view.library_revision, 2u);
}

// The look for replays that arrive while the program runs: one listing per period; a change of
// .dem files in either folder (a new, grown, rewritten or removed one) counts once it has held
// still for a period, anything else not at all.
TEST_F(ReplayLibraryScan, TheFolderCheckNoticesReplaysThatArriveChangeOrGo) {
  using namespace std::chrono_literals;
  put_dem(replays / "100.dem", 5000, "a");
  ReplayViewState view;
  scan_replay_library(view, game, data, std::nullopt);
  // An invented clock that the test moves by hand, so no check waits for real time.
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  // Moves the clock a full period before asking, so each call through here is due. The direct call
  // further down adds only one second and leaves the clock alone.
  auto check = [&](std::optional<fs::path> deadlock) {
    now += kReplayFolderCheckPeriod;
    return replay_folders_changed(view.library_watch, deadlock, data, now);
  };
  EXPECT_FALSE(check(game));

  // Copied in while the program runs, and still growing at the next check: scanned once it holds
  // still, not before; the scan then finds it.
  put_dem(replays / "58740000.dem", 6000, "ab");
  EXPECT_FALSE(replay_folders_changed(view.library_watch, game, data, now + 1s)) << "not due";
  EXPECT_FALSE(check(game)) << "first seen";
  put_dem(replays / "58740000.dem", 6000, "abc");
  EXPECT_FALSE(check(game)) << "still growing";
  // The size is the same as at the previous check, so the change has now held for a period and is
  // reported.
  ASSERT_TRUE(check(game));
  scan_replay_library(view, game, data, std::nullopt);
  EXPECT_TRUE(std::any_of(view.library_entries.begin(), view.library_entries.end(),
                          [](const ReplayLibraryEntry& e) { return e.match_id == 58740000u && e.file_bytes == 3; }));
  EXPECT_FALSE(check(game));
  EXPECT_FALSE(check(game));

  const struct {
    const char* name;
    std::function<void()> change;
    bool noticed;
  } cases[] = {
      {"a file of another kind", [&] { put_dem(replays / "notes.txt", 7000, "x"); }, false},
      {"a partial download", [&] { put_dem(replays / "7.dem.part", 7000, "x"); }, false},
      {"a folder named .dem", [&] { fs::create_directories(replays / "8.dem"); }, false},
      {"a copy that grew", [&] { put_dem(replays / "58740000.dem", 6000, "abcdef"); }, true},
      {"rewritten, same length", [&] { put_dem(replays / "58740000.dem", 6001, "uvwxyz"); }, true},
      {"a download", [&] { put_dem(downloads / "9.DEM", 7000, "d"); }, true},
      {"removed", [&] { fs::remove(replays / "100.dem"); }, true},
  };
  // The cases run in order on the same folders and build on each other: the rewrite keeps the six
  // bytes left by the grown copy, so only its time, 6001 against 6000, gives it away.
  for (const auto& c : cases) {
    c.change();
    // The first check merely sees a change, so it must be false even for those that count; the
    // second, one period later, gives the verdict.
    EXPECT_FALSE(check(game)) << c.name;
    EXPECT_EQ(check(game), c.noticed) << c.name;
    // Takes the change into the library, so the next case starts from a listing that already holds
    // it.
    scan_replay_library(view, game, data, std::nullopt);
  }
  // Another Deadlock folder is another library.
  EXPECT_FALSE(check(std::nullopt));
  // Dropping the game folder follows the same rule as a file change: seen at one check, reported
  // at the next.
  EXPECT_TRUE(check(std::nullopt));
}

// The size texts of the status lines and the storage panel.
TEST_F(ReplayLibraryScan, FormatByteSizeSteps) {
  // The unit is picked before rounding, so 1048064 bytes, 1023.5 KB, reads 1,024 KB and not 1 MB.
  // KB and MB round to whole numbers (1536 bytes is 1.5 KB, shown as 2), GB keeps two decimals,
  // and plain bytes get no thousands comma.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 B"},           {1023, "1023 B"},        {1024, "1 KB"},          {1536, "2 KB"},
      {1047552, "1,023 KB"}, {1048064, "1,024 KB"},  {1572864, "2 MB"},       {1073741824, "1.00 GB"},
      {5368709120, "5.00 GB"}, {1048575ull * 1024, "1,024 MB"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(format_byte_size(n), text) << n;
}

}  // namespace
}  // namespace vv
