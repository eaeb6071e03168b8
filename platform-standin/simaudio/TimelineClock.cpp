/*
 * Supplies the real-time clock behind timelines, which waits on a condition variable so that
 * another thread can cut a wait short, and picks between it and an installed one.
 */
#include "simaudio/TimelineClock.h"

#include <condition_variable>
#include <mutex>

namespace simaudio {
namespace {

class SteadyClock final : public TimelineClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<Sleeper> NewSleeper() override { return std::make_unique<SteadySleeper>(); }

 private:
  class SteadySleeper final : public Sleeper {
   public:
    bool SleepUntil(TimePoint deadline) override {
      std::unique_lock<std::mutex> lock(mutex_);
      // Testing the flag also catches an Interrupt() made before the wait began, and ignores
      // spurious wake-ups. A deadline already past gives true unless interrupted.
      return !wake_.wait_until(lock, deadline, [this] { return interrupted_; });
    }
    void Interrupt() override {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        interrupted_ = true;
      }
      wake_.notify_all();
    }

   private:
    std::mutex mutex_;  // guards interrupted_
    std::condition_variable wake_;
    bool interrupted_ = false;
  };
};

SteadyClock& Steady() {
  static auto* clock = new SteadyClock();  // outlives static destruction
  return *clock;
}

TimelineClock* installed = nullptr;

}  // namespace

TimelineClock& TimelineClock::Current() { return installed != nullptr ? *installed : Steady(); }

void TimelineClock::Install(TimelineClock* clock) { installed = clock; }

}  // namespace simaudio
