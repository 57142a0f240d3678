#pragma once
// Asynchronous building blocks of the API client: a closable counting semaphore, a timer
// sleep, a task set that yields results in the order the tasks finish, and running several
// awaitables together. Header-only so the backend can hold these without linking the client.
#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "src/core/result.h"
#include "src/runtime/describe_exception.h"

namespace vv {

namespace detail {
struct StatusWaiter {
  virtual ~StatusWaiter() = default;
  virtual void complete(Status s) = 0;
};
template <class H>
struct StatusWaiterImpl final : StatusWaiter {
  explicit StatusWaiterImpl(H h) : handler(std::move(h)) {}
  void complete(Status s) override {
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, [h = std::move(handler), s = std::move(s)]() mutable { std::move(h)(std::move(s)); });
  }
  H handler;
};
}  // namespace detail

inline constexpr const char* kSemaphoreClosedText = "semaphore closed";

class AsyncSemaphore;

// One taken permit; given back when destroyed.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  explicit SemaphorePermit(AsyncSemaphore* owner) : owner_(owner) {}
  SemaphorePermit(SemaphorePermit&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& o) noexcept {
    if (this != &o) {
      reset();
      owner_ = std::exchange(o.owner_, nullptr);
    }
    return *this;
  }
  ~SemaphorePermit() { reset(); }
  inline void reset();

 private:
  AsyncSemaphore* owner_ = nullptr;
};

// A counting semaphore whose waiters suspend instead of blocking. Once closed, every pending
// and later acquisition fails with "semaphore closed".
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(size_t permits) : available_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  // Completes with success once a permit is taken (the caller then owns it).
  asio::awaitable<Status> acquire_raw() {
    return asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        [this](auto handler) {
          using H = decltype(handler);
          std::unique_ptr<detail::StatusWaiter> w = std::make_unique<detail::StatusWaiterImpl<H>>(std::move(handler));
          Status outcome;
          {
            std::lock_guard lock(mutex_);
            if (closed_) {
              outcome = fail(kSemaphoreClosedText);
            } else if (available_ > 0) {
              --available_;
            } else {
              waiters_.push_back(std::move(w));
              return;
            }
          }
          w->complete(std::move(outcome));
        },
        asio::use_awaitable);
  }

  asio::awaitable<Result<SemaphorePermit>> acquire() {
    Status s = co_await acquire_raw();
    if (!s) co_return std::unexpected(std::move(s.error()));
    co_return SemaphorePermit(this);
  }

  void release() {
    std::unique_ptr<detail::StatusWaiter> next;
    {
      std::lock_guard lock(mutex_);
      if (!waiters_.empty() && !closed_) {
        next = std::move(waiters_.front());
        waiters_.pop_front();
      } else {
        ++available_;
        return;
      }
    }
    next->complete(Status{});
  }

  void close() {
    std::deque<std::unique_ptr<detail::StatusWaiter>> pending;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      pending.swap(waiters_);
    }
    for (auto& w : pending) w->complete(fail(kSemaphoreClosedText));
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  size_t available() const {
    std::lock_guard lock(mutex_);
    return available_;
  }

 private:
  mutable std::mutex mutex_;
  size_t available_;
  bool closed_ = false;
  std::deque<std::unique_ptr<detail::StatusWaiter>> waiters_;
};

inline void SemaphorePermit::reset() {
  if (owner_) std::exchange(owner_, nullptr)->release();
}

// Suspends the calling task for `d` without holding its thread.
inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  std::error_code ec;
  co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Tasks started on one executor; next() hands back their results as they finish. A task
// that ended with an exception yields its text as the error.
template <class T>
class TaskSet {
 public:
  explicit TaskSet(asio::any_io_executor ex) : ex_(std::move(ex)), state_(std::make_shared<State>()) {}

  void spawn(asio::awaitable<T> task) {
    ++started_;
    auto st = state_;
    asio::co_spawn(ex_, std::move(task), [st](std::exception_ptr e, T value) {
      Result<T> out = e ? Result<T>(fail(describe_exception(e))) : Result<T>(std::move(value));
      {
        std::lock_guard lock(st->mutex);
        st->done.push_back(std::move(out));
      }
      st->ready.release();
    });
  }

  size_t pending() const { return started_ - taken_; }

  // The next finished task's result, or nothing once every started task was taken.
  asio::awaitable<std::optional<Result<T>>> next() {
    if (taken_ == started_) co_return std::nullopt;
    Status s = co_await state_->ready.acquire_raw();
    if (!s) co_return Result<T>(fail(s.error()));
    ++taken_;
    std::lock_guard lock(state_->mutex);
    Result<T> out = std::move(state_->done.front());
    state_->done.pop_front();
    co_return std::move(out);
  }

 private:
  struct State {
    std::mutex mutex;
    std::deque<Result<T>> done;
    AsyncSemaphore ready{0};
  };
  asio::any_io_executor ex_;
  std::shared_ptr<State> state_;
  size_t started_ = 0;
  size_t taken_ = 0;
};

// Runs the awaitables concurrently on the caller's executor and gives their values once all
// have finished. The tasks must own what they use. An exception of one is rethrown after all
// have ended.
template <class... Ts>
asio::awaitable<std::tuple<Ts...>> run_together(asio::awaitable<Ts>... tasks) {
  struct State {
    std::tuple<std::optional<Ts>...> values;
    std::exception_ptr error;
    std::mutex mutex;
    AsyncSemaphore finished{0};
  };
  auto st = std::make_shared<State>();
  auto ex = co_await asio::this_coro::executor;
  auto start = [&]<size_t I>(std::integral_constant<size_t, I>, auto task) {
    asio::co_spawn(ex, std::move(task), [st](std::exception_ptr e, auto value) {
      {
        std::lock_guard lock(st->mutex);
        if (e && !st->error) st->error = e;
        if (!e) std::get<I>(st->values) = std::move(value);
      }
      st->finished.release();
    });
  };
  [&]<size_t... I>(std::index_sequence<I...>) {
    (start(std::integral_constant<size_t, I>{}, std::move(tasks)), ...);
  }(std::index_sequence_for<Ts...>{});
  for (size_t i = 0; i < sizeof...(Ts); ++i) (void)co_await st->finished.acquire_raw();
  if (st->error) std::rethrow_exception(st->error);
  co_return [&]<size_t... I>(std::index_sequence<I...>) {
    return std::tuple<Ts...>(std::move(*std::get<I>(st->values))...);
  }(std::index_sequence_for<Ts...>{});
}

}  // namespace vv
