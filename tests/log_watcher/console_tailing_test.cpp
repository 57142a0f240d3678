/*
 * Checks how a console log on disk is read: where reading starts after a scan of its end, what is
 * recovered from older parts, and how later polls follow the file as it grows, shrinks or is
 * replaced. Each test writes a log into a temporary folder and then calls the reader on it. Most
 * pass small limits, so that a few kilobytes are enough to cross chunk and window borders. The
 * scan returns a ConsoleWatcher, and the live tests hand the same one to successive polls, since
 * it holds the offset and the unfinished line between them.
 */
#include <gtest/gtest.h>

#include "src/log_watcher/console_log_age.h"
#include "src/log_watcher/console_watcher.h"
#include "tests/log_watcher/tail_test_support.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using testing_support::LogText;
using testkit::TempDir;

const std::string kMatch7 = "[Client] Lobby for Match 7 created";
const std::string kHideout = "[Client] Loading map \"dl_hideout\"";
const std::string kQueueStart = "[GC] k_EMsgClientToGCStartMatchmaking";
const std::string kQueueStop = "[GC] k_EMsgClientToGCStopMatchmaking";

// Limits small enough for short logs to cross them. The expected offsets and the filler lengths
// below are chosen to fit these numbers, so changing one here means checking the tables too.
TailLimits small_limits() {
  TailLimits l;
  l.scan_window = 64 << 10;
  l.scan_chunk = 256;
  l.backfill_window = 1 << 20;
  l.backfill_chunk = 512;
  l.hideout_reach = 1024;
  l.reread_tail = 512;
  // One byte less than eight backfill chunks of 512, so this reach doesn't end on a chunk border.
  l.match_id_reach = 4095;
  return l;
}

// The one test that runs large logs against the default limits, to show that they hold at real
// sizes and not just in the scaled-down tables.
TEST(ConsoleTailing, ScanWithRealLimits) {
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  // About 20 MiB: the match created first lies beyond the 16 MiB window.
  LogText in_match;
  in_match.line("[Client] Lobby for Match 5 created").filler(20 << 20).line(kMatch7).lines(20);
  testkit::write_file(log, in_match.text());
  ConsoleWatcher w = scan_console_log_session(log, dir.path());
  // The log ends inside match 7, so reading goes back 128 KiB from the end to pick up the match's
  // recent lines again.
  EXPECT_EQ(w.read_offset, in_match.size() - 131072);
  EXPECT_EQ(w.archive_path, dir.path() / "recent_rosters.json");
  EXPECT_TRUE(w.archive.empty());
  const auto recent = discover_recent_match_ids(console_watch_paths(dir.path(), log), 0, {}, 1000);
  // Match 5 is out of reach, and match 7, whose line has no date, takes the given current time of
  // 1000.
  EXPECT_EQ(recent, (std::vector<RecentMatchId>{{7, 1000}}));

  LogText started;
  // An engine start after the match line means the game was launched again, so the old match is
  // over and reading starts at the end.
  started.filler(300 << 10).line(kMatch7).line("[Engine] Source2Init OK").lines(20);
  testkit::write_file(log, started.text());
  // With no data folder there is nowhere for a roster archive, so its path stays empty.
  w = scan_console_log_session(log, std::nullopt);
  EXPECT_EQ(w.read_offset, started.size());
  EXPECT_FALSE(w.startup_hideout || w.startup_matchmaking || w.startup_idle || w.backfill_attempted);
  EXPECT_EQ(w.archive_path, std::nullopt);
}

