// The console-log and game-config commands, each run through the loop's dispatch on a service
// context without the loop: logs and game folders written by the test, a fake /proc.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "src/core/player_message.h"
#include "tests/backend/service_kit.h"
#include "tests/support/files.h"
#include "tests/support/process_kit.h"
#include "src/steam/steam_id.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace std::chrono_literals;

// A fake /proc and a console.log under a temporary folder.
struct Folders {
  // Declared first because the paths below are initialised from it in member order.
  testkit::TempDir dir{"vv_console_cmds_"};
  fs::path root = dir.path();
  fs::path proc = root / "proc";
  fs::path log = root / "game" / "citadel" / "console.log";
  Folders() {
    fs::create_directories(proc);
    fs::create_directories(log.parent_path());
  }
};

// Folders is the first base so that root and log exist when the ServiceKit arguments are built
// from them. The constructor then points the log tail at the test's log and fake process table, so
// a game running on the test machine has no effect.
struct CommandKit : Folders, test::ServiceKit {
  CommandKit() : ServiceKit(BackendStartArgs{nullptr, root, mod_manager_paths(root / "data"), {}, log, {}}) {
    ctx->loop.live_state = default_log_watcher_state();
    ctx->loop.console_tail.console_log_path = log;
    ctx->loop.console_tail.process_table = platform::ProcessTable(proc);
  }
  void game_runs() {
    // The s suffix keeps the embedded NULs that separate arguments in a /proc command line. A
    // plain literal would end at the first one and lose -condebug.
    testkit::write_fake_process(proc, 100, "deadlock", "deadlock.exe\0-condebug\0"s, 77);
  }
};

// One snapshot line with a single player. The doubled braces are fmt escapes and come out as
// single ones.
std::string live(const std::string& name, const std::string& side = "friendly") {
  return fmt::format(R"([VT-LIVE] {{"v":2,"side":"{}","clock":"1:05","players":[{{"n":"{}","l":3,"me":true}}]}})", side,
                     name);
}
// The schema version v is a parameter because the refresh accepts some versions and ignores
// others. The id \"5\" comes back as kSteamId64Base + 5 in the rebuilt row.
std::string roster(uint32_t v, const std::string& name) {
  return fmt::format(R"([VT-ROSTER] {{"v":{},"teams":[{{"players":[{{"n":"{}","id":"5"}}]}}]}})", v, name);
}
// In the pass cases below this line ends a match just as kEnded does, while kStatus and
// kInProgress mark a new one as under way.
const std::string kHideout = "[Client] Map: \"dl_hideout\"";
const std::string kEnded = "OnGameStateChanged: PostGame";
const std::string kStatus = "OnGameStateChanged: HeroSelection";
const std::string kInProgress = "OnGameStateChanged: GameInProgress";
std::string connect(uint64_t id) { return fmt::format("for Match {} created", id); }

// Joins the lines with CRLF endings, so the reader has to cope with the carriage return as well.
std::string lines(std::initializer_list<std::string> ls) {
  std::string out;
  for (const auto& l : ls) out += l + "\r\n";
  return out;
}

// The names of the friendly rows of the one LiveSnapshot, or the technical text of the failure
// (the live view's own event: the MATCH click asked for it, not the game-config feature).
std::string outcome(std::vector<BackendEvent> events) {
  // Any other count is returned as text, so that a missing or extra event shows up in the failed
  // comparison.
  if (events.size() != 1) return fmt::format("{} events", events.size());
  if (auto* f = events[0].get_if<backend_events::LiveViewFailed>())
    return "failed: " + std::string(split_player_message(f->message).detail);
  auto* snap = events[0].get_if<backend_events::LiveSnapshot>();
  if (!snap) return "other event";
  std::string names;
  for (const auto& r : snap->snapshot.friendly) names += (names.empty() ? "" : ",") + r.name;
  return names;
}

