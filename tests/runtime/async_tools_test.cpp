/*
 * Runs coroutines on the runtime and checks the order of the events they log. Each test hands one
 * coroutine to block_on and compares the log after it returns. Short sleeps let spawned coroutines
 * reach the point where they wait, so the log shows who waited for whom.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/detached.hpp>

#include "src/runtime/async_locks.h"
#include "src/runtime/async_tools.h"
#include "src/runtime/runtime.h"

namespace vv {
namespace {

using namespace std::chrono_literals;

TEST(AsyncTools, SemaphoreWaitsForReleaseAndFailsOnceClosed) {
  std::vector<std::string> events;
  // The log comes in as a parameter because the captures of a coroutine lambda live in the lambda
  // object, not in the coroutine's frame.
  BackendRuntime::block_on([](std::vector<std::string>& ev) -> asio::awaitable<void> {
    AsyncSemaphore sem(1);
    auto held = co_await sem.acquire();
    EXPECT_TRUE(held);
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      auto second = co_await sem.acquire();
      ev.push_back(second ? "second" : second.error());
    }, asio::detached);
    // Gives the second acquire time to start and find the only permit taken. Without this pause,
    // "release" coming first would not show that it had waited.
    co_await sleep_for(5ms);
    ev.push_back("release");
    held->reset();
    co_await sleep_for(5ms);

    // With no permits an acquire can only wait. Closing wakes that waiter with an error, and a
    // later acquire fails the same way, hence the two equal entries at the end of the log.
    AsyncSemaphore closing(0);
    asio::co_spawn(ex, [&]() -> asio::awaitable<void> {
      auto p = co_await closing.acquire();
      ev.push_back(p ? "taken" : p.error());
    }, asio::detached);
    co_await sleep_for(5ms);
    closing.close();
    co_await sleep_for(5ms);
    auto late = co_await closing.acquire();
    ev.push_back(late ? "taken" : late.error());
  }(events));
  EXPECT_EQ(events, (std::vector<std::string>{"release", "second", "semaphore closed", "semaphore closed"}));
}

TEST(AsyncTools, KeyedMutexSerialisesOneKeyOnlyAndForgetsFreeKeys) {
  std::vector<std::string> events;
  KeyedAsyncMutex keys;
  BackendRuntime::block_on([](std::vector<std::string>& ev, KeyedAsyncMutex& km) -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    // The key and name are taken by value, so each coroutine owns its copies. The lambda itself is
    // captured state for all three and has to outlive them, which the wait for six events takes
    // care of.
    auto holder = [&](std::string key, std::string name) -> asio::awaitable<void> {
      auto guard = co_await km.lock(key);
      ev.push_back(name + "+");
      co_await sleep_for(10ms);
      ev.push_back(name + "-");
    };
    asio::co_spawn(ex, holder("a", "a1"), asio::detached);
    asio::co_spawn(ex, holder("a", "a2"), asio::detached);
    asio::co_spawn(ex, holder("b", "b1"), asio::detached);
    co_await sleep_for(2ms);
    // Counts keys in use, not holders: "a" has one holder and one waiter but counts once.
    EXPECT_EQ(km.size(), 2u);
    // Until all three are done (about 20 ms), with room for a loaded machine.
    for (int i = 0; i < 500 && ev.size() < 6; ++i) co_await sleep_for(10ms);
  }(events, keys));
  // Key "a" runs one holder at a time; "b" overlaps "a1". Where "b1-" falls
  // against "a2+" is up to the timers.
  ASSERT_EQ(events.size(), 6u);
  // An event that was never logged gets position 6, behind the real positions 0 to 5.
  auto at = [&](const char* e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_EQ(at("a1+"), 0);
  EXPECT_LT(at("a1+"), at("a1-"));
  EXPECT_LT(at("a1-"), at("a2+"));
  EXPECT_LT(at("a2+"), at("a2-"));
  EXPECT_LT(at("b1+"), at("a1-"));
  EXPECT_LT(at("b1+"), at("b1-"));
  EXPECT_EQ(keys.size(), 0u);
}

asio::awaitable<int> after(std::chrono::milliseconds d, int value) {
  co_await sleep_for(d);
  // A negative value makes the task throw, after its delay has passed.
  if (value < 0) throw std::runtime_error("boom");
  co_return value;
}

TEST(AsyncTools, TaskSetYieldsInCompletionOrder) {
  std::vector<std::string> got;
  BackendRuntime::block_on([](std::vector<std::string>& out) -> asio::awaitable<void> {
    TaskSet<int> set(co_await asio::this_coro::executor);
    // The delays are 60, 0 and 30 ms, so the results come as 1, the failure, then 3. The exception
    // arrives as an error result and does not stop the set; next() gives nothing once all are
    // handed out, which ends the loop.
    set.spawn(after(60ms, 3));
    set.spawn(after(0ms, 1));
    set.spawn(after(30ms, -1));
    while (auto r = co_await set.next()) out.push_back(*r ? std::to_string(**r) : r->error());
    // The results keep the order of the arguments: 8 is ready first, yet the pair is 7,8.
    auto [a, b] = co_await run_together(after(20ms, 7), after(0ms, 8));
    out.push_back(std::to_string(a) + "," + std::to_string(b));
  }(got));
  EXPECT_EQ(got, (std::vector<std::string>{"1", "task panicked: boom", "3", "7,8"}));
}

}  // namespace
}  // namespace vv
