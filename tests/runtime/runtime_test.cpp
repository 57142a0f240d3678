/*
 * Checks the coroutine runtime and its blocking pool by recording which threads run the work and
 * what an awaiter gets back. Tasks note their thread in a mutex-guarded log, and an atomic counter
 * or flag tells the test thread when the results may be read. The runtime tests spin on those
 * atomics, so a task that never finishes hangs the test instead of failing it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "src/runtime/runtime.h"

namespace vv {
namespace {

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
  // Comes after add(), so once the test has seen the count reach 64 it also sees each logged id
  // and can read the set without its mutex.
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
  // Only an upper bound, since one worker may happen to run all 64 tasks.
  EXPECT_LE(log.ids.size(), 2u);
  EXPECT_EQ(log.ids.count(std::this_thread::get_id()), 0u);
}

struct JobProbe {
  ThreadLog workers;
  std::thread::id job_thread;
  // Both results start as the opposite of what the test expects, so a probe that never assigned
  // them would fail.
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
  p.bad = co_await rt.run_blocking([]() -> int { throw std::runtime_error("decoder exploded"); });
  p.workers.add();
  // Set last: this atomic store publishes the plain fields written above to the test thread.
  p.finished = true;
}

asio::awaitable<void> throwing_task() {
  throw std::runtime_error("boom");
  // Unreachable, but it makes the function a coroutine, so the throw happens inside the spawned
  // task and not in the call that creates it.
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
      cv.wait(l, [&] { return release; });
    });
  {
    std::unique_lock l(m);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(5), [&] { return waiting == 4; }))
        << "four blocked jobs need four threads";
    // Changed under the mutex, so no job can test the flag, miss the notification and then sleep
    // on.
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(pool.thread_count(), 4u);
}

}  // namespace
}  // namespace vv