TEST(ConsoleTailing, ScanTable) {
  // The three possible starts: the end of the file, 512 bytes before it, or 0 when the file is
  // shorter than those 512 bytes and the subtraction would go below zero.
  enum class Offset { Size, Reread, Zero };
  struct Case {
    const char* what;
    LogText log;
    Offset offset;
    bool hideout;
    bool matchmaking;
  };
  std::vector<Case> cases;
  // Row arguments after the log are the expected offset, the hideout flag and the matchmaking
  // flag. The idle flag has no column because it is expected to equal the hideout flag.
  const auto add = [&](const char* what, LogText log, Offset o, bool h, bool m) { cases.push_back({what, log, o, h, m}); };
  add("init after a match", LogText().filler(3000).line(kMatch7).line("Source2Init OK").lines(5), Offset::Size, false, false);
  add("ends inside a match", LogText().filler(3000).line(kMatch7).lines(5), Offset::Reread, false, false);
  add("connecting status", LogText().filler(3000).line("[Client] Map: \"start\"").lines(5), Offset::Reread, false, false);
  add("small file in a match", LogText().line(kMatch7), Offset::Zero, false, false);
  // This row and the next put the shutdown on either side of the 200th newest line. Both expect
  // the end of the file, so the count must not bring the old match back.
  add("shutdown as 200th newest line", LogText().filler(3000).line(kMatch7).line("Source2Shutdown").lines(199),
      Offset::Size, false, false);
  add("shutdown as 201st newest line", LogText().filler(3000).line(kMatch7).line("Source2Shutdown").lines(200),
      Offset::Size, false, false);
  // The next three rows show when a queue survives a return to the hideout. A start shortly before
  // the hideout line still counts, a stop after it cancels it, and a start 4000 bytes back lies
  // beyond the 1024-byte hideout reach.
  add("hideout after a queue start", LogText().line(kQueueStart).filler(100).line(kHideout).lines(3), Offset::Size,
      true, true);
  add("hideout after a queue stop", LogText().line(kQueueStart).line(kQueueStop).filler(100).line(kHideout).lines(3),
      Offset::Size, true, false);
  add("queue start beyond the hideout reach", LogText().line(kQueueStart).filler(4000).line(kHideout).lines(3),
      Offset::Size, true, false);
  add("queued, nothing else", LogText().filler(3000).line(kQueueStart).lines(3), Offset::Size, false, true);
  // A match found ends the queue, so the flag is off and the match's lines are read again.
  add("queued, then the match", LogText().filler(3000).line(kQueueStart).line(kMatch7).lines(3), Offset::Reread,
      false, false);
  // The menu counts as the hideout here and also ends the match before it. The row after it has
  // the opposite order, where the newer match wins over the older hideout.
  add("main menu", LogText().filler(3000).line(kMatch7).line("#Citadel_RP_MainMenu").lines(3), Offset::Size, true,
      false);
  add("match after the hideout", LogText().filler(3000).line(kHideout).line(kMatch7).lines(3), Offset::Reread, false,
      false);
  add("unrelated lines only", LogText().filler(5000), Offset::Size, false, false);

  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  for (const Case& c : cases) {
    testkit::write_file(log, c.log.text());
    const ConsoleWatcher w = scan_console_log_session(log, dir.path(), small_limits());
    const uint64_t size = c.log.size();
    // The 512 is the reread_tail of small_limits; the two have to stay equal.
    const uint64_t expected = c.offset == Offset::Size ? size : c.offset == Offset::Reread ? size - 512 : 0;
    EXPECT_EQ(w.read_offset, expected) << c.what;
    EXPECT_EQ(w.startup_hideout, c.hideout) << c.what;
    EXPECT_EQ(w.startup_idle, c.hideout) << c.what;
    EXPECT_EQ(w.startup_matchmaking, c.matchmaking) << c.what;
  }

  // A missing log and an empty one both start at 0, so whatever is written later is read from its
  // first byte.
  fs::remove(log);
  EXPECT_EQ(scan_console_log_session(log, dir.path()).read_offset, 0u);
  testkit::write_file(log, "");
  EXPECT_EQ(scan_console_log_session(log, dir.path()).read_offset, 0u);
}

