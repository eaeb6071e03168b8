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
  ManualClock() : now(TimePoint() + std::chrono::hours(1)) {}

  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }

  std::unique_ptr<Timer> RunAfter(asio::io_context& io, Duration delay,
                                  std::function<void()> task) override {
    auto timer = std::make_unique<TokenTimer>();
    {
      std::lock_guard<std::mutex> lock(mutex);
      waiting.push_back({now + delay, ++scheduled, &io, timer->token, std::move(task)});
    }
    armed.notify_all();
    return timer;
  }

  // Moves time on and posts every task whose time has come.
  void Advance(Duration step) {
    std::vector<Waiting> due;
    {
      std::lock_guard<std::mutex> lock(mutex);
      now += step;
      const auto notDue = std::stable_partition(waiting.begin(), waiting.end(),
                                                [this](const Waiting& w) { return w.at > now; });
      due.assign(std::make_move_iterator(notDue), std::make_move_iterator(waiting.end()));
      waiting.erase(notDue, waiting.end());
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
    std::lock_guard<std::mutex> lock(mutex);
    return PendingLocked();
  }

  // Waits until at least `count` tasks are pending, for a delay that another
  // thread arms; false after `timeout` of real time.
  bool WaitForPendingTasks(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return armed.wait_for(lock, timeout, [&] { return PendingLocked() >= count; });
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
    return std::count_if(waiting.begin(), waiting.end(),
                         [](const Waiting& w) { return !w.live.expired(); });
  }

  // Guards now, waiting and scheduled: the test's thread advances, the
  // I/O thread reads and schedules (and tells armed).
  mutable std::mutex mutex;
  std::condition_variable armed;
  TimePoint now;
  std::vector<Waiting> waiting;
  uint64_t scheduled = 0;
};
