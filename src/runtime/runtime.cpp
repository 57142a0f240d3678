/*
 * Runs blocking jobs on a pool that grows on demand and lets idle threads go, and coroutines on a
 * fixed set of threads sharing one context. Pool bookkeeping happens under one mutex, while jobs
 * run and threads are joined outside it.
 */
#include "src/runtime/runtime.h"

#include <cstdio>
#include <stdexcept>

#include <asio/co_spawn.hpp>

namespace vv {

BlockingPool::BlockingPool(std::chrono::milliseconds idle_timeout) : idle_timeout_(idle_timeout) {}

BlockingPool::~BlockingPool() { shutdown(); }

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return live_;
}

void BlockingPool::submit(Job job) {
  std::list<Worker> finished;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      // Splicing moves the list node itself, so no thread is moved and the join can wait until the
      // mutex is free.
      if (it->done) finished.splice(finished.end(), workers_, it);
      it = next;
    }
    // A notified worker counts as idle until it wakes, hence the comparison with the queue: one
    // idle worker and two queued jobs still start a thread.
    if (idle_ >= jobs_.size() || live_ >= kMaxThreads) {
      wake_.notify_one();
    } else {
      workers_.emplace_back();
      Worker* w = &workers_.back();
      ++live_;
      try {
        w->thread = std::thread([this, w] { run(w); });
      } catch (...) {
        --live_;
        workers_.pop_back();
        // With other workers alive the job stays queued for them; with none, nobody would run it,
        // so the caller gets the error.
        if (live_ == 0) {
          jobs_.pop_back();
          throw;
        }
      }
    }
  }
  for (auto& w : finished)
    if (w.thread.joinable()) w.thread.join();
}

void BlockingPool::run(Worker* self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      ++idle_;
      const bool woke = wake_.wait_for(lock, idle_timeout_, [&] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woke) break;  // idle too long
    }
    if (stopping_ || jobs_.empty()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // A fire-and-forget job's failure ends only that job.
    }
    job = nullptr;  // its captures die before the lock is taken again
    lock.lock();
  }
  --live_;
  self->done = true;
}

// Waits for running jobs, so it must not be called from one: that job would join its own thread.
void BlockingPool::shutdown() {
  std::list<Worker> all;
  std::deque<Job> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(jobs_);
    all.swap(workers_);
  }
  wake_.notify_all();
  for (auto& w : all)
    if (w.thread.joinable()) w.thread.join();
  // Dropped jobs die here, outside the lock.
}

BackendRuntime::BackendRuntime() : workers_(static_cast<int>(kWorkerThreads)), guard_(workers_.get_executor()) {
  try {
    for (size_t i = 0; i < kWorkerThreads; ++i) threads_.emplace_back([this] { workers_.run(); });
  } catch (...) {
    // The destructor does not run when a constructor throws, and destroying a joinable thread
    // terminates the program.
    shutdown();
    throw;
  }
}

BackendRuntime::~BackendRuntime() { shutdown(); }

void BackendRuntime::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  // The pool ends first, while the context that its last jobs may post to still runs.
  pool_->shutdown();
  guard_.reset();
  workers_.stop();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
}

void BackendRuntime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(workers_, std::move(task), [](std::exception_ptr) {
    // A failing task ends alone; its own code reports what it must.
  });
}

void BackendRuntime::spawn_blocking(Job job) { pool_->submit(std::move(job)); }

void BackendRuntime::block_on(asio::awaitable<void> body) {
  asio::io_context ctx(1);
  std::exception_ptr failure;
  asio::co_spawn(ctx, std::move(body), [&](std::exception_ptr e) { failure = e; });
  ctx.run();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vv