// A log's last match counts at start only while the log is fresh: one that ends inside a match
// but was last written days ago (the game closed, or running without -condebug) starts the
// reading at its end, so its match is never rebuilt as live.
TEST(ConsoleTailing, AnOldLogsMatchIsNotReadAgain) {
  constexpr uint64_t kWritten = 1'765'000'000;
  // Times are given relative to a fixed write time, which keeps the test independent of the real
  // clock. The limit itself still counts as fresh and one second more does not. A write that seems
  // to lie in the future is fresh as well.
  const struct {
    const char* what;
    uint64_t now;
    bool fresh;
  } ages[] = {
      {"just written", kWritten, true},
      {"a minute old", kWritten + 60, true},
      {"at the limit", kWritten + kConsoleLogFreshSeconds, true},
      {"a second past it", kWritten + kConsoleLogFreshSeconds + 1, false},
      {"three days old", kWritten + 3 * 86400, false},
      {"written after now (clock set back)", kWritten - 3600, true},
  };
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  LogText t;
  t.filler(3000).line(kMatch7).lines(5);
  testkit::write_file(log, t.text());
  // Must come after the write, which would set the time to the present.
  testing_support::set_mtime(log, static_cast<long>(kWritten));
  for (const auto& a : ages) {
    EXPECT_EQ(console_log_fresh(kWritten, a.now), a.fresh) << a.what;
    EXPECT_EQ(console_log_fresh(log, a.now), a.fresh) << a.what;
    const ConsoleWatcher w = scan_console_log_session(log, dir.path(), small_limits(), a.now);
    // The same log gives two different starts, depending on age alone.
    EXPECT_EQ(w.read_offset, a.fresh ? t.size() - 512 : t.size()) << a.what;
  }
  EXPECT_FALSE(console_log_fresh(dir.path() / "missing.log", kWritten));
}

TEST(ConsoleTailing, LineCutByAChunkStartIsReadWhole) {
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  // The first 256-byte chunk starts 6 bytes before the end of the match line.
  LogText t;
  t.filler(1000).line(kMatch7).line(std::string(249, 'x'));
  testkit::write_file(log, t.text());
  TailLimits l = small_limits();
  // A tail of 64 bytes doesn't reach back to the match line, 250 bytes from the end. The offset
  // thus shows that the scan recognised the match; had the cut line been missed, reading would
  // start at t.size().
  l.reread_tail = 64;
  EXPECT_EQ(scan_console_log_session(log, dir.path(), l).read_offset, t.size() - 64);

  // A backfill roster line cut the same way is still found whole.
  const std::string roster = testing_support::roster_line({{"Ann", "76561198000000001"}, {"Bob", "12"}});
  LogText b;
  // The last line takes 501 bytes with its line end, so the newest 512-byte chunk holds just the
  // final 11 bytes of the roster line. The rest has to be joined from the chunk before it. The
  // short id "12" becomes the base plus 12.
  b.filler(2000).line(roster).line(std::string(500, 'y'));
  testkit::write_file(log, b.text());
  const auto found = backfill_console_events(log, b.size(), small_limits());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->roster_map, (PlayersByName{{"Ann", 76561198000000001ull}, {"Bob", 76561197960265740ull}}));
}

TEST(ConsoleTailing, Backfill) {
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  const std::string two = testing_support::roster_line({{"Ann", "76561198000000001"}, {"Bob", "76561198000000002"}});
  const std::string one = testing_support::roster_line({{"Cid", "76561198000000003"}});
  const PlayersByName two_map{{"Ann", 76561198000000001ull}, {"Bob", 76561198000000002ull}};
  // Writes the log anew and searches backwards from end, which is the file's size unless a test
  // gives another.
  const auto run = [&](const LogText& t, std::optional<uint64_t> end = std::nullopt) {
    testkit::write_file(log, t.text());
    return backfill_console_events(log, end.value_or(t.size()), small_limits());
  };

  // A one-name roster is passed over for an older one.
  auto r = run(LogText().line(two).filler(2000).line(one).filler(100));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (BackfilledRoster{std::nullopt, two_map}));

  // The match id from an earlier chunk.
  r = run(LogText().line("[Client] Lobby for Match 9 created").filler(2000).line(two).filler(100));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->match_id, 9u);

  // Beyond the reach of the match-id search: no id.
  r = run(LogText().line("[Client] Lobby for Match 9 created").filler(6000).line(two).filler(100));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->match_id, std::nullopt);

  // Nothing after the end offset counts; a later offset beyond the size is clamped.
  LogText t;
  t.line(two);
  // Taken between the two rosters, so the second lies wholly after the end offset.
  const uint64_t end = t.size();
  t.line(testing_support::roster_line({{"Xi", "76561198000000010"}, {"Yu", "76561198000000011"}}));
  r = run(t, end);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->roster_map, two_map);
  r = run(t, t.size() + 100000);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->roster_map.count("Xi"), 1u);

  EXPECT_FALSE(run(LogText().filler(5000)));
  // A roster is in the file, but an end of 0 leaves nothing to search.
  EXPECT_FALSE(run(LogText().line(two), 0));
  EXPECT_FALSE(backfill_console_events(dir.path() / "missing.log", 100));
}

