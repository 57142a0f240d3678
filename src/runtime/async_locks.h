/*
 * A task that cannot proceed leaves its handler in a queue, and the task that releases hands the
 * lock straight to the next in line. The mutex types get this from AsyncSemaphore, while the
 * reader-writer lock keeps its own queue. The std::mutex members cover only brief bookkeeping and
 * are released before a task suspends or is woken. Guards hold plain pointers to their lock, so a
 * lock must outlive its guards and waiting tasks.
 */
#pragma once
// Locks a task may hold across co_await: waiting suspends the task instead of blocking its
// thread, and waiters are served first come, first served.
//
// AsyncMutex: one holder at a time (a one-permit AsyncSemaphore).
// AsyncRwLock: many readers or one writer; a waiting writer holds back readers that come
// after it, so writers are not starved.
// KeyedAsyncMutex: one AsyncMutex per key, made on first use and dropped once no task holds
// or waits for it.
// Each lock is released when its guard is destroyed. Header-only.
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "src/runtime/async_tools.h"

namespace vv {

class AsyncMutex {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  asio::awaitable<SemaphorePermit> lock() {
    (void)co_await permits_.acquire_raw();  // never closed, so this always takes the permit
    // acquire_raw takes the permit without an owner object; this wrapper is what gives it back.
    co_return SemaphorePermit(&permits_);
  }

 private:
  AsyncSemaphore permits_{1};
};

// A value that only the holder of its AsyncMutex touches.
template <class T>
class AsyncGuarded {
 public:
  // Ties access to the value to holding the permit. A move takes the permit but leaves the old
  // pointer set, so use only the Lock that was moved to.
  class Lock {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    friend class AsyncGuarded;
    Lock(SemaphorePermit permit, T& value) : permit_(std::move(permit)), value_(&value) {}
    SemaphorePermit permit_;
    T* value_;
  };

  asio::awaitable<Lock> lock() {
    SemaphorePermit permit = co_await mutex_.lock();
    co_return Lock(std::move(permit), value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

class KeyedAsyncMutex {
  struct Entry {
    AsyncMutex mutex;
    size_t users = 0;  // holders and waiters
  };

 public:
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), key_(std::move(o.key_)), entry_(std::move(o.entry_)),
          permit_(std::move(o.permit_)) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        reset();
        owner_ = std::exchange(o.owner_, nullptr);
        key_ = std::move(o.key_);
        entry_ = std::move(o.entry_);
        permit_ = std::move(o.permit_);
      }
      return *this;
    }
    ~Guard() { reset(); }
    // The permit goes first because its semaphore lives inside the entry, which entry_ keeps alive
    // even after leave() has erased the map slot. A second call finds owner_ null and does
    // nothing.
    void reset() {
      permit_.reset();
      if (owner_) std::exchange(owner_, nullptr)->leave(key_, entry_);
      entry_.reset();
    }

   private:
    friend class KeyedAsyncMutex;
    Guard(KeyedAsyncMutex* owner, std::string key, std::shared_ptr<Entry> entry, SemaphorePermit permit)
        : owner_(owner), key_(std::move(key)), entry_(std::move(entry)), permit_(std::move(permit)) {}
    KeyedAsyncMutex* owner_ = nullptr;
    std::string key_;
    std::shared_ptr<Entry> entry_;
    SemaphorePermit permit_;
  };

  KeyedAsyncMutex() = default;
  KeyedAsyncMutex(const KeyedAsyncMutex&) = delete;
  KeyedAsyncMutex& operator=(const KeyedAsyncMutex&) = delete;

  asio::awaitable<Guard> lock(std::string key) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      std::shared_ptr<Entry>& slot = entries_[key];
      if (!slot) slot = std::make_shared<Entry>();
      // Counting before the wait keeps the current holder's leave() from erasing the entry.
      // Otherwise a later caller would make a second entry, and two tasks could hold the same key.
      ++slot->users;
      entry = slot;
    }
    SemaphorePermit permit = co_await entry->mutex.lock();
    co_return Guard(this, std::move(key), std::move(entry), std::move(permit));
  }

  // Keys held or waited for.
  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  void leave(const std::string& key, const std::shared_ptr<Entry>& entry) {
    std::lock_guard lock(mutex_);
    // With one holder and one waiter users is 2: the holder's exit makes it 1 and the entry stays,
    // the waiter's own exit makes it 0 and the entry goes.
    if (--entry->users == 0) entries_.erase(key);
  }

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

class AsyncRwLock {
 public:
  class Guard {
   public:
    Guard() = default;
    // Only owner_ marks a held lock, so write_ can simply be copied; unlock() needs it to know
    // which count to undo.
    Guard(Guard&& o) noexcept : owner_(std::exchange(o.owner_, nullptr)), write_(o.write_) {}
    Guard& operator=(Guard&& o) noexcept {
      if (this != &o) {
        reset();
        owner_ = std::exchange(o.owner_, nullptr);
        write_ = o.write_;
      }
      return *this;
    }
    ~Guard() { reset(); }
    void reset() {
      if (owner_) std::exchange(owner_, nullptr)->unlock(write_);
    }

   private:
    friend class AsyncRwLock;
    Guard(AsyncRwLock* owner, bool write) : owner_(owner), write_(write) {}
    AsyncRwLock* owner_ = nullptr;
    bool write_ = false;
  };

  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  asio::awaitable<Guard> read() {
    co_await acquire(false);
    co_return Guard(this, false);
  }
  asio::awaitable<Guard> write() {
    co_await acquire(true);
    co_return Guard(this, true);
  }

 private:
  struct Waiter {
    bool write;
    std::unique_ptr<detail::StatusWaiter> resume;
  };

  asio::awaitable<Status> acquire(bool write) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(Status)>(
        [this, write](auto handler) {
          using H = decltype(handler);
          std::unique_ptr<detail::StatusWaiter> w = std::make_unique<detail::StatusWaiterImpl<H>>(std::move(handler));
          {
            std::lock_guard lock(mutex_);
            // The empty-queue test gives the fairness: with two readers active and a writer
            // waiting, a third reader queues behind the writer although readers could share.
            const bool free = waiters_.empty() && !writer_ && (!write || readers_ == 0);
            if (!free) {
              waiters_.push_back(Waiter{write, std::move(w)});
              return;
            }
            if (write) writer_ = true;
            else ++readers_;
          }
          // complete() posts the handler, so even a lock that was free resumes the task through
          // its executor.
          w->complete(Status{});
        },
        asio::use_awaitable);
  }

  void unlock(bool write) {
    std::vector<std::unique_ptr<detail::StatusWaiter>> wake;
    {
      std::lock_guard lock(mutex_);
      if (write) writer_ = false;
      else --readers_;
      // Wakes the longest run from the front that may hold the lock together. When a writer leaves
      // a queue of read, read, write, read, the two readers wake and the writer stops the loop
      // with readers_ at 2.
      while (!waiters_.empty() && !writer_) {
        Waiter& next = waiters_.front();
        if (next.write) {
          if (readers_ != 0) break;
          // The state is set on the waiter's behalf before it resumes, so a newcomer cannot slip
          // in between.
          writer_ = true;
        } else {
          ++readers_;
        }
        wake.push_back(std::move(next.resume));
        waiters_.pop_front();
      }
    }
    for (auto& w : wake) w->complete(Status{});
  }

  std::mutex mutex_;
  // Under the mutex, readers_ is 0 whenever writer_ is true.
  size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace vv