// The limit is 6 * 1024 * 1024 = 6291456 bytes. A file of exactly that size is read whole, so its
// first line keeps the leading # and no snapshot is found. One byte more and the cut falls just
// after the #, leaving a valid line that yields Ann.
TEST(ConsoleCommands, RefreshReadsAtMostTheLastSixMebibytes) {
  // A first line that classifies only without its first byte.
  const std::string head = "#" + live("Ann") + "\n";
  for (const auto& [size, expected] : std::vector<std::pair<size_t, std::string>>{
           {6'291'456, "failed: No live match snapshots found in console.log yet."}, {6'291'457, "Ann"}}) {
    CommandKit k;
    std::string text = head;
    const std::string filler(99, 'x');
    while (text.size() + 100 <= size) text += filler + "\n";
    // The filler lines are 100 bytes each, so fewer than 100 bytes are left here to reach the
    // exact size.
    text += std::string(size - text.size(), 'y');
    ASSERT_EQ(text.size(), size);
    testkit::write_file(k.log, text);
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    EXPECT_EQ(outcome(k.events()), expected) << size;
  }
}

TEST(ConsoleCommands, RefreshFailuresKeepTheLiveState) {
  CommandKit k;
  // A marker value: it must still be there after both failures, which shows that a failed refresh
  // does not store a half-built state.
  k.context().loop.live_state.clock = "12:00";
  k.command(BackendCommand(commands::RefreshLiveView{k.root / "missing.log"}));
  EXPECT_EQ(outcome(k.events()), "failed: Cannot open " + (k.root / "missing.log").string() + ": No such file or directory");
  // A roster and a state line are not enough; without a live snapshot the refresh fails.
  testkit::write_file(k.log, lines({roster(2, "Ann"), kStatus, "noise"}));
  k.command(BackendCommand(commands::RefreshLiveView{k.log}));
  auto events = k.events();
  ASSERT_EQ(events.size(), 1u);
  const auto* failed = events[0].get_if<backend_events::LiveViewFailed>();
  ASSERT_TRUE(failed);
  // The sentence for the player comes first and the technical text follows the line break.
  // split_player_message takes the two apart.
  EXPECT_EQ(failed->message,
            "No live match in Deadlock's console log yet: join a match, then press MATCH again.\n"
            "No live match snapshots found in console.log yet.");
  EXPECT_EQ(k.context().loop.live_state.clock, "12:00");
  // One repaint for each of the two failures.
  EXPECT_EQ(k.repaints(), 2);
}

// MATCH without a console log: in a game folder the game was only started without -condebug, and
// the card says how to start it so that it writes one; elsewhere the folder is to be checked.
TEST(ConsoleCommands, AMissingLogSaysHowToMakeTheGameWriteOne) {
  CommandKit k;
  const auto sentence = [&](const fs::path& log) {
    k.command(BackendCommand(commands::RefreshLiveView{log}));
    auto events = k.events();
    const auto* failed = events.size() == 1 ? events[0].get_if<backend_events::LiveViewFailed>() : nullptr;
    return failed ? std::string(split_player_message(failed->message).sentence) : std::string("no failure");
  };
  // With gameinfo.gi beside the missing log, the folder counts as a game folder and the advice is
  // about the launch option.
  testkit::write_file(k.log.parent_path() / "gameinfo.gi", "\"GameInfo\" {}");
  const std::string no_log = sentence(k.log);
  EXPECT_NE(no_log.find("started with -condebug"), std::string::npos) << no_log;
  EXPECT_NE(no_log.find("Launch Deadlock"), std::string::npos) << no_log;
  EXPECT_EQ(no_log.find("Check the Deadlock folder"), std::string::npos) << no_log;
  const std::string wrong_folder = sentence(k.root / "elsewhere" / "console.log");
  EXPECT_NE(wrong_folder.find("Check the Deadlock folder in Settings"), std::string::npos) << wrong_folder;
}