TEST(ConsoleTailing, DiscoverRecentMatchIds) {
  TempDir dir;
  const uint64_t now = 1700000000;
  // The account number 55 passed to the call below, in the 64-bit form that rosters use.
  const uint64_t mine = 76561197960265728ull + 55;
  const ConsoleWatchPaths paths = console_watch_paths(dir.path() / "data", dir.path() / "game/citadel/console.log");
  // Needed because the path is dereferenced when the replay files are written.
  ASSERT_TRUE(paths.replays_dir);

  const PlayersByName with_me{{"me", mine}, {"x", 76561198000000001ull}};
  const PlayersByName without_me{{"y", 76561198000000002ull}, {"x", 76561198000000001ull}};
  const std::vector<ArchivedRoster> archive = {
      {300, with_me, now - 100},
      {301, with_me, now - 8 * 86400},  // older than 7 days
      {std::nullopt, with_me, now},     // no match id
      {302, without_me, now},           // not the user's
      {303, with_me, 0},                // undated: now
      {50, with_me, now - 2000},        // not newer than what is known
      {60, with_me, now - 10},          // lower id, but newer than every known row
  };
  testkit::write_file(paths.archive_path, roster_archive_text(archive));
  // Match 99 is below the known 100 and is left out. Match 300 is also in the archive and keeps
  // the date from there. The other two have no date and take the current time; a destroyed line
  // counts as much as a created one.
  testkit::write_file(paths.log_path, LogText()
                                                  .line("[Client] Lobby for Match 99 created")
                                                  .line("[Client] Lobby for Match 300 created")
                                                  .filler(2000)
                                                  .line("[Client] Lobby for Match 401 destroyed")
                                                  .line("[Client] Lobby for Match 400 created")
                                                  .text());
  // The files are empty, as the id comes from the name and the date from the modification time.
  const auto replay = [&](const std::string& name, uint64_t mtime) {
    testkit::write_file(*paths.replays_dir / name, "");
    testing_support::set_mtime(*paths.replays_dir / name, static_cast<long>(mtime));
  };
  // The ending is matched whatever its case, and a leading plus is accepted. A further ending, a
  // name that isn't a number or an age of 8 days rules a file out. The replay of 400 doesn't
  // change the time that match has from the log.
  replay("200000001.dem", now - 3600);
  replay("200000002.dem.bak", now - 60);
  replay("200000003.DEM", now - 8 * 86400);
  replay("+200000004.Dem", now - 7200);
  replay("abc.dem", now - 60);
  replay("400.dem", now - 60);

  const std::vector<KnownMatch> known = {{100, now - 1000}};
  const auto found = discover_recent_match_ids(paths, 55, known, now, small_limits());
  // Newest first, and the higher id first where times are equal: 401, 400 and 303 all carry the
  // current time.
  const std::vector<RecentMatchId> expected = {{401, now},        {400, now},         {303, now},
                                               {60, now - 10},    {300, now - 100},   {200000001, now - 3600},
                                               {200000004, now - 7200}};
  EXPECT_EQ(found, expected);

  // Without an account every dated roster with an id counts; a missing log and replays
  // folder only skip those sources.
  const ConsoleWatchPaths bare{paths.archive_path, dir.path() / "none.log", std::nullopt};
  const auto all = discover_recent_match_ids(bare, 0, {}, now, small_limits());
  std::vector<uint64_t> ids;
  for (const auto& m : all) ids.push_back(m.match_id);
  EXPECT_EQ(ids, (std::vector<uint64_t>{303, 302, 60, 300, 50}));
}

// The archive lives in the data folder and the replays beside the log. A bare file name has no
// folder, so there is no replays path either.
TEST(ConsoleTailing, ConsoleWatchPaths) {
  const auto p = console_watch_paths("/data", "/game/citadel/console.log");
  EXPECT_EQ(p.archive_path, fs::path("/data/recent_rosters.json"));
  EXPECT_EQ(p.replays_dir, fs::path("/game/citadel/replays"));
  const auto bare = console_watch_paths("/data", "console.log");
  EXPECT_EQ(bare.replays_dir, std::nullopt);
  EXPECT_EQ(bare.archive_path, fs::path("/data/recent_rosters.json"));
}

