// A clock for the simulator's timeline that only moves when the test says
// so. Advance returns once every timeline whose step has come due has made
// it and sleeps again, has ended or has been stopped, so a test checks right
// after it both what happened and that nothing did.
//   ManualTimelineClock clock;  SimAudio::TimelineClock::Install(&clock);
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

class ManualTimelineClock final : public SimAudio::TimelineClock {
 public:
  // Starts well away from the clock's zero, as a real clock does.
  ManualTimelineClock() : now(TimePoint() + std::chrono::hours(1)) {}

  TimePoint Now() const override {
    std::lock_guard<std::mutex> lock(mutex);
    return now;
  }

  std::unique_ptr<Sleeper> NewSleeper() override { return std::make_unique<ManualSleeper>(*this); }

  // Moves time on (a zero step only waits) and returns once no sleeper is busy.
  void Advance(std::chrono::steady_clock::duration step) {
    std::unique_lock<std::mutex> lock(mutex);
    now += step;
    changed.notify_all();
    changed.wait(lock, [this] {
      return std::all_of(sleepers.begin(), sleepers.end(), [this](const Waits* waits) {
        return waits->interrupted || (waits->sleeping && waits->deadline > now);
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
    explicit ManualSleeper(ManualTimelineClock& clock) : clock(clock) {
      std::lock_guard<std::mutex> lock(clock.mutex);
      clock.sleepers.push_back(&waits);
    }
    ~ManualSleeper() override {
      std::lock_guard<std::mutex> lock(clock.mutex);
      auto& sleepers = clock.sleepers;
      sleepers.erase(std::find(sleepers.begin(), sleepers.end(), &waits));
      clock.changed.notify_all();
    }
    bool SleepUntil(TimePoint deadline) override {
      std::unique_lock<std::mutex> lock(clock.mutex);
      waits.sleeping = true;
      waits.deadline = deadline;
      clock.changed.notify_all();
      clock.changed.wait(lock, [&] { return waits.interrupted || clock.now >= waits.deadline; });
      waits.sleeping = false;
      return !waits.interrupted;
    }
    void Interrupt() override {
      std::lock_guard<std::mutex> lock(clock.mutex);
      waits.interrupted = true;
      clock.changed.notify_all();
    }

   private:
    ManualTimelineClock& clock;
    Waits waits;  // guarded by the clock's mutex
  };

  // Guards now, sleepers and every sleeper's Waits: the test's thread
  // advances, the players' threads sleep. changed tells both sides.
  mutable std::mutex mutex;
  std::condition_variable changed;
  TimePoint now;
  std::vector<Waits*> sleepers;
};
