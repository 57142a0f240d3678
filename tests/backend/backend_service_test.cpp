/*
 * Runs the backend service loop on a manual clock with fake ticks and command handlers, and tests
 * two of its parts alone: the interval timer and the search for a recent match. The harness fills
 * the service inputs, blocks until the service ends and keeps a log of what ran and when. The loop
 * ends when the command channel closes, which the harness does after a set number of log entries.
 * Tests therefore set the poll order, the queued commands and the stop count before the run, and
 * read the log and events afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>

#include "src/backend/backend_service.h"
#include "src/core/player_message.h"
#include "src/backend/history.h"
#include "src/backend/service_start_up.h"
#include "src/backend/default_services.h"
#include "tests/support/files.h"
#include "tests/backend/service_kit.h"

namespace vv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real service on a manual clock with recording ticks and handlers.
struct Harness {
  testkit::TempDir data;
  BackendChannels ch = create_backend_channels();
  std::shared_ptr<ManualServiceClock> clock = std::make_shared<ManualServiceClock>();
  std::shared_ptr<platform::FakeGuiContext> gui = std::make_shared<platform::FakeGuiContext>();
  BackendServices svc = test::offline_backend_services();
  std::vector<std::string> log;
  std::vector<Instant> log_times;
  // Each wait of the loop takes one value as the source it looks at first: 0 is the live timer, 1
  // the periodic timer, 2 the command channel. It goes on from there and wraps round, so a source
  // that is not ready is passed over.
  std::vector<uint32_t> starts{0};
  size_t next_start = 0;
  size_t stop_after = 2;  // entries of the log before the window side closes
  // Called inside the running tick or handler, after the entry is logged and before the stop count
  // is checked.
  std::function<void(ServiceContext&, const std::string&)> on_entry;

  // The lambdas keep this pointer, so a Harness must stay where it was built and not be copied or
  // moved.
  Harness() {
    svc.clock = clock;
    svc.random = [this] { return starts[next_start++ % starts.size()]; };
    svc.live_state_tick = [this](ServiceContext& ctx) { return record(ctx, "live"); };
    svc.periodic_tick = [this](ServiceContext& ctx) { return record(ctx, "periodic"); };
    svc.handle_command = [this](ServiceContext& ctx, BackendCommand c) {
      return record(ctx, fmt::format("cmd:{}", c.kind()));
    };
  }

  // The entry is taken by value because the coroutine body starts after the calling lambda has
  // returned; a reference to its temporary string would dangle by then.
  asio::awaitable<void> record(ServiceContext& ctx, std::string entry) {
    log.push_back(entry);
    log_times.push_back(clock->now());
    if (on_entry) on_entry(ctx, entry);
    // Assigning an empty sender drops the real one and closes the channel. Without it the loop
    // would go on waiting and run() would not return.
    if (log.size() >= stop_after) ch.link.command_sender = Sender<BackendCommand>();
    co_return;
  }

  void run(std::optional<BackendAccount> account = std::nullopt) {
    fill_backend_inputs(ch.inputs, BackendStartArgs{gui, data.path(), {}, {}, data.path() / "console.log", account});
    BackendRuntime rt;
    // The inputs are moved into the service, so a harness is good for one run.
    BackendRuntime::block_on(run_backend_service(std::move(ch.inputs), rt, svc));
  }

  // Takes the events out of the channel, so a second call returns just what came since.
  std::vector<BackendEvent> events() {
    std::vector<BackendEvent> out;
    while (auto e = ch.link.event_receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }
};

TEST(BackendService, BothTimersAreReadyAtStartAndEachTakesAWaitOfItsOwn) {
  Harness h;
  h.run();
  ASSERT_EQ(h.log, (std::vector<std::string>{"live", "periodic"}));
  EXPECT_EQ(h.log_times[0], h.log_times[1]) << "no wait between the two first ticks";
}

TEST(BackendService, ARandomStartCanServeAQueuedCommandFirstAndCommandsKeepTheirOrder) {
  Harness h;
  // Wait 1 starts at the commands and takes 23. Wait 2 starts at 0 and runs live. Wait 3 takes
  // command 30. Wait 4 finds no command, passes the live timer, which is not due yet, and runs
  // periodic.
  h.starts = {2, 0, 2, 2};
  h.stop_after = 4;
  h.ch.link.send(commands::LoadBuildsCatalog{});
  h.ch.link.send(commands::FetchSdrConfig{});
  h.run();
  EXPECT_EQ(h.log, (std::vector<std::string>{"cmd:23", "live", "cmd:30", "periodic"}));
}

TEST(BackendService, ACommandQueuedBeforeStartUpIsHandledAfterIt) {
  Harness h;
  h.starts = {2};
  h.stop_after = 1;
  std::vector<uint8_t> seen_before_command;
  // Draining here, while the command is being handled, catches the events sent before it.
  h.on_entry = [&](ServiceContext&, const std::string&) {
    while (auto e = h.ch.link.event_receiver.try_recv()) seen_before_command.push_back(e->kind());
  };
  h.ch.link.send(commands::LoadBuildsCatalog{});
  h.run();
  ASSERT_EQ(h.log, (std::vector<std::string>{"cmd:23"}));
  // No hero list was saved: start-up's stand-in catalog comes first (the lists' failure comes
  // whenever their task ends, which the command does not wait for).
  ASSERT_FALSE(seen_before_command.empty());
  EXPECT_EQ(seen_before_command.front(), 0);
}

TEST(BackendService, LiveTicksCatchUpBackToBackAfterAStall) {
  Harness h;
  h.stop_after = 8;
  h.on_entry = [&](ServiceContext&, const std::string& e) {
    // Advanced once only, or the loop would fall behind again at each entry. Six missed ticks in 3
    // s fit a live tick every 500 ms, from 0.5 s to 3.0 s.
    if (h.log.size() == 1) h.clock->clock.advance(3s);  // the first live tick stalls the loop
  };
  h.run();
  // First wait: live; then the periodic first tick and six missed live ticks, without waiting.
  std::vector<std::string> rest(h.log.begin() + 1, h.log.end());
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "live"), 6);
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "periodic"), 1);
  // Compared with entry 1, since entry 0 was logged before the clock moved.
  for (size_t i = 1; i < h.log_times.size(); ++i) EXPECT_EQ(h.log_times[i], h.log_times[1]);
}

TEST(IntervalTimer, SkipResumesOnItsScheduleAndBurstFiresEveryMissedTick) {
  const Instant t0{};
  IntervalTimer skip(15s, t0, IntervalTimer::Missed::Skip);
  IntervalTimer burst(15s, t0, IntervalTimer::Missed::Burst);
  skip.consume(t0);
  burst.consume(t0);
  // At 31 s the ticks of 15 s and 30 s are overdue. Skip fires once for both and goes on at 45 s;
  // Burst fires twice and ends at the same 45 s, so neither drifts off the 15 s grid.
  const Instant stalled = t0 + 31s;
  ASSERT_TRUE(skip.due(stalled));
  skip.consume(stalled);
  EXPECT_EQ(skip.next(), t0 + 45s);
  EXPECT_FALSE(skip.due(stalled));
  int fired = 0;
  while (burst.due(stalled)) {
    burst.consume(stalled);
    ++fired;
  }
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(burst.next(), t0 + 45s);
}

TEST(BackendService, AClosedCommandChannelEndsTheLoopAtItsFirstWaitOnIt) {
  Harness h;
  // Starting at source 2 makes the loop meet the closed channel before it looks at the two timers,
  // which are ready as well.
  h.starts = {2};
  h.ch.link.command_sender = Sender<BackendCommand>();
  h.run();
  EXPECT_TRUE(h.log.empty());
}

TEST(BackendService, AnHttpClientThatCannotBeBuiltEndsTheServiceAfterOneError) {
  Harness h;
  h.svc.build_http_client = []() -> Result<http::HttpClient> { return fail("no TLS"); };
  h.ch.link.send(commands::LoadBuildsCatalog{});
  h.run();
  EXPECT_TRUE(h.log.empty());
  auto ev = h.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].get_if<backend_events::BackendError>()->message, "Failed building HTTP client: no TLS");
  EXPECT_EQ(h.gui->repaint_requests.load(), 1);
  // The client is built before the cache folders are made, so a failure there leaves the disk
  // untouched.
  EXPECT_FALSE(fs::exists(h.data.path() / "cache"));
}

TEST(BackendService, StartUpMarksARecentLocalMatchPendingAndMakesOnlyTheThreeCacheFolders) {
  Harness h;
  const uint64_t now = h.clock->unix_seconds();
  h.svc.load_local_matches = [now](const fs::path&) {
    // Match 10 ended 4000 s ago, past the 1800 s limit, so match 11 is the one to wait for
    // although it comes second.
    return std::vector<LocalMatchSnapshot>{{.match_id = 10, .ended_at = now - 4000}, {.match_id = 11, .ended_at = now - 100}};
  };
  bool synced = false;
  h.svc.startup_history_sync = [&synced](StartupHistorySyncArgs) {
    synced = true;
    // The lambda captures nothing, so its coroutine may outlive it.
    return []() -> asio::awaitable<void> { co_return; }();
  };
  h.stop_after = 1;
  std::optional<PendingMatchPoll> poll;
  Instant loop_start{};
  h.on_entry = [&](ServiceContext& ctx, const std::string&) {
    // Copied out here because the context is at hand only while the service runs.
    poll = ctx.loop.pending_match_poll;
    loop_start = h.clock->now();
  };
  h.run();
  auto ev = h.events();
  // The stand-in catalog, then the awaited match (the lists' failure may follow).
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0].kind(), 0);
  ASSERT_TRUE(ev[1].get_if<backend_events::AwaitedMatch>());
  EXPECT_EQ(ev[1].get_if<backend_events::AwaitedMatch>()->match_id, std::optional<uint64_t>(11));
  ASSERT_TRUE(poll);
  EXPECT_EQ(poll->match_id, 11u);
  EXPECT_EQ(poll->attempts, 0u);
  EXPECT_EQ(poll->next_attempt - poll->started, kFirstPendingPollDelay);
  EXPECT_FALSE(synced) << "no selected account, no history sync";
  // A set, because the order of a directory listing is not specified.
  std::set<std::string> dirs;
  for (const auto& e : fs::directory_iterator(h.data.path() / "cache")) dirs.insert(e.path().filename().string());
  EXPECT_EQ(dirs, (std::set<std::string>{"images", "matches", "players"}));
}

TEST(BackendService, ASelectedAccountStartsTheHistorySync) {
  Harness h;
  // Stays empty if the sync is not started, which a plain number could not tell from an account
  // id.
  std::optional<uint32_t> synced_for;
  h.svc.startup_history_sync = [&synced_for](StartupHistorySyncArgs a) {
    synced_for = a.account.account_id;
    return []() -> asio::awaitable<void> { co_return; }();
  };
  h.stop_after = 1;
  h.run(BackendAccount{42, "Player 42"});
  EXPECT_EQ(synced_for, std::optional<uint32_t>(42));
}

TEST(PendingMatchSearch, AgeLimitAccountsAndStoreOrder) {
  const uint64_t now = 1'000'000;
  auto row = [](uint64_t id, uint64_t ended, uint32_t account = 0, std::optional<uint32_t> friend_id = {}) {
    LocalMatchSnapshot r{.match_id = id, .account_id = account, .ended_at = ended};
    if (friend_id) r.friendly.push_back({*friend_id});
    return r;
  };
  // The limit of 1800 s is inclusive. A match that ends after now counts as recent, where a plain
  // unsigned now - ended_at would wrap to a huge age. Of several recent rows the first in the
  // store wins, not the newest: 2 before 3. Account 5 takes rows of its own, rows without an
  // account and rows that list it among the friendly players.
  struct Case {
    const char* name;
    std::vector<LocalMatchSnapshot> rows;
    uint32_t account;
    std::optional<uint64_t> want;
  } cases[] = {
      {"ended 1800 s ago", {row(1, now - 1800)}, 0, 1},
      {"ended 1801 s ago", {row(1, now - 1801)}, 0, std::nullopt},
      {"ends in the future", {row(1, now + 50)}, 0, 1},
      {"first in store order", {row(1, now - 5000), row(2, now - 10), row(3, now - 5)}, 0, 2},
      {"another account's match", {row(1, now - 10, 99)}, 5, std::nullopt},
      {"the user among the friendly players", {row(1, now - 10, 99, 5)}, 5, 1},
      {"a row without account", {row(1, now - 10, 0)}, 5, 1},
      {"no rows", {}, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_pending_match(c.rows, c.account, now), c.want) << c.name;
}

}  // namespace
}  // namespace vv
