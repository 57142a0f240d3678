// Removing a watched match: the handler on a service context without the loop, then the same
// command sent to a running backend that loaded its list from the data folder.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <vector>

#include "src/core/atomic_file.h"
#include "src/history/watched_matches.h"
#include "src/backend/command_dispatch.h"
#include "tests/backend/service_kit.h"
#include "tests/support/files.h"

namespace vv {
namespace {

namespace fs = std::filesystem;

// Checks that removing a watched match updates the shared list, the saved file and the window's
// events together. The first two tests build a RemoveKit, send it the command and read back its
// context, file and event queue. They share one global write hook, which either counts writes or
// makes them fail, so only one kit may be alive at a time. The last test saves a list, queues the
// command, lets the whole service run to its end, and only then reads the file and the events.
WatchedMatchRecord watched(uint64_t match_id, uint64_t added_at) {
  WatchedMatchRecord r;
  r.match_id = match_id;
  r.added_at = added_at;
  // Ties the mode text to the time, so two records of one match still differ: match 5 gets "mode
  // 30" and "mode 10".
  r.match_mode = fmt::format("mode {}", added_at);
  return r;
}

// Keeps order and duplicates, so comparing with {9} also proves that nothing else is left.
std::vector<uint64_t> ids(const std::vector<WatchedMatchRecord>& list) {
  std::vector<uint64_t> out;
  for (const auto& r : list) out.push_back(r.match_id);
  return out;
}

// The lists of the WatchedMatches events among `events`; any other event fails the test.
std::vector<std::vector<WatchedMatchRecord>> watched_lists(const std::vector<BackendEvent>& events) {
  std::vector<std::vector<WatchedMatchRecord>> out;
  for (const auto& e : events) {
    auto* w = e.get_if<backend_events::WatchedMatches>();
    if (!w) {
      // A non-fatal failure, so the remaining events are still examined and the lists found are
      // returned.
      ADD_FAILURE() << "unexpected event kind " << int(e.kind());
      continue;
    }
    out.push_back(w->matches);
  }
  return out;
}

struct RemoveKit : test::ServiceKit {
  testkit::TempDir dir{"vv_remove_watched_"};
  // Declared after dir because its initializer reads dir.path(). Nothing here creates the "data"
  // folder, so a save has to create it.
  fs::path file = dir.path() / "data" / kWatchedMatchesFile;
  int writes = 0;

