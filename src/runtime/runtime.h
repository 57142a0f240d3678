#pragma once
// The backend's run time: an Asio io_context run by exactly two worker threads for tasks
// (C++20 coroutines), and a pool of threads for blocking jobs that starts a thread whenever
// none is idle. An exception ends only its own task or job; an awaiter of a job sees it as a
// failure text.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/runtime/describe_exception.h"

namespace vv {

// A move-only job (kept on the heap: libstdc++ 12's move_only_function mis-moves some captures).
class Job {
 public:
  Job() = default;
  Job(std::nullptr_t) {}
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, Job> && std::is_invocable_v<std::decay_t<F>&>)
  Job(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  void operator()() { impl_->call(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void call() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F&& fn) : f(std::move(fn)) {}
    explicit Impl(const F& fn) : f(fn) {}
    void call() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

class BlockingPool {
 public:
  static constexpr size_t kMaxThreads = 512;

  explicit BlockingPool(std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  ~BlockingPool();

  // Queues the job and starts a thread when none is idle. Refused (dropped) after shutdown.
  void submit(Job job);
  // Drops the queued jobs and waits for the running ones.
  void shutdown();
  size_t thread_count() const;

 private:
  struct Worker {
    std::thread thread;
    bool done = false;
  };
  void run(Worker* self);

  const std::chrono::milliseconds idle_timeout_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::list<Worker> workers_;
  size_t idle_ = 0;
  size_t live_ = 0;
  bool stopping_ = false;
};

class BackendRuntime {
 public:
  static constexpr size_t kWorkerThreads = 2;

  // Throws std::system_error when a worker thread cannot be started.
  BackendRuntime();
  BackendRuntime(const BackendRuntime&) = delete;
  BackendRuntime& operator=(const BackendRuntime&) = delete;
  ~BackendRuntime();

  // Worker threads end; queued tasks and jobs are dropped, running jobs are waited for.
  void shutdown();

  size_t worker_count() const { return threads_.size(); }
  asio::io_context& workers() { return workers_; }
  asio::any_io_executor executor() { return workers_.get_executor(); }
  BlockingPool& pool() { return *pool_; }
  // The same pool, for holders that may outlive a task (the API client's transfers).
  std::shared_ptr<BlockingPool> shared_pool() { return pool_; }

  // Starts a task on the worker threads and forgets it.
  void spawn(asio::awaitable<void> task);
  // Starts a blocking job and forgets it.
  void spawn_blocking(Job job);

  // Runs `fn` on the blocking pool and resumes the caller on its own executor with the value,
  // or with the exception's text. Pass a named lambda: g++ 12 mis-moves the init-captures of a
  // lambda written inside a co_await operand.
  template <class F>
  auto run_blocking(F fn) -> asio::awaitable<Result<std::invoke_result_t<F&>>>;

  // Runs the awaitable to completion on the calling thread (its own single-threaded context).
  static void block_on(asio::awaitable<void> body);

 private:
  asio::io_context workers_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
  std::shared_ptr<BlockingPool> pool_ = std::make_shared<BlockingPool>();
  bool shut_down_ = false;
};

// Runs `fn` on `pool` and resumes the caller on its own executor with the value, or with the
// exception's text. The pool must outlive the wait.
template <class F>
auto run_on_pool(BlockingPool& pool, F fn) -> asio::awaitable<Result<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  using Out = Result<R>;
  // Not a coroutine itself: the job travels inside the initiation, never as a coroutine parameter.
  return asio::async_initiate<decltype(asio::use_awaitable), void(Out)>(
      [&pool](auto handler, F job) {
        auto ex = asio::get_associated_executor(handler);
        pool.submit([ex, job = std::move(job), handler = std::move(handler)]() mutable {
          Out out = fail("blocking job produced nothing");
          try {
            if constexpr (std::is_void_v<R>) {
              job();
              out = Out{};
            } else {
              out = Out(job());
            }
          } catch (...) {
            out = fail(describe_exception(std::current_exception()));
          }
          asio::post(ex, [handler = std::move(handler), out = std::move(out)]() mutable {
            std::move(handler)(std::move(out));
          });
        });
      },
      asio::use_awaitable, std::move(fn));
}

template <class F>
auto BackendRuntime::run_blocking(F fn) -> asio::awaitable<Result<std::invoke_result_t<F&>>> {
  return run_on_pool(*pool_, std::move(fn));
}

}  // namespace vv
