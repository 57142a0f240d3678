#pragma once
// A value behind a mutex. lock() gives access for the life of the returned guard; keep it to
// in-memory work and never across a co_await. change_then_publish() changes the value under
// the lock and publishes what the change returned (a file write, an event) after the lock is
// released, the publishes of one value running one at a time in change order.
#include <mutex>
#include <utility>

namespace vv {

template <class T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  class Lock {
   public:
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    friend class Guarded;
    Lock(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Lock lock() { return Lock(mutex_, value_); }

  // `change(T&)` runs under the lock and returns what to publish; `publish(result)` runs after
  // the lock is released. The publish turn is taken before the value's lock is let go, so
  // publishes follow the order of the changes.
  template <class Change, class Publish>
  auto change_then_publish(Change&& change, Publish&& publish) {
    std::unique_lock value_lock(mutex_);
    auto result = std::forward<Change>(change)(value_);
    std::unique_lock turn(publish_mutex_);
    value_lock.unlock();
    return std::forward<Publish>(publish)(std::move(result));
  }

 private:
  std::mutex mutex_;
  std::mutex publish_mutex_;
  T value_{};
};

}  // namespace vv
