// A clock for the simulator's timeline that only moves when the test says
// so. Advance returns once every timeline whose step has come due has made
// it and sleeps again, has ended or has been stopped, so a test checks right
// after it both what happened and that nothing did.
//   ManualTimelineClock clock;  simaudio::TimelineClock::Install(&clock);
//   system.HostLinkRegistered();
//   clock.Advance(60ms);  // every step due by 60 ms has been made
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "simaudio/TimelineClock.h"

class ManualTimelineClock final : public simaudio::TimelineClock {
 public:
  // Starts well away from the clock's zero, as a real clock does.
  ManualTimelineClock() : now_(TimePoint() + std::chrono::hours(1)) {}

  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
  }

  std::unique_ptr<Sleeper> NewSleeper() override { return std::make_unique<ManualSleeper>(*this); }

  // Moves time on (a zero step only waits) and returns once no sleeper is busy.
  void Advance(std::chrono::steady_clock::duration step) {
    std::unique_lock<std::mutex> lock(mutex_);
    now_ += step;
    changed_.notify_all();
    changed_.wait(lock, [this] {
      return std::all_of(sleepers_.begin(), sleepers_.end(), [this](const Waits* waits) {
        return waits->interrupted || (waits->sleeping && waits->deadline > now_);
      });
    });
  }

 private:
  struct Waits {
    bool sleeping = false;  // false: busy, from its making until it sleeps
    TimePoint deadline;
    bool interrupted = false;
  };

  class ManualSleeper final : public Sleeper {
   public:
    explicit ManualSleeper(ManualTimelineClock& clock) : clock_(clock) {
      std::lock_guard<std::mutex> lock(clock_.mutex_);
      clock_.sleepers_.push_back(&waits_);
    }
    ~ManualSleeper() override {
      std::lock_guard<std::mutex> lock(clock_.mutex_);
      auto& sleepers = clock_.sleepers_;
      sleepers.erase(std::find(sleepers.begin(), sleepers.end(), &waits_));
      clock_.changed_.notify_all();
    }
    bool SleepUntil(TimePoint deadline) override {
      std::unique_lock<std::mutex> lock(clock_.mutex_);
      waits_.sleeping = true;
      waits_.deadline = deadline;
      clock_.changed_.notify_all();
      clock_.changed_.wait(lock,
                           [&] { return waits_.interrupted || clock_.now_ >= waits_.deadline; });
      waits_.sleeping = false;
      return !waits_.interrupted;
    }
    void Interrupt() override {
      std::lock_guard<std::mutex> lock(clock_.mutex_);
      waits_.interrupted = true;
      clock_.changed_.notify_all();
    }

   private:
    ManualTimelineClock& clock_;
    Waits waits_;  // guarded by the clock's mutex_
  };

  // Guards now_, sleepers_ and every sleeper's Waits: the test's thread
  // advances, the players' threads sleep. changed_ tells both sides.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  TimePoint now_;
  std::vector<Waits*> sleepers_;
};
