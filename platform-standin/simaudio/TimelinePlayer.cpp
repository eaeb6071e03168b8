#include "simaudio/TimelinePlayer.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

#include "simaudio/SimulatedAudioSystem.h"

namespace simaudio {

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
  }
}

TimelinePlayer::~TimelinePlayer() { Stop(); }

void TimelinePlayer::Start(SimulatedAudioSystem& system, std::vector<TimelineStep> steps) {
  Stop();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = false;
  }
  if (steps.empty()) return;
  thread_ = std::thread(
      [this, &system, steps = std::move(steps)]() mutable { Play(system, std::move(steps)); });
}

void TimelinePlayer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stop_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Runs on the player's thread.
void TimelinePlayer::Play(SimulatedAudioSystem& system, std::vector<TimelineStep> steps) {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_.wait_until(lock, start + steps[i].after, [this] { return stopping_; })) return;
    }
    try {
      ApplyTimelineStep(system, steps[i]);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "simaudio: timeline[%zu] failed: %s\n", i, error.what());
    }
  }
}

}  // namespace simaudio