// Each log is replayed up to the end of its match, and the rows tell which snapshot won. If
// nothing usable came before the end, a second pass takes what follows it. After a connect line
// with a new match id, live lines wait until a roster of an accepted version, a status line or a
// game-in-progress line arrives. So Old, connect 43, New gives Old, and a version 4 roster in
// between gives New. Repeating the current id, or a line without an id, starts no wait.
TEST(ConsoleCommands, RefreshPassesFollowTheLastMatch) {
  struct Case {
    const char* name;
    std::string log;
    std::string rows;
  } cases[] = {
      {"rosters after the end only: second pass", lines({kHideout, roster(2, "Ann"), live("Ann")}), "Ann"},
      {"rosters after the end are ignored", lines({live("Old"), kEnded, roster(2, "New"), live("New")}), "Old"},
      {"new match: live waits", lines({live("Old"), connect(43), live("New")}), "Old"},
      {"new match: old roster schema keeps waiting", lines({live("Old"), connect(43), roster(3, "New"), live("New")}), "Old"},
      {"new match: roster v4", lines({live("Old"), connect(43), roster(4, "New"), live("New")}), "New"},
      {"new match: status", lines({live("Old"), connect(43), kStatus, live("New")}), "New"},
      {"new match: game in progress", lines({live("Old"), connect(43), kInProgress, live("New")}), "New"},
      {"new match: match ended, live after it ignored", lines({live("Old"), connect(43), kEnded, live("New")}), "Old"},
      {"connect after the end starts over", lines({live("Old"), kHideout, connect(44), kStatus, live("New")}), "New"},
      {"same match id again: nothing", lines({connect(42), kStatus, live("A"), connect(42), live("B")}), "B"},
      {"connect without an id", lines({live("A"), "for Match created", live("B")}), "B"},
  };
  for (auto& c : cases) {
    CommandKit k;
    testkit::write_file(k.log, c.log);
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    EXPECT_EQ(outcome(k.events()), c.rows) << c.name;
  }
}

TEST(ConsoleCommands, RefreshSuccessIsARebuiltMatch) {
  for (bool menus : {false, true}) {
    CommandKit k;
    k.game_runs();
    // The tail's startup_idle is carried into the snapshot's idle flag, so both values are tried.
    k.context().loop.console_tail.startup_idle = menus;
    testkit::write_file(k.log, lines({connect(42), roster(2, "Ann"), kStatus, live("Ann")}));
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    auto events = k.events();
    ASSERT_EQ(events.size(), 1u);
    const auto* snap = events[0].get_if<backend_events::LiveSnapshot>();
    ASSERT_TRUE(snap);
    const LogWatcherState& s = snap->snapshot;
    EXPECT_EQ(s.phase, LivePhase::InMatch);
    EXPECT_TRUE(s.from_log);
    EXPECT_TRUE(s.game_running);
    EXPECT_EQ(s.idle, menus);
    EXPECT_EQ(s.current_match_id, 42u);
    ASSERT_EQ(s.friendly.size(), 1u);
    EXPECT_EQ(s.friendly[0].steam_id_64, kSteamId64Base + 5);
    // The state sent to the window and the state kept by the loop must be the same, as later log
    // lines build on the kept one.
    EXPECT_EQ(k.context().loop.live_state, s);
    EXPECT_EQ(k.repaints(), 1);
  }
}

// MATCH on a log whose last match ended, or on a log not written for ten minutes (the start-up
// scan's rule), rebuilds that match as over (the view shows it as a preview, never as live).
TEST(ConsoleCommands, RefreshOfAnEndedOrOldLogIsOver) {
  // The age is the time between the last write of the log and the command. At exactly 600 seconds
  // the match still counts as under way; an end seen in the log makes it over at any age.
  struct Case {
    const char* name;
    std::string log;
    std::chrono::seconds age;
    bool over;
  } cases[] = {
      {"a match under way, log just written", lines({connect(42), roster(2, "Ann"), kStatus, live("Ann")}), 5s, false},
      {"the same log ten minutes old", lines({connect(42), roster(2, "Ann"), kStatus, live("Ann")}), 600s, false},
      {"three days old", lines({connect(42), roster(2, "Ann"), kStatus, live("Ann")}), 72h, true},
      {"the log saw it end", lines({connect(42), roster(2, "Ann"), live("Ann"), kEnded}), 5s, true},
      {"ended, then only rosters (second pass)", lines({kHideout, roster(2, "Ann"), live("Ann")}), 5s, true},
  };
  for (const Case& c : cases) {
    CommandKit k;
    k.game_runs();
    testkit::write_file(k.log, c.log);
    // The file gets its write time from the real clock, so the service clock is set relative to
    // it. The cast drops the fraction of a second, which keeps the 600 second case from coming out
    // older than ten minutes.
    const auto written = std::chrono::file_clock::to_sys(fs::last_write_time(k.log));
    k.clock.clock.set_unix_seconds(static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>((written + c.age).time_since_epoch()).count()));
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    auto events = k.events();
    ASSERT_EQ(events.size(), 1u) << c.name;
    const auto* snap = events[0].get_if<backend_events::LiveSnapshot>();
    ASSERT_TRUE(snap) << c.name;
    EXPECT_EQ(snap->snapshot.idle, c.over) << c.name;
    EXPECT_EQ(snap->snapshot.friendly.size(), 1u) << c.name;
  }
}

