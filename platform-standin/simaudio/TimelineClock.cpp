#include "simaudio/TimelineClock.h"

#include <condition_variable>
#include <mutex>

namespace SimAudio {
namespace {

class SteadyClock final : public TimelineClock {
 public:
  TimePoint Now() const override { return std::chrono::steady_clock::now(); }
  std::unique_ptr<Sleeper> NewSleeper() override { return std::make_unique<SteadySleeper>(); }

 private:
  class SteadySleeper final : public Sleeper {
   public:
    bool SleepUntil(TimePoint deadline) override {
      std::unique_lock<std::mutex> lock(mutex);
      return !wake.wait_until(lock, deadline, [this] { return interrupted; });
    }
    void Interrupt() override {
      {
        std::lock_guard<std::mutex> lock(mutex);
        interrupted = true;
      }
      wake.notify_all();
    }

   private:
    std::mutex mutex;  // guards interrupted
    std::condition_variable wake;
    bool interrupted = false;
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

}  // namespace SimAudio
