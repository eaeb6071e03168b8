// The time that the actions measure presses with and the delayed tasks they
// wait on, as a seam: the steady clock in the product, a manual clock in
// tests, which step time instead of sleeping.
//
//   auto timer = ESDClock::Current().RunAfter(io, 250ms, [] { /* on io's thread */ });
//   timer.reset();  // cancelled: the task does not run
#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Declared only: the host link's connection (sdk/ESDWebSocket.h) arms its
// timers here, so this header cannot include asio's configuration itself.
namespace asio {
class io_context;
}

class ESDClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Duration = std::chrono::steady_clock::duration;

  // A task waiting for its time. Destroying it cancels the task, also one
  // whose time has come but that has not run yet. Destroy it on the thread
  // that runs the task.
  class Timer {
   public:
    virtual ~Timer() = default;
  };

  virtual ~ESDClock() = default;

  virtual TimePoint Now() const = 0;
  // Runs `task` on the thread that runs `io` once `delay` has passed, unless
  // the timer is destroyed first.
  virtual std::unique_ptr<Timer> RunAfter(asio::io_context& io, Duration delay,
                                          std::function<void()> task) = 0;

  // The clock in use: the steady clock unless a test installed another.
  static ESDClock& Current();
  // Installs `clock`, or the steady clock again for nullptr. Only while no
  // link runs: the clock is read without a lock.
  static void Install(ESDClock* clock);
};