TEST(ConsoleCommands, ScanReplacesPathAndTail) {
  CommandKit k;
  std::vector<std::pair<fs::path, fs::path>> scans;
  // Replaces the real scan with one that records its arguments and returns a recognisable watcher.
  // The offset 77 and the idle flag prove below that the returned watcher was installed.
  k.svc.scan_console_log_session = [&](const fs::path& log, const fs::path& data_dir) {
    scans.emplace_back(log, data_dir);
    ConsoleWatcher w;
    w.console_log_path = log;
    w.startup_idle = true;
    w.read_offset = 77;
    return w;
  };
  const fs::path other = k.root / "other" / "console.log";
  k.command(BackendCommand(commands::ScanConsoleLog{other}));
  ASSERT_EQ(scans.size(), 1u);
  EXPECT_EQ(scans[0], std::make_pair(other, k.root));
  const ServiceContext& ctx = k.context();
  EXPECT_EQ(ctx.inputs.console_log_path, other);
  EXPECT_EQ(ctx.loop.console_tail.console_log_path, other);
  EXPECT_EQ(ctx.loop.console_tail.read_offset, 77u);
  EXPECT_TRUE(ctx.loop.console_tail.startup_idle);
  // The fake scan set no process table on its watcher, so the handler must carry over the one in
  // use.
  EXPECT_EQ(ctx.loop.console_tail.process_table.root(), k.proc);
  // The scan sends nothing; the data centres of the new log are read on their own and may have come.
  for (const BackendEvent& e : k.events()) EXPECT_EQ(e.kind(), backend_events::MatchDataCenters::kKind);
}

// A reset gives the default state plus what is known about the game process. Idle needs both a
// running game and startup_idle, and in that case the phase is InHideout instead of Idle. With
// suppress set but no game running, idle stays false.
TEST(ConsoleCommands, ResetSendsAFreshState) {
  struct Case {
    bool running;
    bool suppress;
    LivePhase phase;
  } cases[] = {
      {false, true, LivePhase::Idle},
      {true, true, LivePhase::InHideout},
      {true, false, LivePhase::Idle},
  };
  for (const auto& c : cases) {
    CommandKit k;
    if (c.running) k.game_runs();
    ServiceContext& ctx = k.context();
    ctx.loop.console_tail.startup_idle = c.suppress;
    // Leftovers of an earlier match, which the comparison with a fresh state shows to be cleared.
    ctx.loop.live_state.current_match_id = 9;
    ctx.loop.live_state.friendly.resize(2);
    k.command(BackendCommand(commands::ResetLiveView{}));
    auto events = k.events();
    ASSERT_EQ(events.size(), 1u);
    const auto* snap = events[0].get_if<backend_events::LiveSnapshot>();
    ASSERT_TRUE(snap);
    LogWatcherState expected = default_log_watcher_state();
    expected.game_running = c.running;
    expected.idle = c.running && c.suppress;
    expected.phase = c.phase;
    EXPECT_EQ(snap->snapshot, expected) << c.running << c.suppress;
    EXPECT_EQ(ctx.loop.live_state, expected);
    // The reset reads the tail's flag but leaves it as it was.
    EXPECT_EQ(ctx.loop.console_tail.startup_idle, c.suppress);
    EXPECT_EQ(k.repaints(), 1);
  }
}

}  // namespace
}  // namespace vv
