#pragma once
// Turns taken in the order they were asked for, one at a time. take() is synchronous, so a
// handler can fix a run's place before it spawns the run; the run awaits its turn, and the
// turn passes on when it is finished or destroyed.
#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "src/runtime/async_tools.h"

namespace vv {

class SerialGate {
  struct State {
    std::mutex mutex;
    std::shared_ptr<AsyncSemaphore> tail;  // released when the newest turn finishes
    size_t outstanding = 0;
  };

 public:
  class Turn {
   public:
    Turn() = default;
    Turn(Turn&&) noexcept = default;
    Turn& operator=(Turn&& o) noexcept {
      if (this != &o) {
        finish();
        state_ = std::move(o.state_);
        previous_ = std::move(o.previous_);
        mine_ = std::move(o.mine_);
      }
      return *this;
    }
    ~Turn() { finish(); }

    // Resumes once every earlier turn has finished.
    asio::awaitable<void> wait() {
      if (auto prev = std::move(previous_)) (void)co_await prev->acquire_raw();
    }
    void finish() {
      if (!mine_) return;
      {
        std::lock_guard lock(state_->mutex);
        --state_->outstanding;
      }
      std::exchange(mine_, nullptr)->release();
      state_.reset();
    }

   private:
    friend class SerialGate;
    std::shared_ptr<State> state_;
    std::shared_ptr<AsyncSemaphore> previous_;
    std::shared_ptr<AsyncSemaphore> mine_;
  };

  Turn take() {
    std::lock_guard lock(state_->mutex);
    return take_locked();
  }
  // A turn only when none is outstanding (in flight or waiting).
  std::optional<Turn> take_if_idle() {
    std::lock_guard lock(state_->mutex);
    if (state_->outstanding != 0) return std::nullopt;
    return take_locked();
  }
  size_t outstanding() const {
    std::lock_guard lock(state_->mutex);
    return state_->outstanding;
  }

 private:
  Turn take_locked() {
    Turn t;
    t.state_ = state_;
    t.previous_ = std::exchange(state_->tail, std::make_shared<AsyncSemaphore>(0));
    t.mine_ = state_->tail;
    ++state_->outstanding;
    return t;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vv
