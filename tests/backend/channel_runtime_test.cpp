/*
 * Exercises the channel, the numbering of event types, and the runtime with its pool for blocking
 * jobs. The channel tests send through copies of one sender and drain with try_recv, which tells a
 * merely empty channel from one whose senders are gone. The runtime tests spawn coroutines that
 * write into objects on the test's stack, then spin on an atomic that the coroutines set last
 * before reading the results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "src/main/backend/channel.h"
#include "src/main/backend/events.h"
#include "src/main/backend/runtime.h"

namespace vv {
namespace {

TEST(Channel, ConcurrentSendersLoseNothingAndDisconnectAfterTheLast) {
  auto [tx, rx] = make_channel<int>();
  constexpr int kThreads = 8, kEach = 2000;
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([s = tx, t] {
        // Thread t sends the block starting at t * 2000, so thread 3 sends 6000 to 7999 and the
        // eight blocks cover 0 to 15999 without overlap.
        for (int i = 0; i < kEach; ++i) ASSERT_TRUE(s.send(t * kEach + i));
      });
    for (auto& th : threads) th.join();
  }
  // The threads' copies died with their lambdas, so tx is the last live sender. Without this line
  // the drained channel would report Empty instead of Disconnected.
  tx = Sender<int>();
  std::vector<int> got;
  for (;;) {
    auto v = rx.try_recv();
    if (!v) {
      EXPECT_EQ(v.error(), RecvError::Disconnected);
      break;
    }
    got.push_back(*v);
  }
  ASSERT_EQ(got.size(), size_t(kThreads * kEach));
  std::sort(got.begin(), got.end());
  // After sorting, a lost or doubled value shifts the rest and breaks got[i] == i.
  for (int i = 0; i < kThreads * kEach; ++i) ASSERT_EQ(got[i], i);
}

TEST(Channel, EmptyWhileSendersLiveAndSendToGoneReceiverIsDropped) {
  auto [tx, rx] = make_channel<std::string>();
  auto r = rx.try_recv();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), RecvError::Empty);
  { Receiver<std::string> gone = std::move(rx); }
  EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, RepaintFollowsEverySendEvenWhenTheWindowIsGone) {
  platform::FakeGuiContext gui;
  auto [tx, rx] = make_channel<BackendEvent>();
  send_and_repaint(tx, backend_events::BackendError{"a"}, &gui);
  send_quietly(tx, backend_events::AwaitedMatch{});
  EXPECT_EQ(gui.repaint_requests.load(), 1);
  auto first = rx.try_recv();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind(), 1);
  auto second = rx.try_recv();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind(), 7);
  EXPECT_FALSE(second->get_if<backend_events::AwaitedMatch>()->match_id.has_value());
  { auto drop = std::move(rx); }
  // The receiver is gone and the event is dropped, yet the repaint count still rises to 2.
  send_and_repaint(tx, backend_events::ImageReady{}, &gui);
  EXPECT_EQ(gui.repaint_requests.load(), 2);
}

TEST(EventKinds, FollowTheirNumbersNotTheVariantIndex) {
  EXPECT_EQ(AssetEvent(asset_events::HeroModel{}).kind(), 6);
  EXPECT_EQ(AssetEvent(asset_events::HeroRiggedModel{}).kind(), 8);
  EXPECT_EQ(AssetEvent(asset_events::ImageUnavailable{}).kind(), 22);
  EXPECT_EQ(BackendEvent(backend_events::ServerBlockStatus{}).kind(), 27);
  EXPECT_EQ(ToolEvent(tool_events::UpdateCheck{}).kind(), 4);
  EXPECT_EQ(StudioEvent(studio_events::ShowcaseSceneFailed{}).kind(), 3);
  EXPECT_EQ(BackendCommand(commands::FetchSdrConfig{}).kind(), 30);
  EXPECT_EQ(BackendCommand(commands::ReplayAssetJob{replay_jobs::LoadMinimapImages{}}).kind(), 20);
  EXPECT_EQ(commands::ReplayAssetJob{replay_jobs::LoadMinimapImages{}}.job_kind(), 4);
}

struct ThreadLog {
  std::mutex m;
  std::set<std::thread::id> ids;
  void add() {
    std::lock_guard l(m);
    ids.insert(std::this_thread::get_id());
  }
};

asio::awaitable<void> log_thread(ThreadLog& l, std::atomic<int>& d) {
  l.add();
  // Comes after add because the test reads ids without the lock once the count reaches 64.
  d.fetch_add(1);
  co_return;
}

TEST(Runtime, TwoWorkersWhateverTheProcessorCount) {
  BackendRuntime rt;
  EXPECT_EQ(rt.worker_count(), 2u);
  ThreadLog log;
  std::atomic<int> done{0};
  for (int i = 0; i < 64; ++i)
    rt.spawn(log_thread(log, done));
  while (done.load() < 64) std::this_thread::yield();
  // An upper bound, since one worker may happen to run all 64 tasks.
  EXPECT_LE(log.ids.size(), 2u);
  EXPECT_EQ(log.ids.count(std::this_thread::get_id()), 0u);
}

struct JobProbe {
  ThreadLog workers;
  std::thread::id job_thread;
  // Both results start as the opposite of what is expected, so an assignment that never happens
  // fails the test.
  Result<int> ok = fail("unset");
  Result<int> bad = 0;
  std::atomic<bool> finished{false};
};

asio::awaitable<void> probe_jobs(BackendRuntime& rt, JobProbe& p) {
  p.workers.add();
  p.ok = co_await rt.run_blocking([&p] {
    p.job_thread = std::this_thread::get_id();
    return 7;
  });
  // The return type must be written out: a body that only throws would be deduced as void.
  p.bad = co_await rt.run_blocking([]() -> int { throw std::runtime_error("decoder exploded"); });
  p.workers.add();
  p.finished = true;
}

asio::awaitable<void> throwing_task() {
  throw std::runtime_error("boom");
  // Never reached, but it makes the function a coroutine, so the throw happens when the task runs
  // and not at the call.
  co_return;
}

TEST(Runtime, AThrowingTaskOrJobEndsOnlyItselfAndItsAwaiterSeesAFailure) {
  BackendRuntime rt;
  rt.spawn(throwing_task());
  rt.spawn_blocking([] { throw std::runtime_error("job boom"); });

  JobProbe probe;
  rt.spawn(probe_jobs(rt, probe));
  while (!probe.finished.load()) std::this_thread::yield();
  ASSERT_TRUE(probe.ok);
  EXPECT_EQ(*probe.ok, 7);
  ASSERT_FALSE(probe.bad);
  EXPECT_NE(probe.bad.error().find("decoder exploded"), std::string::npos);
  EXPECT_EQ(probe.workers.ids.count(probe.job_thread), 0u) << "blocking jobs run off the worker threads";
}

TEST(BlockingPool, StartsAThreadWhenNoneIsIdle) {
  BlockingPool pool;
  std::mutex m;
  std::condition_variable cv;
  int waiting = 0;
  bool release = false;
  for (int i = 0; i < 4; ++i)
    pool.submit([&] {
      std::unique_lock l(m);
      ++waiting;
      cv.notify_all();
      // Holds the pool thread while giving up m, so waiting can reach 4 only if four jobs run at
      // once.
      cv.wait(l, [&] { return release; });
    });
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return waiting == 4; }))
        << "four blocked jobs need four threads";
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(pool.thread_count(), 4u);
}

}  // namespace
}  // namespace vv