TEST(ConsoleTailing, LiveReading) {
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  testkit::write_file(log, "old line\n");
  ConsoleWatcher w = scan_console_log_session(log, dir.path());
  // The 9 bytes of the old line are skipped, since nothing in them shows a running match.
  EXPECT_EQ(w.read_offset, 9u);
  EXPECT_TRUE(read_new_console_lines(w).empty());

  // A carriage return before the line end is dropped. Text without a line end is held back until
  // the rest arrives.
  testing_support::append_file(log, "a\r\nb\npar");
  EXPECT_EQ(read_new_console_lines(w), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(w.partial_line, "par");
  // 0xFF can't occur in UTF-8 and becomes the replacement character. The 0xC3 at the end opens a
  // two-byte character, so it has to wait as raw bytes; decoding it now would spoil it.
  testing_support::append_file(log, "t\xff\n\xC3");
  EXPECT_EQ(read_new_console_lines(w), (std::vector<std::string>{"part\xEF\xBF\xBD"}));
  testing_support::append_file(log, "\xA9t\xC3\n");  // a character split between two reads stays whole
  EXPECT_EQ(read_new_console_lines(w), (std::vector<std::string>{"\xC3\xA9t\xEF\xBF\xBD"}));
  EXPECT_EQ(w.read_offset, fs::file_size(log));

  // The same file cut shorter: read again from its start.
  w.backfill_attempted = true;
  // Leaves an unfinished line behind. If it outlived the cut, the next line would come out as
  // "halfnew".
  testing_support::append_file(log, "half");
  read_new_console_lines(w);
  fs::resize_file(log, 0);
  testing_support::append_file(log, "new\n");
  EXPECT_EQ(read_new_console_lines(w), std::vector<std::string>{"new"});
  EXPECT_FALSE(w.backfill_attempted);
  EXPECT_EQ(w.partial_line, "");

  // Another file, already longer than the old offset, under the same path.
  w.backfill_attempted = true;
  LogText replacement;
  replacement.line("first of the new log").filler(200).line("last");
  testkit::write_file(dir.path() / "next.log", replacement.text());
  // The new file is longer than the old offset of 4, so its size alone can't reveal the swap; the
  // reader has to notice that it is a different file.
  fs::rename(dir.path() / "next.log", log);
  const auto lines = read_new_console_lines(w);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "first of the new log");
  EXPECT_EQ(lines.back(), "last");
  EXPECT_FALSE(w.backfill_attempted);
  EXPECT_EQ(w.read_offset, replacement.size());

  fs::remove(log);
  EXPECT_TRUE(read_new_console_lines(w).empty());
  // A log that is gone leaves the position as it was.
  EXPECT_EQ(w.read_offset, replacement.size());
}

TEST(ConsoleTailing, EachPollReadsAtMostItsShareAndTheNextGoesOn) {
  TempDir dir;
  const fs::path log = dir.path() / "console.log";
  testkit::write_file(log, "");
  ConsoleWatcher w = scan_console_log_session(log, dir.path());
  LogText t;
  t.line("first").line("a line longer than one poll's share").line("x").line("last");
  testing_support::append_file(log, t.text());
  std::vector<std::string> lines;
  int polls = 0;
  // Each round notes the offset before the poll, so the step can be checked exactly: 8 bytes, or
  // whatever is left at the end.
  for (uint64_t before = w.read_offset; w.read_offset < t.size(); before = w.read_offset, ++polls) {
    for (auto& l : read_new_console_lines(w, 8)) lines.push_back(std::move(l));
    EXPECT_EQ(w.read_offset - before, std::min<uint64_t>(8, t.size() - before));
  }
  // Rounds up: the four lines make 49 bytes with their line ends, which takes 7 polls of 8 bytes.
  EXPECT_EQ(polls, static_cast<int>((t.size() + 7) / 8));
  // The first poll ends two bytes into the long line, which then spans several polls that return
  // nothing. It still has to come out once and whole.
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "a line longer than one poll's share", "x", "last"}));
  EXPECT_TRUE(read_new_console_lines(w, 8).empty());
}

}  // namespace
}  // namespace vv
