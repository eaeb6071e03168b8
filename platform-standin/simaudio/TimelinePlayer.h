// Plays a scenario's timeline against a simulated system: each step at its
// time, counted from Start(), in the steps' order, on a thread of its own,
// as another program or the user at the machine would make the changes. The
// time is TimelineClock::Current()'s, which tests replace to step it.
//
//   TimelinePlayer player;
//   player.Start(system, scenario.timeline);   // returns at once
//   ...
//   player.Stop();                             // the steps not yet due are dropped
#pragma once

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simaudio/Scenario.h"
#include "simaudio/TimelineClock.h"

namespace simaudio {

class SimulatedAudioSystem;

// Makes one step's change through the system's test interface. Throws
// std::invalid_argument like that interface (a step the loader checked never
// does).
void ApplyTimelineStep(SimulatedAudioSystem& system, const TimelineStep& step);

class TimelinePlayer {
 public:
  TimelinePlayer() = default;
  ~TimelinePlayer();  // stops
  TimelinePlayer(const TimelinePlayer&) = delete;
  TimelinePlayer& operator=(const TimelinePlayer&) = delete;

  // Stops a playing timeline first. A step that fails is reported on
  // standard error, and the rest still play.
  void Start(SimulatedAudioSystem& system, std::vector<TimelineStep> steps);
  // Returns once the thread has ended; a step already being made ends first.
  // Not to be called from a step (the player's own thread).
  void Stop();

 private:
  // Runs on the player's thread, which owns the sleeper and lets it go at the end.
  void Play(SimulatedAudioSystem& system, std::vector<TimelineStep> steps,
            TimelineClock::TimePoint start, std::unique_ptr<TimelineClock::Sleeper> sleeper);

  std::mutex mutex_;  // guards sleeper_
  // The playing thread's sleeper, for Stop to interrupt; null once it has ended.
  TimelineClock::Sleeper* sleeper_ = nullptr;
  std::thread thread_;  // only Start and Stop touch it, on the owner's thread
};

}  // namespace simaudio
