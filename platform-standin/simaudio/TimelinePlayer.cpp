/*
 * Plays timeline steps one after another on a worker thread, each turned into one call on the
 * simulated system. Start() ends an earlier run, fixes the start time and hands the thread its
 * sleeper; Stop() interrupts that sleeper and joins. The mutex covers the sleeper pointer they
 * share, so it is not used once its object is gone.
 */
#include "simaudio/TimelinePlayer.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "simaudio/SimulatedAudioSystem.h"

namespace SimAudio {

void ApplyTimelineStep(SimulatedAudioSystem& system, const TimelineStep& step) {
  switch (step.kind) {
    case TimelineStep::Kind::Remove:
      system.RemoveEndpoint(step.id);
      return;
    case TimelineStep::Kind::Add:
      system.AddEndpoint(step.endpoint);
      return;
    case TimelineStep::Kind::SetState:
      system.SetState(step.id, step.state);
      return;
    case TimelineStep::Kind::Mute:
      system.SetMuted(step.id, true);
      return;
    case TimelineStep::Kind::Unmute:
      system.SetMuted(step.id, false);
      return;
    case TimelineStep::Kind::SetVolume:
      system.SetVolume(step.id, step.volume);
      return;
    case TimelineStep::Kind::SetDefault:
      system.SetDefault(step.flow, step.role, step.defaultId);
      return;
    case TimelineStep::Kind::ReloadDriver:
      system.InvalidateInterfaces(step.id);
      return;
    case TimelineStep::Kind::StartCapture:
      system.StartCapture(step.id, step.session);
      return;
    case TimelineStep::Kind::StopCapture:
      system.StopCapture(step.id, step.session.id);
      return;
    case TimelineStep::Kind::AppMute:
      system.SetSessionMuted(step.id, step.session.id, step.muted);
      return;
  }
}

TimelinePlayer::~TimelinePlayer() { Stop(); }

void TimelinePlayer::Start(SimulatedAudioSystem& system, std::vector<TimelineStep> steps) {
  // Assigning to a std::thread that is still joinable ends the process, so an earlier run is
  // joined first, even one that finished by itself.
  Stop();
  if (steps.empty()) {
    return;
  }
  TimelineClock& clock = TimelineClock::Current();
  const TimelineClock::TimePoint start = clock.Now();
  // Made here, before the thread, so that a manual clock knows of it at once.
  std::unique_ptr<TimelineClock::Sleeper> owned = clock.NewSleeper();
  {
    std::lock_guard<std::mutex> lock(mutex);
    sleeper = owned.get();
  }
  thread = std::thread(
      [this, &system, steps = std::move(steps), start, owned = std::move(owned)]() mutable {
        Play(system, std::move(steps), start, std::move(owned));
      });
}

void TimelinePlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (sleeper != nullptr) {
      sleeper->Interrupt();
    }
  }
  // Joined with the mutex released, because Play() takes it on its way out and would otherwise
  // never end.
  if (thread.joinable()) {
    thread.join();
  }
}

void TimelinePlayer::Play(SimulatedAudioSystem& system, std::vector<TimelineStep> steps,
                          TimelineClock::TimePoint start,
                          std::unique_ptr<TimelineClock::Sleeper> owned) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Deadlines count from the start, so delays do not add up: with steps at 60 ms and then 40 ms,
    // the second is already due and follows the first at once. An interrupt breaks out to the
    // clean-up below.
    if (!owned->SleepUntil(start + steps[i].after)) {
      break;
    }
    try {
      ApplyTimelineStep(system, steps[i]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "simaudio: timeline[%zu] failed: %s\n", i, error.what());
    }
  }
  std::lock_guard<std::mutex> lock(mutex);
  sleeper = nullptr;
  owned.reset();  // a manual clock no longer waits for this thread
}

}  // namespace SimAudio
