// A clock that only moves when the test says so. Tasks whose time has come
// are posted to their I/O context, in the order of their times, and run
// there as the steady clock's would.
//   ManualClock clock;  ESDClock::Install(&clock);
//   ...  clock.Advance(250ms);  // the release delay is over
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "sdk/ESDClock.h"
#include "sdk/ESDWebSocket.h"

class ManualClock final : public ESDClock {
 public:
  // Starts well away from the clock's zero, as a real clock does.
  ManualClock() : now_(TimePoint() + std::chrono::hours(1)) {}

  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  std::unique_ptr<Timer> RunAfter(asio::io_context& io, Duration delay,
                                  std::function<void()> task) override {
    auto timer = std::make_unique<TokenTimer>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back({now_ + delay, ++scheduled_, &io, timer->token, std::move(task)});
    }
    armed_.notify_all();
    return timer;
  }

  // Moves time on and posts every task whose time has come.
  void Advance(Duration step) {
    std::vector<Waiting> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      now_ += step;
      const auto notDue = std::stable_partition(waiting_.begin(), waiting_.end(),
                                                [this](const Waiting& w) { return w.at > now_; });
      due.assign(std::make_move_iterator(notDue), std::make_move_iterator(waiting_.end()));
      waiting_.erase(notDue, waiting_.end());
    }
    std::sort(due.begin(), due.end(), [](const Waiting& a, const Waiting& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    for (Waiting& w : due) {
      asio::post(*w.io, [live = w.live, task = std::move(w.task)] {
        if (!live.expired()) {
          task();
        }
      });
    }
  }

  // Tasks not yet due and not cancelled.
  std::size_t PendingTasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return PendingLocked();
  }

  // Waits until at least `count` tasks are pending, for a delay that another
  // thread arms; false after `timeout` of real time.
  bool WaitForPendingTasks(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    return armed_.wait_for(lock, timeout, [&] { return PendingLocked() >= count; });
  }

 private:
  struct TokenTimer final : Timer {
    std::shared_ptr<int> token = std::make_shared<int>(0);
  };
  struct Waiting {
    TimePoint at;
    uint64_t order;
    asio::io_context* io;
    std::weak_ptr<int> live;
    std::function<void()> task;
  };

  std::size_t PendingLocked() const {
    return std::count_if(waiting_.begin(), waiting_.end(),
                         [](const Waiting& w) { return !w.live.expired(); });
  }

  // Guards now_, waiting_ and scheduled_: the test's thread advances, the
  // I/O thread reads and schedules (and tells armed_).
  mutable std::mutex mutex_;
  std::condition_variable armed_;
  TimePoint now_;
  std::vector<Waiting> waiting_;
  uint64_t scheduled_ = 0;
};
