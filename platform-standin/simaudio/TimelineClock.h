// The time a scenario's timeline plays by, as a seam: the steady clock in the
// product, a manual clock in tests, which step time instead of sleeping.
//
//   auto sleeper = TimelineClock::Current().NewSleeper();    // on the owner's thread
//   const auto start = TimelineClock::Current().Now();
//   if (!sleeper->SleepUntil(start + 60ms)) return;          // on the player's thread
//   sleeper->Interrupt();                                    // any thread: it returns false
#pragma once

#include <chrono>
#include <memory>

namespace simaudio {

class TimelineClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // One thread's waits. Made on the owner's thread before the waiting thread
  // starts; destroyed once that thread no longer waits (a manual clock takes
  // a sleeper that still exists for a thread that is still busy).
  class Sleeper {
   public:
    virtual ~Sleeper() = default;
    // Blocks until `deadline` has come (true) or Interrupt() has been called
    // (false, at once and from then on).
    virtual bool SleepUntil(TimePoint deadline) = 0;
    // Any thread.
    virtual void Interrupt() = 0;
  };

  virtual ~TimelineClock() = default;

  virtual TimePoint Now() const = 0;
  virtual std::unique_ptr<Sleeper> NewSleeper() = 0;

  // The clock in use: the steady clock unless a test installed another.
  static TimelineClock& Current();
  // Installs `clock`, or the steady clock again for nullptr. Only while no
  // timeline plays: the clock is read without a lock.
  static void Install(TimelineClock* clock);
};

}  // namespace simaudio
