#include "Sources/ToggleMuteAction.h"

#include "sdk/ESDConnectionManager.h"

using namespace Velquist::Audio;

namespace {
constexpr std::chrono::nanoseconds kLongPress = std::chrono::milliseconds(500);
constexpr std::chrono::milliseconds kReleaseDelay{250};
constexpr std::chrono::milliseconds kRetryInterval{1000};
}  // namespace

ToggleMuteAction::~ToggleMuteAction() { releaseTimer.reset(); }

void ToggleMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                         const MuteActionSettings& newSettings) {
  pressMode = newSettings.pressMode;
  BaseMuteAction::SettingsDidChange(oldSettings, newSettings);
}

void ToggleMuteAction::MuteStateDidChange(bool isMuted) { SetState(isMuted ? 0 : 1); }

void ToggleMuteAction::DoAction() {
  const std::string id = GetRealDeviceId();
  ChangeEndpoint(id, !ReadTargetMuteState(id));
}

void ToggleMuteAction::OnKeyDown() {
  if (keyIsDown) {
    return;  // the host repeated the key-down: the running hold stays as it is
  }
  keyIsDown = true;
  hold.reset();
  FinishPendingRelease();
  if (pressMode != PressMode::Toggle) {
    AlertOnDeviceError([this] {
      RetryFailedBinding();
      StartHold();
    });
  }
}

void ToggleMuteAction::StartHold() {
  const std::string id = GetRealDeviceId();
  const bool mutedBefore = ReadTargetMuteState(id);
  const bool mute = pressMode == PressMode::HoldToTalk   ? !mutedBefore
                    : pressMode == PressMode::PushToTalk ? false
                                                         : true;
  const bool changes = mute != mutedBefore;
  if (changes) {
    ChangeEndpoint(id, mute);
  }
  hold = Hold{id, mutedBefore, changes, pressMode, std::chrono::steady_clock::now()};
  if (pressMode == PressMode::HoldToTalk) {
    keyDownTime = hold->pressedAt;
  }
}

void ToggleMuteAction::OnKeyUp() {
  keyIsDown = false;
  const std::optional<Hold> ended = std::move(hold);
  hold.reset();
  // A hold ends under the mode it started in, whatever the settings say now.
  switch (ended ? ended->mode : pressMode) {
    case PressMode::Toggle:
      BaseMuteAction::OnKeyUp();
      return;
    case PressMode::HoldToTalk:
      AlertOnDeviceError([this, &ended] { HoldToTalkReleased(ended); });
      return;
    case PressMode::PushToTalk:
      Release({ended ? ended->endpointId : GetRealDeviceId(), true, ended && ended->changed},
              kReleaseDelay);
      return;
    case PressMode::PushToMute:
      if (ended && ended->changed) {
        Release({ended->endpointId, false, true}, std::chrono::milliseconds(0));
      }
      return;
  }
}

void ToggleMuteAction::HoldToTalkReleased(const std::optional<Hold>& ended) {
  const std::string id = ended ? ended->endpointId : GetRealDeviceId();
  const bool muted = ReadTargetMuteState(id);
  const auto pressedAt = ended ? ended->pressedAt : keyDownTime;
  if (std::chrono::steady_clock::now() - pressedAt < kLongPress) {
    // A tap: the change made at key-down stays.
    MuteStateDidChange(muted);
    return;
  }
  // A key-up without a hold (say, one whose own settings chose this mode)
  // toggles back what it finds.
  const bool mutedAfter = ended && ended->changed ? ended->mutedBefore : !muted;
  if (mutedAfter == muted) {
    return;
  }
  if (mutedAfter) {
    Release({id, true, ended.has_value()}, kReleaseDelay);
  } else {
    ChangeEndpoint(id, false);
  }
}

void ToggleMuteAction::OnKeyDownInMultiAction(int /*desiredState*/) {}

void ToggleMuteAction::OnKeyUpInMultiAction(int desiredState) {
  FinishPendingRelease();
  AlertOnDeviceError([this, desiredState] {
    if (desiredState < 0) {
      DoAction();
    } else {
      SetEndpointMuted(GetRealDeviceId(), desiredState == 0);
    }
  });
}

