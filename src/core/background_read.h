#pragma once
// One read at a time off the window's thread, for folders that may never answer: on a network
// drive that stopped answering every stat, open and listing waits in the kernel. The window
// starts a read, draws from the last answer meanwhile and takes the new one when it came; no
// second read starts while one is out. A read still out when its holder goes is left to end on
// its own (its thread let go), so neither a frame nor a quit ever waits for it.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace vv {

template <class T>
class BackgroundRead {
 public:
  using Clock = std::chrono::steady_clock;

  BackgroundRead() = default;
  BackgroundRead(const BackgroundRead&) = delete;
  BackgroundRead& operator=(const BackgroundRead&) = delete;
  BackgroundRead(BackgroundRead&& other) noexcept { take_from(other); }
  BackgroundRead& operator=(BackgroundRead&& other) noexcept {
    if (this != &other) {
      let_go();
      take_from(other);
    }
    return *this;
  }
  ~BackgroundRead() { let_go(); }

  // Starts `read` on a thread of its own at `now`. Refused (false) while the previous read is out
  // or when no thread can be started.
  bool start(std::function<T()> read, Clock::time_point now) {
    if (out()) return false;
    auto box = std::make_shared<Box>();
    try {
      thread_ = std::thread([box, read = std::move(read)] {
        std::optional<T> value;
        try {
          value.emplace(read());
        } catch (...) {  // a read that threw answers nothing
        }
        std::lock_guard lock(box->mutex);
        box->value = std::move(value);
        box->done = true;
        box->answered.notify_all();
      });
    } catch (const std::system_error&) {
      return false;
    }
    box_ = std::move(box);
    since_ = now;
    started_ = Clock::now();
    overdue_said_ = false;
    return true;
  }

  // The answer of the read that was out, once it came; none while it is out (and for a read that
  // threw, which ends the read all the same).
  std::optional<T> take() {
    if (!box_) return std::nullopt;
    std::optional<T> value;
    {
      std::lock_guard lock(box_->mutex);
      if (!box_->done) return std::nullopt;
      value = std::move(box_->value);
    }
    thread_.join();  // it has only to return
    box_.reset();
    since_.reset();
    return value;
  }

  // Waits at most `limit` for the read that is out to answer; true when it has (or none is out).
  bool wait_for(std::chrono::milliseconds limit) const {
    if (!box_) return true;
    std::unique_lock lock(box_->mutex);
    return box_->answered.wait_for(lock, limit, [&] { return box_->done; });
  }

  // Waits for the read that is out until `limit` after it started (by the steady clock, whatever
  // `now` its start was given); a read out longer is not waited for again.
  bool wait_from_start(std::chrono::milliseconds limit) const {
    if (!box_) return true;
    std::unique_lock lock(box_->mutex);
    return box_->answered.wait_until(lock, started_ + limit, [&] { return box_->done; });
  }

  // True once for the read that is out, at the first ask after it has been out `limit`: the
  // moment to say that it does not answer.
  bool overdue_once(Clock::time_point now, Clock::duration limit) {
    if (!since_ || overdue_said_ || now - *since_ < limit) return false;
    overdue_said_ = true;
    return true;
  }

  bool out() const { return box_ != nullptr; }
  // When the read that is out started.
  std::optional<Clock::time_point> out_since() const { return since_; }

 private:
  struct Box {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::optional<T> value;
  };

  void let_go() {
    if (thread_.joinable()) thread_.detach();
    box_.reset();
    since_.reset();
  }
  void take_from(BackgroundRead& other) {
    thread_ = std::move(other.thread_);
    box_ = std::move(other.box_);
    since_ = std::exchange(other.since_, std::nullopt);
    overdue_said_ = std::exchange(other.overdue_said_, false);
    started_ = other.started_;
  }

  std::thread thread_;
  std::shared_ptr<Box> box_;
  std::optional<Clock::time_point> since_;
  Clock::time_point started_{};
  bool overdue_said_ = false;
};

}  // namespace vv
