#pragma once
// A blocking job waited for at most a while: for reads of folders that may never answer (a
// network drive that stopped). The caller resumes with the value, or with none when the job
// threw or had not answered within `limit`; a job that did not answer runs on until it ends, its
// value dropped. The watch on the limit is a second job of the pool, so a job that answers late
// never touches the caller's executor, which may be gone by then.
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "src/runtime/runtime.h"

namespace vv {

template <class F>
auto run_on_pool_within(BlockingPool& pool, std::chrono::steady_clock::duration limit, F fn)
    -> asio::awaitable<std::optional<std::invoke_result_t<F&>>> {
  using Out = std::optional<std::invoke_result_t<F&>>;
  return asio::async_initiate<decltype(asio::use_awaitable), void(Out)>(
      [&pool, limit](auto handler, F job) {
        using Handler = decltype(handler);
        // The job and the watch race for the one handler: whichever claims it first resumes the
        // caller, and only the winner touches the executor.
        struct Race {
          std::mutex mutex;
          std::condition_variable answered;
          bool done = false;
          std::atomic<bool> claimed{false};
          std::optional<Handler> handler;
          std::optional<asio::any_io_executor> executor;
          void finish(Out out) {
            if (claimed.exchange(true, std::memory_order_acq_rel)) return;
            asio::any_io_executor ex = std::move(*executor);
            executor.reset();
            asio::post(ex, [h = std::move(*handler), out = std::move(out)]() mutable { std::move(h)(std::move(out)); });
            handler.reset();
          }
        };
        // This lambda's captures live in the caller's coroutine frame, which is gone as soon as
        // the handler has resumed the caller and it has run on: they are read before the job or
        // the watch can claim it.
        BlockingPool& jobs = pool;
        const std::chrono::steady_clock::duration wait = limit;
        auto race = std::make_shared<Race>();
        race->executor.emplace(asio::get_associated_executor(handler));
        race->handler.emplace(std::move(handler));
        jobs.submit([race, job = std::move(job)]() mutable {
          Out out;
          try {
            out.emplace(job());
          } catch (...) {  // a job that threw answers nothing
          }
          {
            std::lock_guard lock(race->mutex);
            race->done = true;
          }
          race->answered.notify_all();
          race->finish(std::move(out));
        });
        jobs.submit([race, wait] {
          std::unique_lock lock(race->mutex);
          if (race->answered.wait_for(lock, wait, [&] { return race->done; })) return;  // the job finishes
          lock.unlock();
          race->finish(std::nullopt);
        });
      },
      asio::use_awaitable, std::move(fn));
}

}  // namespace vv
