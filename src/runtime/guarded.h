#pragma once
// Guarded<T>: a value the backend's loop and tasks share, behind a mutex that is held only for
// in-memory work. There is no guard object to keep: with_lock runs a plain function on the
// value and releases the mutex when it returns, so the mutex can never be held across a
// co_await, a file write or an event send. A function that returns an awaitable is refused at
// compile time.
//
// A store with a file changes under the guard and is written after it: change() returns a
// numbered copy, and write_in_order() writes copies outside the value's mutex, skipping any
// copy older than one already written, so a late writer never puts an older store on disk.
#include <concepts>
#include <cstdint>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

namespace vv {

namespace detail {
template <class R>
inline constexpr bool kIsAwaitable = false;
template <class T, class E>
inline constexpr bool kIsAwaitable<asio::awaitable<T, E>> = true;
}  // namespace detail

template <class T>
class Guarded {
 public:
  // A copy of the value as one change left it; later changes have higher revisions.
  struct Snapshot {
    uint64_t revision = 0;
    T value;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // Runs fn(value) under the mutex and returns what fn returns.
  template <class Fn>
    requires std::invocable<Fn&, T&>
  decltype(auto) with_lock(Fn&& fn) {
    static_assert(!detail::kIsAwaitable<std::decay_t<std::invoke_result_t<Fn&, T&>>>,
                  "the guard is for in-memory work: await outside with_lock");
    std::lock_guard lock(mutex_);
    return fn(value_);
  }

  // A copy of the value.
  T copy() {
    return with_lock([](T& v) { return v; });
  }

  // Runs fn(value) under the mutex, then returns a copy of the changed value for writing.
  template <class Fn>
    requires std::invocable<Fn&, T&>
  Snapshot change(Fn&& fn) {
    return with_lock([&](T& v) {
      fn(v);
      return Snapshot{++revision_, v};
    });
  }

  // Like change(), but fn returns whether it changed the value; no copy when it did not.
  template <class Fn>
    requires std::predicate<Fn&, T&>
  std::optional<Snapshot> change_if(Fn&& fn) {
    return with_lock([&](T& v) -> std::optional<Snapshot> {
      if (!fn(v)) return std::nullopt;
      return Snapshot{++revision_, v};
    });
  }

  // write(snapshot.value) unless a later snapshot was written already; writers take turns here,
  // never under the value's mutex. Returns whether write ran.
  template <class Write>
    requires std::invocable<Write&, const T&>
  bool write_in_order(const Snapshot& snapshot, Write&& write) {
    std::lock_guard turn(write_mutex_);
    if (snapshot.revision <= written_) return false;
    write(snapshot.value);
    written_ = snapshot.revision;
    return true;
  }

 private:
  std::mutex mutex_;
  T value_{};
  uint64_t revision_ = 0;
  std::mutex write_mutex_;
  uint64_t written_ = 0;
};

}  // namespace vv