void ToggleMuteAction::WillDisappear() {
  EndHoldAtOnce();
  BaseMuteAction::WillDisappear();
}

void ToggleMuteAction::SystemDidWakeUp() {
  BaseMuteAction::SystemDidWakeUp();
  EndHoldAtOnce();
}

void ToggleMuteAction::LinkClosed() {
  // The process ends as soon as nothing is pending: no retry, no timer.
  linkClosed = true;
  EndHoldAtOnce();
  ++releaseTimersArmed;
  releaseTimer.reset();
  pendingRelease.reset();
}

std::optional<ToggleMuteAction::PendingRelease> ToggleMuteAction::ReleaseOfInterruptedHold(
    const Hold& held) const {
  switch (held.mode) {
    case PressMode::HoldToTalk:
      if (held.changed) {
        return PendingRelease{held.endpointId, held.mutedBefore, true};
      }
      break;
    case PressMode::PushToTalk:
      return PendingRelease{held.endpointId, true, held.changed};
    case PressMode::PushToMute:
      if (held.changed) {
        return PendingRelease{held.endpointId, false, true};
      }
      break;
    case PressMode::Toggle:
      break;
  }
  return std::nullopt;
}

void ToggleMuteAction::EndHoldAtOnce() {
  FinishPendingRelease();
  keyIsDown = false;
  if (!hold) {
    return;
  }
  const Hold held = std::move(*hold);
  hold.reset();
  if (auto release = ReleaseOfInterruptedHold(held)) {
    Release(std::move(*release), std::chrono::milliseconds(0));
  }
}

void ToggleMuteAction::Release(PendingRelease release, std::chrono::milliseconds delay) {
  // A release still pending from an earlier press is not dropped.
  FinishPendingRelease();
  pendingRelease = std::move(release);
  if (delay.count() > 0 && !linkClosed) {
    ArmReleaseTimer(delay);
  } else {
    ApplyPendingRelease();
  }
}

void ToggleMuteAction::FinishPendingRelease() {
  if (!pendingRelease) {
    return;
  }
  ++releaseTimersArmed;  // the timer's handler, if it still comes, does nothing
  releaseTimer.reset();
  ApplyPendingRelease();
}

void ToggleMuteAction::ApplyPendingRelease() {
  const PendingRelease release = *pendingRelease;
  try {
    SetEndpointMuted(release.endpointId, release.muted);
    pendingRelease.reset();
  } catch (const device_error&) {
    // For example the audio server does not answer: the key says so, and
    // the release is tried again until the endpoint takes it.
    if (IsVisible()) {
      ShowAlert();
    }
    if (release.retryOnFailure && !linkClosed) {
      ArmReleaseTimer(kRetryInterval);
    } else {
      pendingRelease.reset();
    }
  }
}

void ToggleMuteAction::ArmReleaseTimer(std::chrono::milliseconds delay) {
  const auto ioContext = GetConnectionManager()->GetIOContext();
  if (!ioContext) {
    pendingRelease.reset();  // no link has run yet, so no press has either
    return;
  }
  // Replacing the timer cancels the one before.
  releaseTimer = std::make_unique<asio::steady_timer>(*ioContext, delay);
  // Runs on the I/O thread. A wait that already completed cannot be
  // cancelled any more, so the handler also checks that its timer is still
  // the latest one, and holds the action only weakly.
  const uint64_t armed = ++releaseTimersArmed;
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  releaseTimer->async_wait([weakThis, armed](const asio::error_code& error) {
    const auto self = std::static_pointer_cast<ToggleMuteAction>(weakThis.lock());
    if (!error && self && self->releaseTimersArmed == armed) {
      self->ReleaseTimerFired();
    }
  });
}

void ToggleMuteAction::ReleaseTimerFired() {
  try {
    if (pendingRelease) {
      ApplyPendingRelease();
    }
  } catch (...) {
    // Nothing may escape into the I/O loop.
  }
}