  explicit RemoveKit(std::vector<WatchedMatchRecord> list)
      : ServiceKit(BackendStartArgs{nullptr, fs::path("/nonexistent"), {}, {}, {}, {}}) {
    ctx->shared.watched_matches = std::make_shared<Guarded<std::vector<WatchedMatchRecord>>>(std::move(list));
    // The list and its path are set by hand, since the start arguments name a folder that does not
    // exist.
    ctx->shared.watched_matches_path = file;
    // Returning success lets the real write go on, so a test can count writes and also compare the
    // file's contents.
    set_atomic_write_hook_for_tests([this](const fs::path&) -> Status {
      ++writes;
      return {};
    });
  }
  // The hook captures this kit and would outlive it, so it must be cleared before the kit goes.
  ~RemoveKit() { set_atomic_write_hook_for_tests(nullptr); }
};

TEST(RemoveWatchedMatch, RemovesEveryRecordOfTheMatchAndWritesAndSendsOnlyAfterAChange) {
  // Match 5 twice, 6 and 8 once; newest first as the store keeps them.
  const std::vector<WatchedMatchRecord> store = {watched(6, 40), watched(5, 30), watched(8, 20), watched(5, 10)};
  struct Case {
    const char* name;
    std::vector<WatchedMatchRecord> store;
    uint64_t match_id;
    std::vector<WatchedMatchRecord> left;  // empty with `changed` false: the store unchanged
    bool changed;
  };
  const Case cases[] = {
      {"unknown match", store, 99, store, false},
      {"empty store", {}, 5, {}, false},
      {"one record", store, 8, {watched(6, 40), watched(5, 30), watched(5, 10)}, true},
      {"two records of one match", store, 5, {watched(6, 40), watched(8, 20)}, true},
      {"the last record", {watched(8, 20)}, 8, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new kit for each case starts the write count, events and repaints afresh.
    RemoveKit kit(c.store);
    kit.command(commands::RemoveWatchedMatch{c.match_id});
    EXPECT_EQ(kit.ctx->shared.watched_matches->copy(), c.left);
    const auto lists = watched_lists(kit.events());
    if (!c.changed) {
      EXPECT_TRUE(lists.empty());
      EXPECT_EQ(kit.writes, 0);
      EXPECT_FALSE(fs::exists(kit.file));
      EXPECT_EQ(kit.repaints(), 0);
      continue;
    }
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0], c.left);
    // Removing both records of match 5 must still cost a single write, not one for each record.
    EXPECT_EQ(kit.writes, 1);
    EXPECT_EQ(testkit::read_file(kit.file), serialize_watched_matches(c.left));
    EXPECT_EQ(kit.repaints(), 1);
  }
}

TEST(RemoveWatchedMatch, AFailedWriteIsReportedLeavesTheFileAsItWasAndStillSendsTheList) {
  RemoveKit kit({watched(7, 2), watched(9, 1)});
  // Must come before the failing hook is set, as this save needs to succeed to give the file its
  // starting contents.
  ASSERT_TRUE(save_watched_matches(kit.ctx->shared.watched_matches->copy(), kit.file));
  const std::string before = testkit::read_file(kit.file);
  set_atomic_write_hook_for_tests([](const fs::path&) -> Status { return fail("disk full"); });

  kit.command(commands::RemoveWatchedMatch{7});

  EXPECT_EQ(testkit::read_file(kit.file), before);
  std::vector<BackendEvent> events = kit.events();
  ASSERT_FALSE(events.empty());
  const auto* notice = events.front().get_if<backend_events::SyncNotice>();
  ASSERT_TRUE(notice) << "kind " << int(events.front().kind());
  EXPECT_FALSE(notice->ok);
  EXPECT_TRUE(notice->text.starts_with("Failed saving watched matches: ")) << notice->text;
  EXPECT_TRUE(notice->text.ends_with("disk full")) << notice->text;
  // The notice has to go first, because watched_lists fails the test on any event of another kind.
  events.erase(events.begin());
  const auto lists = watched_lists(events);
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(ids(lists[0]), std::vector<uint64_t>{9});
  // The removal stands in memory although the save failed: the list holds 9 while the file still
  // holds 7 and 9.
  EXPECT_EQ(ids(kit.ctx->shared.watched_matches->copy()), std::vector<uint64_t>{9});
}

TEST(RemoveWatchedMatch, ARunningBackendLeavesOnlyTheOtherMatchInTheFile) {
  testkit::TempDir data{"vv_remove_watched_run_"};
  const fs::path file = data.path() / kWatchedMatchesFile;
  ASSERT_TRUE(save_watched_matches(std::vector{watched(7, 2), watched(9, 1)}, file));

  BackendChannels ch = create_backend_channels();
  auto gui = std::make_shared<platform::FakeGuiContext>();
  auto clock = std::make_shared<ManualServiceClock>();
  BackendServices svc = test::offline_backend_services();
  svc.clock = clock;
  // Both ticks finish at once, so the command is the only work these two hooks leave to the run.
  svc.live_state_tick = [](ServiceContext&) -> asio::awaitable<void> { co_return; };
  svc.periodic_tick = [](ServiceContext&) -> asio::awaitable<void> { co_return; };
  // The window side closes once the command was handled, which ends the service.
  CommandHandler handle = svc.handle_command;
  // Calls the handler copied beforehand; going through svc.handle_command here would call this
  // wrapper again.
  svc.handle_command = [&ch, handle](ServiceContext& ctx, BackendCommand c) -> asio::awaitable<void> {
    co_await handle(ctx, std::move(c));
    ch.link.command_sender = Sender<BackendCommand>();
  };
  // Queued before the service starts, so the command is already waiting when the loop first reads.
  ch.link.send(commands::RemoveWatchedMatch{7});
  fill_backend_inputs(ch.inputs, BackendStartArgs{gui, data.path(), {}, {}, data.path() / "console.log", {}});
  testing::internal::CaptureStderr();
  {
    BackendRuntime rt;
    BackendRuntime::block_on(run_backend_service(std::move(ch.inputs), rt, svc));
    rt.shutdown();
  }
  (void)testing::internal::GetCapturedStderr();

  EXPECT_EQ(ids(load_watched_matches(file)), std::vector<uint64_t>{9});
  std::vector<std::vector<WatchedMatchRecord>> lists;
  while (auto e = ch.link.event_receiver.try_recv())
    if (auto* w = e->get_if<backend_events::WatchedMatches>()) lists.push_back(w->matches);
  // Exactly one list, the one sent for the removal; a further one sent on loading at start would
  // make this 2.
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(ids(lists[0]), std::vector<uint64_t>{9});
}

}  // namespace
}  // namespace vv
