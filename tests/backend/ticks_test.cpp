/*
 * Drives the backend's live tick, periodic tick and command dispatch by hand and checks what they
 * leave behind. A test writes process entries and log lines, sets the manual clock, runs one step
 * to its end, then looks at the live state, the queued events and the recorded task starts. These
 * all gather in one kit per scenario, so state carries over between steps but not between kits.
 * Reading the events empties the queue, which is why many tests read and discard them just before
 * the step they are about. File times are set against the manual clock, since freshness is
 * measured by it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "src/history/history_sync.h"
#include "src/history/history_fetch_tasks.h"
#include "src/history/history_tasks.h"
#include "src/history/pending_match.h"
#include "src/history/local_match_store.h"
#include "src/log_watcher/roster_archive.h"
#include "src/backend/backend_service.h"
#include "src/backend/lookup.h"
#include "src/backend/replays.h"
#include "src/backend/service_loop.h"
#include "src/backend/server_block.h"
#include "src/backend/live_match.h"
#include "src/steam/steam_id.h"
#include "tests/support/fifo_kit.h"
#include "tests/support/files.h"
#include "tests/support/process_kit.h"
#include "tests/backend/service_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// A data folder, a fake /proc and a console.log, the service state around them without the
// loop, and every task start recorded instead of run.
struct TickKit {
  testkit::TempDir dir{"vv_ticks_"};
  // Members initialise in the order they are declared, so the folder must stand before the paths
  // built from it. Being first also means it is destroyed last, after everything that works inside
  // it.
  fs::path root = dir.path();
  fs::path proc;
  fs::path log;
  BackendChannels ch = create_backend_channels();
  std::shared_ptr<platform::FakeGuiContext> gui = std::make_shared<platform::FakeGuiContext>();
  BackendRuntime rt;
  BackendServices svc = test::offline_backend_services();
  ManualServiceClock clock;
  // Optional because it can only be built once the constructor has replaced the task functions and
  // filled the inputs. It stands after the channels, runtime, services and clock it is built from,
  // so it is destroyed before them.
  std::optional<ServiceContext> ctx;

  // Task names in the order the tasks were started, with the arguments that matter formatted in.
  // Tests clear it before a step to see only what that step started.
  std::vector<std::string> started;
  // The arguments of the latest start of that kind; an earlier start is overwritten, and empty
  // means that none happened since the kit was built.
  std::optional<SyncMatchHistoryArgs> sync;
  std::optional<PollPendingMatchArgs> poll;
  std::optional<DownloadReplayArgs> download;
  // Kept apart because a profile fetch goes into the started list by its bare name, so its account
  // and display name would be lost there.
  std::vector<std::string> profile_starts;

  // The task functions capture this, so a kit must stay where it was built and not be copied or
  // moved.
  TickKit() {
    proc = root / "proc";
    log = root / "game" / "citadel" / "console.log";
    fs::create_directories(proc);
    fs::create_directories(log.parent_path());
    std::ofstream(log).flush();
    // A fixed, small Unix time. Tests derive file modification times from it, so a file 10800 s
    // old gets the time 989200.
    clock.clock.set_unix_seconds(1'000'000);

    // The start is recorded when the task function is called, not when its coroutine runs, so a
    // test sees it as soon as the tick or command returns. The inner lambda captures nothing,
    // which matters because it is a temporary that is gone before its coroutine is awaited.
    auto note = [this](std::string what) {
      started.push_back(std::move(what));
      return []() -> asio::awaitable<void> { co_return; }();
    };
    svc.tasks.sync_match_history = [this, note](SyncMatchHistoryArgs a) {
      sync = a;
      return note("sync");
    };
    svc.tasks.poll_pending_match = [this, note](PollPendingMatchArgs a) {
      poll = a;
      return note(fmt::format("poll {} {} {}", a.match_id, a.attempt, a.backoff_s));
    };
    svc.tasks.fetch_players_task = [this, note](FetchPlayersArgs a) {
      profile_starts.push_back(fmt::format("{} {}", a.account_id, a.display_name));
      return note("fetch_players");
    };
    svc.tasks.delayed_profile_refresh = [note](DelayedProfileRefreshArgs) { return note("delayed_refresh"); };
    svc.tasks.salt_ingest_profile_refresh = [note](SaltIngestProfileRefreshArgs) { return note("salt_ingest"); };
    svc.tasks.resolve_pending_match = [note](ResolvePendingMatchArgs a) {
      return note(fmt::format("resolve {} {} {}", a.match_id, a.account_id, a.display_name));
    };
    svc.tasks.refresh_history_rows_task = [note](RefreshHistoryRowsArgs a) {
      return note(fmt::format("rows {} {}", a.match_ids.size(), a.account_id));
    };
    svc.tasks.average_badges_task = [note](AverageBadgesArgs a) { return note(fmt::format("badges {}", a.players.size())); };
    svc.tasks.download_replay = [this, note](DownloadReplayArgs a) {
      download = a;
      return note(fmt::format("download {}", a.match_id));
    };
    svc.tasks.fetch_match_metadata_task = [note](FetchMatchMetadataArgs a) {
      return note(fmt::format("metadata {} {}", a.match_id, a.account_id));
    };
    svc.tasks.refetch_match_metadata_task = [note](RefetchMatchMetadataArgs a) {
      return note(fmt::format("refetch {} {}", a.match_id, a.account_id));
    };
    svc.tasks.match_detail_join_task = [note](MatchDetailJoinArgs a) {
      return note(fmt::format("lookup {} {}", a.match_id, a.account_id));
    };
    svc.tasks.downloaded_replay_detail_task = [note](CachedDetailLoadArgs a) {
      return note(fmt::format("replay detail {}", a.match_id));
    };
    svc.tasks.silent_server_block_run = [note](ServerBlockTaskArgs) { return note("server_block"); };

    fill_backend_inputs(ch.inputs, BackendStartArgs{gui, root, {}, {}, log, {}});
    // Tests replace functions in svc and set ch.inputs.steam_root after this point and expect the
    // next tick to notice, so the context has to work on the kit's own members and not on copies
    // of them.
    ctx.emplace(ServiceContext{ch.inputs, rt, svc, clock, {}, {}});
    BackendShared& s = ctx->shared;
    s.local_matches_path = root / kLocalMatchesFile;
    s.local_matches = std::make_shared<LocalMatchList>();
    s.watched_matches_path = root / "watched_matches_v1.json";
    s.watched_matches = std::make_shared<Guarded<std::vector<WatchedMatchRecord>>>();
    s.resolved_matches = std::make_shared<Guarded<std::unordered_set<uint64_t>>>();
    s.server_block_control = std::make_shared<ServerBlockControl>();
    ctx->loop.live_state = default_log_watcher_state();
    ctx->loop.console_tail.console_log_path = log;
    // Process lookups go to the fake folder, so a game running on the machine that runs the tests
    // does not change a result.
    ctx->loop.console_tail.process_table = platform::ProcessTable(proc);
  }
  // The destructor body runs before the members are destroyed, so the runtime stops while the
  // context, services and channels still exist.
  ~TickKit() { rt.shutdown(); }

  // The closing 77 is the same for each game started here, so two runs differ by their pid. The
  // launcher test relies on that value staying equal while the program changes.
  void game(int pid, const std::string& cmdline) { testkit::write_fake_process(proc, pid, "python3", cmdline, 77); }
  // A pipe in place of the log; the game runs with its log on.
  void pipe_for_the_log() {
    // The path must be free first, because a named pipe cannot be created over an existing file.
    // The ASSERT below leaves only this helper when it fails; the calling test goes on.
    fs::remove(log);
    ASSERT_TRUE(testkit::make_fifo(log));
  }
  // A process exists as long as its folder does, so removing the folder is how the game exits.
  void game_ends(int pid) { fs::remove_all(proc / std::to_string(pid)); }
  // The temporary stream is flushed and closed at the end of the statement, so the next tick can
  // read the text. Append mode creates a missing file, which the tests that swap the log rely on,
  // and binary mode keeps line endings as written.
  void append(const std::string& text) { std::ofstream(log, std::ios::app | std::ios::binary) << text; }

  void live_tick() { BackendRuntime::block_on(live_state_tick(*ctx)); }
  void periodic() { BackendRuntime::block_on(periodic_tick(*ctx)); }
  void command(BackendCommand c) { BackendRuntime::block_on(dispatch_command(*ctx, std::move(c))); }

  // Takes out what is queued and never waits, so a second call right after it returns an empty
  // list.
  std::vector<BackendEvent> events() {
    std::vector<BackendEvent> out;
    while (auto e = ch.link.event_receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }
  // A running total since the kit was built; compare two readings to count the repaints of one
  // step.
  int repaints() const { return gui->repaint_requests.load(); }
  // A reference into the loop's state, so a test can also plant a state here before a tick.
  LogWatcherState& live() { return ctx->loop.live_state; }
  std::vector<LocalMatchSnapshot> rows() { return ctx->shared.local_matches->copy(); }
};

// Arguments are separated by NUL bytes, as in a Linux cmdline file. The s suffix keeps all 23
// characters; as a plain C string the text would end after the 12 of deadlock.exe and the flag
// would be lost.
const std::string kFlagged = "deadlock.exe\0-condebug\0"s;
// A whole match start: the creation line gives the id, the roster line gives four names with their
// account ids, and the live line puts just Ann on the friendly board. One tick over it with the
// game running gives phase InMatch and match 42.
const std::string kMatch42 =
    "for Match 42 created\n"
    "[VT-ROSTER] {\"v\":2,\"teams\":[{\"players\":[{\"n\":\"Ann\",\"id\":\"5\"},{\"n\":\"Bob\",\"id\":\"6\"},"
    "{\"n\":\"Cy\",\"id\":\"7\"},{\"n\":\"Di\",\"id\":\"8\"}]}]}\n"
    "[VT-LIVE] {\"v\":2,\"side\":\"friendly\",\"clock\":\"1:05\",\"players\":[{\"n\":\"Ann\",\"l\":3,\"me\":true}]}\n";

// Reduces events to their kind numbers, so one comparison checks both how many came and in what
// order. Here 2 is the live snapshot, 7 the awaited match and 10 the local match list.
std::vector<uint8_t> event_kinds(const std::vector<BackendEvent>& ev) {
  std::vector<uint8_t> out;
  for (const auto& e : ev) out.push_back(e.kind());
  return out;
}

TEST(LiveStateTick, TheConsoleFlagIsFoundInAnyCaseAndInsideLongerArguments) {
  // The flag counts when its text appears anywhere in an argument, whatever the case: +x-condebugx
  // passes and -novid does not. A new kit for each row keeps one command line from influencing the
  // next.
  struct Case {
    std::string cmdline;
    bool missing;
  } cases[] = {{"deadlock.exe\0-CONDEBUG\0"s, false}, {"deadlock.exe\0+x-condebugx\0"s, false},
               {"deadlock.exe\0-novid\0"s, true}, {"deadlock.exe\0"s, true}};
  for (const auto& c : cases) {
    TickKit k;
    k.game(100, c.cmdline);
    k.live_tick();
    EXPECT_TRUE(k.live().game_running);
    EXPECT_EQ(k.live().missing_condebug, c.missing) << c.cmdline;
  }
}

TEST(LiveStateTick, WithoutTheFlagAFreshReconnectFileStandsForAMatch) {
  TickKit k;
  k.game(100, "deadlock.exe\0"s);
  k.live_tick();
  EXPECT_TRUE(k.live().missing_condebug);
  // The first tick moves from the default state to a running game without the flag, which is one
  // change and so one snapshot.
  EXPECT_EQ(event_kinds(k.events()), std::vector<uint8_t>{2});
  k.live_tick();
  EXPECT_TRUE(k.events().empty()) << "the second tick changes nothing";

  const fs::path reconnect = k.log.parent_path() / "reconnect.dat";
  std::ofstream(reconnect).flush();
  auto age = [&](uint64_t seconds) {
    // Counted back from the kit's clock, not the real one: an age of 10801 gives 989199, one
    // second past the limit, and 10800 gives 989200, which still counts.
    const time_t t = static_cast<time_t>(1'000'000 - seconds);
    struct utimbuf times{t, t};
    // ASSERT needs a function that returns void and leaves only this lambda when it fails, so the
    // test body would carry on.
    ASSERT_EQ(::utime(reconnect.c_str(), &times), 0);
  };
  age(10801);
  k.live_tick();
  EXPECT_TRUE(k.events().empty()) << "10801 s old is stale";
  EXPECT_EQ(k.live().phase, LivePhase::Idle);

  age(10800);
  k.live_tick();
  EXPECT_EQ(k.live().phase, LivePhase::InMatch);
  // With no log to read there is no match time, so a fixed word stands in the clock field and
  // inferred_active_match marks the match as a guess from the file.
  EXPECT_EQ(k.live().clock, "ACTIVE");
  EXPECT_TRUE(k.live().inferred_active_match);
  EXPECT_EQ(event_kinds(k.events()), std::vector<uint8_t>{2});

  // Once the file is stale the guess is withdrawn in full: phase, clock and marker all change. The
  // phase becomes InHideout, not the Idle it had before the guess.
  age(20000);
  k.live_tick();
  EXPECT_EQ(k.live().phase, LivePhase::InHideout);
  EXPECT_EQ(k.live().clock, "0:00");
  EXPECT_FALSE(k.live().inferred_active_match);
}

TEST(LiveStateTick, ReconnectFreshness) {
  TickKit k;
  const fs::path f = k.root / "reconnect.dat";
  EXPECT_FALSE(reconnect_file_is_fresh(f, 1'000'000)) << "missing";
  std::ofstream(f).flush();
  struct Case {
    int64_t mtime;
    // The limit is inclusive. A time 500 s ahead of now is fresh, so the age must not be computed
    // as an unsigned difference that wraps to a huge number. A time of -5, before 1970, is stale
    // and must not turn into a far future time when converted.
    bool fresh;
  } cases[] = {{1'000'000 - 10800, true}, {1'000'000 - 10801, false}, {1'000'000 + 500, true}, {-5, false}};
  for (const auto& c : cases) {
    // Both the access and the modification time are set; utimensat is used because its timespec
    // takes a negative second count directly.
    struct timespec times[2] = {{c.mtime, 0}, {c.mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    EXPECT_EQ(reconnect_file_is_fresh(f, 1'000'000), c.fresh) << c.mtime;
  }
}

TEST(LiveStateTick, TailSplitLinesCrlfShrinkAndLinesWhileTheGameIsOff) {
  TickKit k;
  k.append("for Match 9 crea");
  k.live_tick();
  // The text is 16 bytes long. The offset moves past half a line too, so the tail has to hold on
  // to that half itself until the rest arrives.
  EXPECT_EQ(k.ctx->loop.console_tail.read_offset, 16u) << "read while the game is off";
  // The carriage return belongs to the line ending, so the finished line must still be recognised
  // without it. Here it is dropped for a different reason, as the game is off.
  k.append("ted\r\n");
  k.live_tick();
  EXPECT_FALSE(k.live().current_match_id) << "dropped: the game is not running";

  k.game(100, kFlagged);
  k.append("for Match 10 crea");
  k.live_tick();
  EXPECT_FALSE(k.live().current_match_id) << "half a line waits";
  k.append("ted\r\n");
  k.live_tick();
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(10));

  // A shorter log starts over; an unreadable one leaves the offset where it was.
  { std::ofstream(k.log, std::ios::trunc) << "for Match 11 created\n"; }
  // The log read so far is 21 bytes for match 9 and 22 for match 10, so the offset stands at 43.
  // The rewritten file has 21 bytes, and a size below the offset is what shows that reading must
  // start again at 0.
  k.live_tick();
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(11));
  const uint64_t offset = k.ctx->loop.console_tail.read_offset;
  fs::rename(k.log, k.log.string() + ".away");
  // The file is missing in this tick. Resetting the offset to 0 here would replay old lines once
  // the log is back.
  k.live_tick();
  EXPECT_EQ(k.ctx->loop.console_tail.read_offset, offset);
}

TEST(LiveStateTick, AfterAMatchEndBridgeLinesWaitForANewConnection) {
  TickKit k;
  k.game(100, kFlagged);
  k.append(kMatch42);
  k.live_tick();
  // Ends match 42 through the log while the game process keeps running, unlike the tests where the
  // process disappears.
  k.append("for Match 42 destroyed\n");
  k.live_tick();
  // A bridge line that comes late must not bring the ended match back. Its odd clock value appears
  // nowhere else, so finding it in the state could only mean that this line was applied.
  k.append("[VT-LIVE] {\"v\":2,\"side\":\"friendly\",\"clock\":\"9:99\",\"players\":[{\"n\":\"Zed\",\"l\":1}]}\n");
  k.live_tick();
  EXPECT_NE(k.live().clock, "9:99") << "ignored after the end";
  // The map line counts as a new connection and opens the state to bridge lines again. It is read
  // in the same tick as the live line after it, so the order inside one batch matters.
  k.append("[Client] Map: \"start\"\n");
  k.append("[VT-LIVE] {\"v\":2,\"side\":\"friendly\",\"clock\":\"2:00\",\"players\":[{\"n\":\"Zed\",\"l\":1}]}\n");
  k.live_tick();
  EXPECT_EQ(k.live().clock, "2:00") << "a new connection lets them in again";
}

TEST(LiveStateTick, TheGameEndingInAMatchStoresLabelsAndAwaitsIt) {
  TickKit k;
  k.game(100, kFlagged);
  k.append(kMatch42);
  k.live_tick();
  ASSERT_EQ(k.live().phase, LivePhase::InMatch);
  k.events();
  // Taken as a starting value because the earlier tick may have asked for repaints of its own.
  const int repaints = k.repaints();
  k.started.clear();

  k.game_ends(100);
  // The manual clock does not move during the tick, so the first poll attempt can be checked as
  // exactly 20 s after this instant.
  const Instant end = k.clock.now();
  k.live_tick();
  EXPECT_EQ(k.live().last_ended_match_id, std::optional<uint64_t>(42));
  EXPECT_EQ(k.live().phase, LivePhase::Idle);
  auto ev = k.events();
  // The order is part of the check: the row is stored with its ended label, then the live state
  // goes out, then the label changes to the checking one as the sync starts, and the awaited match
  // id comes last.
  ASSERT_EQ(event_kinds(ev), (std::vector<uint8_t>{10, 2, 10, 7}));
  EXPECT_EQ(ev[0].get_if<backend_events::LocalMatches>()->matches.at(0).pending_status,
            std::optional<std::string>("Match ended — polling Valve API…"));
  EXPECT_EQ(ev[2].get_if<backend_events::LocalMatches>()->matches.at(0).pending_status,
            std::optional<std::string>("Checking Valve API…"));
  EXPECT_EQ(ev[3].get_if<backend_events::AwaitedMatch>()->match_id, std::optional<uint64_t>(42));
  EXPECT_EQ(k.repaints() - repaints, 1) << "only the live snapshot asks for a repaint";
  ASSERT_EQ(k.rows().size(), 1u);
  EXPECT_EQ(k.rows()[0].match_id, 42u);
  ASSERT_TRUE(k.ctx->loop.pending_match_poll);
  EXPECT_EQ(k.ctx->loop.pending_match_poll->next_attempt - end, 20s);
  EXPECT_EQ(k.started, std::vector<std::string>{"sync"});
  EXPECT_EQ(k.sync->focus_match, std::optional<uint64_t>(42));
  // A sync the loop starts by itself does not report, while one the user asks for does, as
  // SyncMatchHistoryFocus checks.
  EXPECT_FALSE(k.sync->report);

  // Posted once per match: later changed ticks leave it alone.
  k.append("#Citadel_RP_MainMenu\n");
  // The menu line and a new game process make the next tick a changed one, while match 42 is still
  // the last that ended. Its follow-up must not start a second time.
  k.started.clear();
  k.game(101, kFlagged);
  k.live_tick();
  EXPECT_TRUE(k.started.empty());
}

TEST(LiveStateTick, RosterGapsAreFilledFromTheArchive) {
  TickKit k;
  // Eve has an id only in this archived roster of match 42; the roster line in the log does not
  // name her. Ann is in both, so the archive has a known player beside the missing one.
  k.ctx->loop.console_tail.archive = {ArchivedRoster{42, {{"Eve", kSteamId64Base + 9}, {"Ann", kSteamId64Base + 5}}, 1}};
  k.game(100, kFlagged);
  std::string lines = kMatch42;
  // A replacement of length 0 inserts Eve in front of Ann. The search text must match kMatch42
  // exactly, since a failed find gives npos and replace then throws std::out_of_range.
  lines.replace(lines.find("{\"n\":\"Ann\",\"l\":3,\"me\":true}"), 0, "{\"n\":\"Eve\",\"l\":2},");
  k.append(lines);
  k.live_tick();
  const auto& f = k.live().friendly;
  auto eve = std::find_if(f.begin(), f.end(), [](const RosterEntry& e) { return e.name == "Eve"; });
  ASSERT_NE(eve, f.end());
  EXPECT_EQ(eve->steam_id_64, std::optional<uint64_t>(kSteamId64Base + 9)) << "not in the bridge roster, found in the archive";
}

TEST(LiveStateTick, ARebuiltViewIsKeptUntilALiveLineArrives) {
  TickKit k;
  k.game(100, kFlagged);
  k.live_tick();
  // Plants the state that a view rebuilt from the log leaves behind. The previous phase is set to
  // InMatch as well, so a tick that reset this view on seeing the game gone would find a match
  // being left and start the follow-up.
  k.live().from_log = true;
  k.live().phase = LivePhase::InMatch;
  k.live().current_match_id = 60;
  k.ctx->loop.previous_phase = LivePhase::InMatch;
  k.game_ends(100);
  k.started.clear();
  k.live_tick();
  EXPECT_EQ(k.live().phase, LivePhase::InMatch) << "the game stopping does not reset it";
  EXPECT_TRUE(k.started.empty()) << "no match-end follow-up";

  k.events();
  k.append("for Match 61 created\n");
  k.live_tick();
  // In the tail test a finished line is dropped while the game is off. Here from_log is set, so
  // match 61 is applied and one snapshot goes out.
  EXPECT_EQ(event_kinds(k.events()), std::vector<uint8_t>{2}) << "lines apply while the game is off";
  EXPECT_TRUE(k.live().from_log) << "only a live line while the game runs clears it";
}

TEST(LiveStateTick, AMatchLiveAgainIsPostedAgainWhenItEnds) {
  TickKit k;
  for (int round = 0; round < 2; ++round) {
    // A new pid in each round, 100 and then 101, so the second round is a separate run of the game
    // with the same match in its log.
    k.game(100 + round, kFlagged);
    k.append(kMatch42);
    k.live_tick();
    ASSERT_EQ(k.live().phase, LivePhase::InMatch) << round;
    k.started.clear();
    k.game_ends(100 + round);
    k.live_tick();
    // Match 42 was already followed up in round 0. Seeing it live again must lift that mark, or
    // round 1 would start nothing.
    EXPECT_EQ(k.started, std::vector<std::string>{"sync"}) << round;
    EXPECT_EQ(k.ctx->loop.polled_match_id, std::optional<uint64_t>(42)) << round;
  }
}

// The log's modification time, `seconds` before the fake clock's now.
void age_file(const fs::path& file, uint64_t now, int64_t seconds) {
  // The time is made signed before the subtraction, so an age is taken off without unsigned
  // wrapping. Three days, 259200 s, gives 740800.
  const time_t t = static_cast<time_t>(static_cast<int64_t>(now) - seconds);
  struct utimbuf times{t, t};
  ASSERT_EQ(::utime(file.c_str(), &times), 0);
}

// The result points into the given list, so the caller must keep that list alive while using it.
// It is null when the list holds no snapshot.
const LogWatcherState* last_snapshot(const std::vector<BackendEvent>& events) {
  const LogWatcherState* last = nullptr;
  for (const auto& e : events)
    if (const auto* snap = e.get_if<backend_events::LiveSnapshot>()) last = &snap->snapshot;
  return last;
}

// Live: in the match and neither ended nor only what the log last said (from_log and idle).
bool shown_live(const LogWatcherState& s) { return s.phase == LivePhase::InMatch && !(s.from_log && s.idle); }

TEST(LiveStateTick, AMatchIsLiveOnlyWhileTheGameRunsAndWritesItsLog) {
  // The age limit is inclusive, so 600 s is still live and 601 s is not. The other rows show that
  // a fresh log is not enough: the process must be there and must have the flag.
  struct Case {
    const char* name;
    bool game;       // the game process is still there
    bool flag;       // with -condebug
    int64_t log_age;  // seconds since the log was written, on the fake clock
    bool live;
  } cases[] = {
      {"the game writes its log", true, true, 5, true},
      {"the log written ten minutes ago", true, true, 600, true},
      {"the log not written for longer", true, true, 601, false},
      {"the game restarted without -condebug", true, false, 5, false},
      {"the game gone mid-match, the log fresh", false, true, 5, false},
      {"the game gone, the log three days old", false, true, 3 * 86400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TickKit k;
    const uint64_t now = k.clock.clock.unix_seconds();
    k.game(100, kFlagged);
    k.append(kMatch42);
    age_file(k.log, now, 0);
    k.live_tick();
    ASSERT_TRUE(shown_live(k.live()));
    k.events();

    if (!c.game) k.game_ends(100);
    // The old process goes and the new one appears before the next tick, so the tick finds another
    // game with no gap between them. It has to look at the new command line and not keep the flag
    // of the old one.
    if (!c.flag) {
      k.game_ends(100);
      k.game(101, "deadlock.exe\0-novid\0"s);
    }
    age_file(k.log, now, c.log_age);
    k.live_tick();
    EXPECT_EQ(shown_live(k.live()), c.live);
    if (!c.game) {
      EXPECT_EQ(k.live().last_ended_match_id, std::optional<uint64_t>(42)) << "over in the same run";
    }
    // The MATCH click after it, whatever the log's age: the rebuilt view is live only as the tick says.
    k.events();
    // The rebuild reads the same log, in which match 42 never ended, so the log alone would call
    // it live. The snapshot still carries id 42, but must agree with the tick on whether it is
    // live.
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    const auto ev = k.events();
    const LogWatcherState* snap = last_snapshot(ev);
    ASSERT_TRUE(snap);
    EXPECT_EQ(shown_live(*snap), c.live);
    EXPECT_EQ(snap->current_match_id, std::optional<uint64_t>(42));
  }
}

TEST(LiveStateTick, AMatchTheLogStoppedFollowingIsLiveAgainAtItsNextLine) {
  TickKit k;
  const uint64_t now = k.clock.clock.unix_seconds();
  k.game(100, kFlagged);
  k.append(kMatch42);
  k.live_tick();
  // 700 s is past the 600 s limit, so the match stops counting as live although no line said that
  // it ended.
  age_file(k.log, now, 700);
  k.live_tick();
  ASSERT_FALSE(shown_live(k.live()));
  EXPECT_EQ(k.live().friendly.size(), 1u) << "the board keeps what the log last said";
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(42));
  k.events();
  // Nothing changed since the last tick. The log is still too old, but that was sent already and
  // must not be sent again with every tick.
  k.live_tick();
  EXPECT_TRUE(k.events().empty()) << "said once";

  k.append("[VT-LIVE] {\"v\":2,\"side\":\"friendly\",\"clock\":\"15:10\",\"players\":[{\"n\":\"Ann\",\"l\":9,\"me\":true}]}\n");
  // Needed after the append, so that the age is 0 on the manual clock whatever the real date is.
  age_file(k.log, now, 0);
  k.live_tick();
  EXPECT_TRUE(shown_live(k.live()));
  EXPECT_EQ(k.live().clock, "15:10");

  // The window leaving a match it had opened keeps the one the log follows.
  k.events();
  // The reset takes away a view opened from the log, not the match being followed, so the snapshot
  // it sends must still show the 15:10 clock.
  k.command(BackendCommand(commands::ResetLiveView{}));
  const auto ev = k.events();
  const LogWatcherState* snap = last_snapshot(ev);
  ASSERT_TRUE(snap);
  EXPECT_TRUE(shown_live(*snap));
  EXPECT_EQ(snap->clock, "15:10");
}

// The game started after the program through a launcher that becomes it (the same pid and start
// time, another program, as after a pipe in place of the log the game is started again): its log
// is followed live in that run, not shown as a match that is over for want of -condebug.
TEST(LiveStateTick, AGameALauncherBecameIsFollowedLive) {
  TickKit k;
  const uint64_t now = k.clock.clock.unix_seconds();
  testkit::write_fake_process(k.proc, 100, "launch.sh", "/bin/sh\0/opt/launch.sh\0"s, 77);
  k.live_tick();
  ASSERT_FALSE(k.live().game_running);

  // Only the program name and command line differ from the first write. A tick that remembered the
  // process by pid and start time alone would still take it for launch.sh and miss the game.
  testkit::write_fake_process(k.proc, 100, "deadlock.exe", kFlagged, 77);
  k.append(kMatch42);
  age_file(k.log, now, 0);
  k.live_tick();
  EXPECT_TRUE(k.live().game_running);
  EXPECT_FALSE(k.live().missing_condebug);
  EXPECT_TRUE(shown_live(k.live()));
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(42));
}

TEST(LiveStateTick, AFifoInPlaceOfTheLogIsSaidOnce) {
  TickKit k;
  k.pipe_for_the_log();
  k.game(100, kFlagged);
  // Opening a pipe to read normally waits until someone opens it to write, so a tick that did so
  // would hang. The time limit turns that into a failed check instead of a stuck run.
  EXPECT_TRUE(testkit::returns_within(k.log, 10s, [&] {
    k.live_tick();
    k.live_tick();
  }));
  size_t said = 0;
  for (const auto& e : k.events())
    if (const auto* failed = e.get_if<backend_events::LiveViewFailed>()) {
      ++said;
      EXPECT_TRUE(failed->message.contains("not read")) << failed->message;
    }
  EXPECT_EQ(said, 1u);
  EXPECT_TRUE(testkit::returns_within(k.log, 10s, [&] { k.command(BackendCommand(commands::RefreshLiveView{k.log})); }));
  // A tick reports the pipe once, but a command from the window gets its own answer even though
  // the ticks have already said it.
  ASSERT_EQ(event_kinds(k.events()), std::vector<uint8_t>{backend_events::LiveViewFailed::kKind});
}

// A pipe in place of the console log, replaced by the game's own log (its earlier matches before
// the one that runs): read from the next tick as a start reads it, without a restart (its running
// match live, its history not replayed), and the snapshot says the log reads again, so that the
// window's line about the pipe goes.
TEST(LiveStateTick, APipeReplacedByTheGamesLogIsReadWithoutARestart) {
  TickKit k;
  k.pipe_for_the_log();
  k.game(100, kFlagged);
  EXPECT_TRUE(testkit::returns_within(k.log, 10s, [&] {
    // The scan and the two ticks all meet the pipe, yet together they may report it only once.
    k.command(BackendCommand(commands::ScanConsoleLog{k.log}));
    k.live_tick();
    k.live_tick();
  }));
  const auto kinds = event_kinds(k.events());
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), backend_events::LiveViewFailed::kKind), 1) << "said once";
  EXPECT_TRUE(k.live().load_error) << "the live state says the log is not read";

  fs::remove(k.log);
  // A finished match placed before the running one. Reading the log from its start as new lines
  // would show match 41 and then follow it up as just ended, which the last two checks rule out.
  std::string history = "for Match 41 created\n"
                        "[VT-ROSTER] {\"v\":2,\"teams\":[{\"players\":[{\"n\":\"Ann\",\"id\":\"5\"},{\"n\":\"Bob\","
                        "\"id\":\"6\"}]}]}\n"
                        "[VT-LIVE] {\"v\":2,\"side\":\"friendly\",\"clock\":\"30:00\",\"players\":[{\"n\":\"Ann\","
                        "\"l\":9,\"me\":true}]}\n";
  // More of the match than one tick reads.
  for (int i = 0; i < 160'000; ++i) history += "[Server] a line of the match that the live view does not read\n";
  // The filler above is 160000 lines of 62 bytes, 9920000 bytes in all, so the end of match 41
  // lies far from its beginning.
  history += "for Match 41 destroyed\n#Citadel_RP_MainMenu\n";
  k.append(history);
  k.append(kMatch42);
  k.started.clear();
  k.live_tick();
  // The first tick may leave the scan of this long log running. Waiting for the result here lets
  // the second tick take it whatever the speed of the machine.
  ASSERT_TRUE(k.ctx->loop.console_scan.wait_for(60s));
  k.live_tick();
  EXPECT_TRUE(shown_live(k.live()));
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(42));
  EXPECT_FALSE(k.live().load_error);
  const auto ev = k.events();
  const LogWatcherState* snap = last_snapshot(ev);
  ASSERT_TRUE(snap);
  EXPECT_FALSE(snap->load_error) << "the window hears that the log reads again";
  EXPECT_NE(k.ctx->loop.polled_match_id, std::optional<uint64_t>(41)) << "the log's earlier match is not replayed";
  EXPECT_TRUE(k.started.empty()) << "nor followed up as one that just ended";
}

// A reading of the log held until the test lets it through, as a game folder on a network drive
// that stopped answering holds it in the kernel. Shared with the reading's thread, which may
// outlive the test.
struct Gate {
  // Guards the open flag, which the test sets and a reading thread waits on.
  std::mutex mutex;
  std::condition_variable opened;
  // Starts open, so readings pass until a test closes the gate. Closing stops later calls to pass,
  // not a thread that is already through.
  bool open = true;
  void close() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void let_through() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    // Called after the lock is released, so a woken thread does not at once block on the mutex
    // again.
    opened.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    // The condition is checked before waiting and after every wakeup, so a gate opened early does
    // not hold the caller and a stray wakeup does not let it through.
    opened.wait(lock, [&] { return open; });
  }
};

size_t not_answering_said(const std::vector<BackendEvent>& events) {
  size_t said = 0;
  for (const auto& e : events)
    if (const auto* failed = e.get_if<backend_events::LiveViewFailed>(); failed && failed->message.contains("not answering"))
      ++said;
  return said;
}

TEST(LiveStateTick, ALogThatDoesNotAnswerHoldsNoTickAndItsLinesComeWhenItDoes) {
  for (const bool rescan : {false, true}) {
    SCOPED_TRACE(rescan ? "a rescan while the reading is out" : "the reading answers");
    TickKit k;
    auto gate = std::make_shared<Gate>();
    // The gate is captured by value as a shared pointer, so a reading that is still held keeps it
    // alive after the test has dropped its own.
    k.svc.read_console_bytes = [gate](const fs::path& log, uint64_t offset, std::optional<FileNode> known,
                                      uint64_t max_bytes) {
      gate->pass();
      return read_console_bytes(log, offset, known, max_bytes);
    };
    // Stands in for the real scan and puts the offset at the end of the file, so anything written
    // before the scan is never read by the new watcher.
    k.svc.scan_console_log_session = [](const fs::path& log, const fs::path&) {
      ConsoleWatcher w;
      w.console_log_path = log;
      w.read_offset = fs::file_size(log);  // from the end
      return w;
    };
    k.game(100, kFlagged);
    k.live_tick();
    k.events();

    // Closed only after the first tick, so that tick reads normally and the hang starts while the
    // log is being followed.
    gate->close();
    k.append(kMatch42);
    k.live_tick();  // waits once, then goes on
    k.live_tick();
    EXPECT_FALSE(k.live().current_match_id);
    EXPECT_EQ(not_answering_said(k.events()), 1u);

    // Other work goes on meanwhile.
    k.command(BackendCommand(commands::ResetLiveView{}));
    EXPECT_TRUE(last_snapshot(k.events()));
    k.command(BackendCommand(commands::RefreshLiveView{k.log}));
    EXPECT_EQ(not_answering_said(k.events()), 1u) << "MATCH is told so too";
    // This scan does not go through the gate, so it answers at once. Its offset lies behind the
    // lines of match 42, which only the held reading still carries.
    if (rescan) k.command(BackendCommand(commands::ScanConsoleLog{k.log}));

    gate->let_through();
    // Waits for the released reading to finish, so the next tick finds its result ready and does
    // not depend on timing.
    ASSERT_TRUE(k.ctx->loop.console_read.read.wait_for(60s));
    k.live_tick();
    EXPECT_EQ(not_answering_said(k.events()), 0u);
    if (!rescan) {
      EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(42));
      continue;
    }
    // The held reading began at the old watcher's offset. Applying it after the rescan would mix
    // lines from before the new start into the new state.
    EXPECT_FALSE(k.live().current_match_id) << "read before the rescan: dropped";
    k.append("for Match 43 created\n");
    // Match 43 was written behind the rescan's offset, so its arrival shows that reading goes on
    // after the old result was dropped.
    k.live_tick();
    EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(43));
  }
}

// The player points the program at another game folder while the old log's reading hangs: the
// new log is read from the next tick.
TEST(LiveStateTick, AnotherLogIsReadWhileTheOldOnesReadingHangs) {
  TickKit k;
  auto gate = std::make_shared<Gate>();
  const fs::path hung = k.log;
  k.svc.read_console_bytes = [gate, hung](const fs::path& log, uint64_t offset, std::optional<FileNode> known,
                                          uint64_t max_bytes) {
    // Just the first log is held; another path passes, so the new log's reading must not wait for
    // the old one.
    if (log == hung) gate->pass();
    return read_console_bytes(log, offset, known, max_bytes);
  };
  k.svc.scan_console_log_session = [](const fs::path& log, const fs::path&) {
    ConsoleWatcher w;
    w.console_log_path = log;
    w.read_offset = fs::file_size(log);
    return w;
  };
  k.game(100, kFlagged);
  k.live_tick();
  gate->close();
  k.live_tick();  // the old log's reading is out
  // Pointing k.log elsewhere also redirects append to the new file.
  k.log = k.root / "other" / "game" / "citadel" / "console.log";
  fs::create_directories(k.log.parent_path());
  // Writes nothing but creates the file, because fs::file_size in the scan function throws on a
  // missing path.
  k.append("");
  k.command(BackendCommand(commands::ScanConsoleLog{k.log}));
  // Written after the scan took the size of the empty file, so the offset is 0 and these lines
  // count as new.
  k.append(kMatch42);
  k.live_tick();
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(42));
  // Lets the held thread finish before the kit and its temporary folder are taken down.
  gate->let_through();
}

TEST(LiveStateTick, AScanThatDoesNotAnswerIsTakenWhenItAnswers) {
  TickKit k;
  auto gate = std::make_shared<Gate>();
  // Atomic because readings may run on another thread, and shared so the counter lives as long as
  // the function that uses it.
  auto reads = std::make_shared<std::atomic<int>>(0);
  k.svc.read_console_bytes = [reads](const fs::path& log, uint64_t offset, std::optional<FileNode> known,
                                     uint64_t max_bytes) {
    ++*reads;
    return read_console_bytes(log, offset, known, max_bytes);
  };
  k.svc.scan_console_log_session = [gate](const fs::path& log, const fs::path& data_dir) {
    gate->pass();
    return scan_console_log_session(log, data_dir);
  };
  k.append("some unrelated line\n");
  k.game(100, kFlagged);
  gate->close();
  k.command(BackendCommand(commands::ScanConsoleLog{k.log}));
  EXPECT_EQ(k.ctx->loop.console_tail.console_log_path, k.log) << "a watcher of the path, with no session";
  k.live_tick();
  k.live_tick();
  // Until the scan answers it is not known where reading should begin, so a reading now could
  // replay old lines or skip new ones.
  EXPECT_EQ(*reads, 0) << "the log is not read while its scan is out";
  EXPECT_EQ(not_answering_said(k.events()), 1u);

  gate->let_through();
  ASSERT_TRUE(k.ctx->loop.console_scan.wait_for(60s));
  // Written after the scan has finished, so match 44 can only come from reading on behind it.
  k.append("for Match 44 created\n");
  k.live_tick();
  EXPECT_EQ(k.live().current_match_id, std::optional<uint64_t>(44)) << "read on from where the scan ended";
  // The scan brings a watcher of its own. Taking it over must keep the fake process table, or the
  // next tick would look for the game among the machine's real processes.
  EXPECT_EQ(k.ctx->loop.console_tail.process_table.root(), k.proc);
}

TEST(LiveStateTick, AnUnchangedTickSendsNothing) {
  TickKit k;
  k.game(100, kFlagged);
  k.live_tick();
  k.events();
  k.live_tick();
  // This line moves the read offset but changes nothing that is shown, so it must not cause a
  // snapshot either.
  k.append("some unrelated line\n");
  k.live_tick();
  EXPECT_TRUE(k.events().empty());
}

// TEST_F needs a fixture class; this one is empty because the tests build their own kit.
class PeriodicTick : public ::testing::Test {};

TEST_F(PeriodicTick, ThePollScheduleAndItsEnd) {
  TickKit k;
  const Instant end = k.clock.now();
  // Match 42 with no attempt made and the first one due at 20 s. The ticks at 0 s and 15 s come
  // too early, so five ticks give two polls, the first carrying a wait of 20 s and the second one
  // of 30 s.
  k.ctx->loop.pending_match_poll = PendingMatchPoll{42, 0, end, end + 20s};
  for (auto at : {0s, 15s, 30s, 45s, 60s}) {
    // Advances by the distance to the target time, so a step does not depend on how far the
    // earlier ones went.
    k.clock.clock.advance(end + at - k.clock.now());
    k.periodic();
  }
  std::vector<std::string> polls;
  // The filter is needed because a periodic tick also starts the server block task.
  for (const auto& s : k.started)
    if (s.starts_with("poll")) polls.push_back(s);
  EXPECT_EQ(polls, (std::vector<std::string>{"poll 42 1 20", "poll 42 2 30"}));

  // Never resolved: given up once on the first tick at or after 900 s.
  k.ctx->shared.local_matches->with_lock([](auto& rows) { rows.push_back(LocalMatchSnapshot{.match_id = 42}); });
  // Row 42 was added above so that giving up has a row to relabel; what was sent until now is
  // discarded.
  k.events();
  k.clock.clock.advance(end + 905s - k.clock.now());
  k.periodic();
  auto ev = k.events();
  ASSERT_EQ(event_kinds(ev), (std::vector<uint8_t>{10, 7}));
  // An empty id tells the window that it is no longer waiting for a match.
  EXPECT_EQ(ev[1].get_if<backend_events::AwaitedMatch>()->match_id, std::nullopt);
  EXPECT_EQ(k.rows()[0].pending_status, std::optional<std::string>("Delayed by Valve · click Sync"));
  EXPECT_FALSE(k.ctx->loop.pending_match_poll);
  k.periodic();
  EXPECT_TRUE(k.events().empty());
}

TEST_F(PeriodicTick, AResolvedMatchEndsThePollAtOnce) {
  TickKit k;
  const Instant now = k.clock.now();
  // The next attempt is an hour away, so it is the resolved id alone that ends the poll, without
  // waiting for the schedule.
  k.ctx->loop.pending_match_poll = PendingMatchPoll{42, 3, now, now + 1h};
  k.ctx->shared.resolved_matches->with_lock([](auto& ids) { ids.insert(42); });
  k.periodic();
  EXPECT_EQ(event_kinds(k.events()), std::vector<uint8_t>{7});
  EXPECT_FALSE(k.ctx->loop.pending_match_poll);
}

TEST_F(PeriodicTick, AnAttemptAtTheClocksEndKeepsTheLoopGoing) {
  TickKit k;
  const Instant now = k.clock.now();
  // One more attempt would wrap the counter to 0 and restart the schedule, so it has to stay at
  // its maximum. The next attempt must still move past now, or the poll would be due again on
  // every tick.
  k.ctx->loop.pending_match_poll = PendingMatchPoll{42, UINT64_MAX, now, now};
  k.periodic();
  ASSERT_TRUE(k.ctx->loop.pending_match_poll);
  EXPECT_EQ(k.ctx->loop.pending_match_poll->attempts, UINT64_MAX);
  EXPECT_GT(k.ctx->loop.pending_match_poll->next_attempt, now);
  // Adding 20 s to a point 1 s before the end would overflow the clock's range, so the sum stops
  // at the maximum.
  EXPECT_EQ(saturating_after(Instant::max() - 1s, 20s), Instant::max());
}

TEST_F(PeriodicTick, TheRunningMatchRowIsRewrittenWithoutAnEvent) {
  TickKit k;
  k.game(100, kFlagged);
  k.append(kMatch42);
  k.live_tick();
  k.events();
  k.started.clear();
  // The row and its file are written again on this tick, but without a word to the window, so a
  // long match does not send its list over and over.
  k.periodic();
  EXPECT_TRUE(k.events().empty());
  ASSERT_EQ(k.rows().size(), 1u);
  EXPECT_EQ(k.rows()[0].match_id, 42u);
  EXPECT_TRUE(fs::exists(k.ctx->shared.local_matches_path));
  EXPECT_EQ(k.started, std::vector<std::string>{"server_block"});
}

TEST_F(PeriodicTick, WithNothingGoingOnOnlyTheServerBlockStarts) {
  TickKit k;
  k.periodic();
  EXPECT_EQ(k.started, std::vector<std::string>{"server_block"});
  // Set after the context was built; the next tick must see it and start the salt ingest ahead of
  // the server block.
  k.ch.inputs.steam_root = k.root / "steam";
  k.started.clear();
  k.periodic();
  EXPECT_EQ(k.started, (std::vector<std::string>{"salt_ingest", "server_block"}));
}

TEST(FetchCommands, EachKindStartsItsTaskWithItsInputs) {
  struct Case {
    const char* name;
    BackendCommand command;
    std::vector<std::string> started;
  };
  // The expected text carries the arguments, so a swapped match id and account would show: 77 5 is
  // not 5 77. For rows and badges the number is how many items were passed, three ids and two
  // players.
  const Case cases[] = {
      {"profile", commands::FetchProfile{"Ann", 5}, {"fetch_players"}},
      {"resolve", commands::ResolvePendingMatch{"Ann", 77, 5}, {"resolve 77 5 Ann"}},
      {"rows", commands::RefreshHistoryRows{{1, 2, 3}, 5}, {"rows 3 5"}},
      {"badges", commands::FetchAverageBadges{{RosterProfileKey{5, 1}, RosterProfileKey{6, {}}}}, {"badges 2"}},
      {"metadata", commands::FetchMatchMetadata{77, 5}, {"metadata 77 5"}},
      {"refetch", commands::RefetchMatchMetadata{77, 5}, {"refetch 77 5"}},
      {"lookup", commands::LookupMatch{77, 5}, {"lookup 77 5"}},
      {"download", commands::DownloadReplay{"/r", 77}, {"download 77"}},
  };
  for (const auto& c : cases) {
    TickKit k;
    k.command(c.command);
    EXPECT_EQ(k.started, c.started) << c.name;
  }
}

TEST(FetchCommands, SyncMatchHistoryFocus) {
  LocalMatchSnapshot other{.match_id = 300, .account_id = 9};
  LocalMatchSnapshot mine{.match_id = 200, .account_id = 5};
  // An ended match comes first, then the first stored row of the account, then nothing. Account 0
  // matches any row, so it takes 300 from the top of the list, while account 5 skips that row and
  // takes 200.
  struct Case {
    const char* name;
    uint32_t account;
    std::vector<LocalMatchSnapshot> rows;
    std::optional<uint64_t> ended;
    std::optional<uint64_t> want;
  } cases[] = {
      {"account 0 takes the first row", 0, {other, mine}, std::nullopt, 300},
      {"the account's first row", 5, {other, mine}, std::nullopt, 200},
      {"the ended match over a stored one", 5, {mine}, 7, 7},
      {"nothing at all", 5, {}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    TickKit k;
    k.ctx->shared.local_matches->with_lock([&](auto& rows) { rows = c.rows; });
    k.live().last_ended_match_id = c.ended;
    k.command(commands::SyncMatchHistory{"Ann", c.account});
    // Must hold before the next lines, which read through the optional sync arguments.
    ASSERT_EQ(k.started, std::vector<std::string>{"sync"}) << c.name;
    EXPECT_EQ(k.sync->focus_match, c.want) << c.name;
    EXPECT_TRUE(k.sync->report) << c.name;
    EXPECT_EQ(k.ctx->loop.selected_account, (BackendAccount{c.account, "Ann"})) << c.name;
  }
}

TEST(FetchCommands, TheSelectedAccountFollowsCommandsAndGoesToReplayDownloads) {
  TickKit k;
  // No account has been selected yet, so the download goes out without a Steam id.
  k.command(commands::DownloadReplay{"/r", 77});
  EXPECT_EQ(k.download->steam_id_64, std::nullopt);
  k.command(commands::FetchProfile{"Ann", 12345});
  k.command(commands::FetchProfile{"Bob", 6});
  EXPECT_EQ(k.ctx->loop.selected_account, (BackendAccount{6, "Bob"}));
  EXPECT_EQ(k.profile_starts, (std::vector<std::string>{"12345 Ann", "6 Bob"}));
  // Bob was selected last, so Ann has to be chosen again for the download below to carry her id.
  k.command(commands::FetchProfile{"Ann", 12345});
  k.command(commands::DownloadReplay{"/r", 77});
  // The account number is added to the 64-bit base: 76561197960265728 + 12345 = 76561197960278073.
  EXPECT_EQ(k.download->steam_id_64, std::optional<uint64_t>(76561197960278073ull));
  EXPECT_EQ(k.download->replays_dir, fs::path("/r"));
}

TEST(FetchCommands, ACachedDetailNeedsNoReplayDetailTask) {
  TickKit k;
  CachedDetailLoadArgs a;
  a.match_id = 77;
  a.data_dir = k.root;
  // Nothing for match 77 was written to the new data folder, and in that case the call starts the
  // downloaded replay task. The start is recorded while the call runs, so it can be checked right
  // away.
  spawn_cached_detail_load(k.rt, k.svc.tasks, a);
  EXPECT_EQ(k.started, std::vector<std::string>{"replay detail 77"});
}

}  // namespace
}  // namespace vv
