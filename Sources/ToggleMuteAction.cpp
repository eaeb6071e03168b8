#include "Sources/ToggleMuteAction.h"

#include <fmt/format.h>

#include <utility>

#include "Sources/HardMute.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

namespace {

bool TargetChanged(const MuteActionSettings& oldSettings, const MuteActionSettings& newSettings) {
  return oldSettings.deviceID != newSettings.deviceID ||
         oldSettings.deviceIDs != newSettings.deviceIDs;
}

}  // namespace

HoldLedger& ToggleMuteAction::Ledger() {
  if (!holdLedger) {
    holdLedger = std::make_shared<HoldLedger>();
  }
  return *holdLedger;
}

void ToggleMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                         const MuteActionSettings& newSettings) {
  HUSHKEY_CHECK_THREAD(ioThread);
  pressMode = newSettings.pressMode;
  if (hold && TargetChanged(oldSettings, newSettings)) {
    // The hold gives back what it changed before the key binds elsewhere.
    EndHoldAtOnce(/*keyLeaves=*/false);
  }
  BaseMuteAction::SettingsDidChange(oldSettings, newSettings);
}

void ToggleMuteAction::MuteStateDidChange(bool isMuted) {
  HUSHKEY_CHECK_THREAD(ioThread);
  SetState(isMuted ? 0 : 1);
}

void ToggleMuteAction::DoAction() {
  HUSHKEY_CHECK_THREAD(ioThread);
  const std::string id = GetRealDeviceId();
  ChangeEndpoint(id, !ReadTargetMuteState(id));
}

void ToggleMuteAction::OnKeyDown() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (keyIsDown) {
    return;  // the host repeated the key-down: the running hold stays as it is
  }
  keyIsDown = true;
  keyDownMode = pressMode;
  holdEndedEarly = false;
  if (hold) {
    EndHold(std::move(*hold), std::chrono::milliseconds(0));
    hold.reset();
  }
  FinishPendingRelease();
  if (pressMode != PressMode::Toggle) {
    AlertOnDeviceError([this] {
      RetryFailedBinding();
      StartHold();
    });
  }
}

void ToggleMuteAction::StartHold() {
  const std::string target = GetRealDeviceId();
  const bool mutedBefore = ReadTargetMuteState(target);
  const bool mute = pressMode == PressMode::HoldToTalk   ? !mutedBefore
                    : pressMode == PressMode::PushToTalk ? false
                                                         : true;
  Hold started{Ledger().NewHold(), pressMode, mute, {}, {}, ESDClock::Current().Now()};
  const bool single = !IsGroupTarget(target);
  bool changed = false;
  std::size_t failed = 0;
  for (const std::string& id : TargetEndpoints()) {
    try {
      const bool before = ReadEndpointMuted(id);
      if (before != mute) {
        SetEndpointFlag(id, mute);
        changed = true;
      }
      // A level that fails is not the flag's failure: the hold still owns
      // the flag it set, so that its end gives it back.
      bool levelChanged = false;
      try {
        levelChanged = FollowWithLevel(id, mute);
      } catch (const device_error& error) {
        ++failed;
        ESDLog::Write(__FILE__, fmt::format("Action {}: the level of device '{}' was left as it "
                                            "is ({})",
                                            GetContext(), id, error.what()));
      }
      changed = changed || levelChanged;
      if (levelChanged && !mute) {
        started.levelsGiven.insert(id);
      }
      // A level given back belongs to the hold as well, also where the flag
      // was as asked already: its end takes that level again.
      if (Ledger().Took(started.id, id, before, mute, /*tookLevel=*/mute && levelChanged) ||
          (levelChanged && !mute)) {
        started.endpoints.push_back(id);
      }
    } catch (const device_error& error) {
      if (single) {
        throw;
      }
      ++failed;  // the other members still change
      ESDLog::Write(__FILE__, fmt::format("Action {}: device '{}' was left as it is ({})",
                                          GetContext(), id, error.Description()));
    }
  }
  if (changed && FeedbackSoundsEnabled()) {
    PlaySoundFor(mute);
  }
  if (failed > 0) {
    ShowAlert();  // once for the press, however many members failed
  }
  hold = std::move(started);
  if (pressMode == PressMode::HoldToTalk) {
    keyDownTime = hold->pressedAt;
  }
}

void ToggleMuteAction::OnKeyUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  keyIsDown = false;
  const std::optional<PressMode> downMode = std::exchange(keyDownMode, std::nullopt);
  if (holdEndedEarly) {
    // The press's hold was ended already (the system woke, the target
    // changed...): its key-up has nothing left to do.
    holdEndedEarly = false;
    return;
  }
  std::optional<Hold> ended = std::move(hold);
  hold.reset();
  if (!ended) {
    if (downMode && *downMode != PressMode::Toggle) {
      // Its key-down could not change anything, so nothing is given back; a
      // target that still cannot be controlled says so again.
      AlertOnDeviceError([this] { ReadTargetMuteState(GetRealDeviceId()); });
      return;
    }
    KeyUpWithoutHold(downMode.value_or(pressMode));
    return;
  }
  // A hold ends under the mode it started in, whatever the settings say now.
  if (ended->mode == PressMode::HoldToTalk) {
    AlertOnDeviceError([this, &ended] { HoldToTalkReleased(ended); });
    return;
  }
  const auto delay = ended->muted ? std::chrono::milliseconds(0) : kReleaseDelay;
  EndHold(std::move(*ended), delay);
}

void ToggleMuteAction::KeyUpWithoutHold(PressMode mode) {
  switch (mode) {
    case PressMode::Toggle:
      BaseMuteAction::OnKeyUp();
      return;
    case PressMode::HoldToTalk:
      AlertOnDeviceError([this] { HoldToTalkReleased(std::nullopt); });
      return;
    case PressMode::PushToTalk:
      Release(PendingRelease{}, kReleaseDelay);
      return;
    case PressMode::PushToMute:
      return;  // the press muted nothing
  }
}

void ToggleMuteAction::HoldToTalkReleased(const std::optional<Hold>& ended) {
  const std::string id = GetRealDeviceId();
  const auto pressedAt = ended ? ended->pressedAt : keyDownTime;
  if (ESDClock::Current().Now() - pressedAt < kLongPress) {
    // A tap: the change made at key-down stays, as a toggle's would.
    if (ended) {
      for (const std::string& endpoint : ended->endpoints) {
        Ledger().Forget(ended->id, endpoint);
      }
    }
    ShowTargetStateAfresh();
    return;
  }
  if (ended) {
    EndHold(*ended, ended->muted ? std::chrono::milliseconds(0) : kReleaseDelay);
    return;
  }
  // A key-up without a hold (say, one whose own settings chose this mode)
  // toggles back what it finds, muting after the delay.
  if (ReadTargetMuteState(id)) {
    ChangeEndpoint(id, false);
  } else {
    Release(PendingRelease{}, kReleaseDelay);
  }
}

void ToggleMuteAction::OnKeyDownInMultiAction(int /*desiredState*/) {}

void ToggleMuteAction::OnKeyUpInMultiAction(int desiredState) {
  HUSHKEY_CHECK_THREAD(ioThread);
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
  HUSHKEY_CHECK_THREAD(ioThread);
  EndHoldAtOnce(/*keyLeaves=*/true);
  BaseMuteAction::WillDisappear();
}

void ToggleMuteAction::EndHoldsAtWake() {
  HUSHKEY_CHECK_THREAD(ioThread);
  EndHoldAtOnce(/*keyLeaves=*/false);
}

void ToggleMuteAction::LinkClosed() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // The process ends as soon as nothing is pending: one try, no retry, no timer.
  linkClosed = true;
  EndHoldAtOnce(/*keyLeaves=*/true);
  releaseTimer.reset();
  pendingRelease.reset();
}

void ToggleMuteAction::EndHold(Hold ended, std::chrono::milliseconds delay) {
  if (ended.endpoints.empty()) {
    return;  // the press changed nothing, so nothing is given back
  }
  Release(PendingRelease{std::move(ended)}, delay);
}

void ToggleMuteAction::EndHoldAtOnce(bool keyLeaves) {
  FinishPendingRelease();
  if (keyLeaves) {
    keyIsDown = false;  // its key-up may never come; the next key-down is a new press
  }
  if (!hold) {
    return;
  }
  holdEndedEarly = true;
  Hold held = std::move(*hold);
  hold.reset();
  EndHold(std::move(held), std::chrono::milliseconds(0));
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
  releaseTimer.reset();  // its task, if it still comes, does not run
  ApplyPendingRelease();
}

void ToggleMuteAction::ApplyPendingRelease() {
  PendingRelease release = std::move(*pendingRelease);
  pendingRelease.reset();
  if (!release.hold) {
    // A push-to-talk key-up without a hold: one try.
    AlertOnDeviceError([this] { SetEndpointMuted(GetRealDeviceId(), true); });
    return;
  }
  RestoreHold(*release.hold);
  if (release.hold->endpoints.empty()) {
    return;
  }
  // For example the audio server does not answer: the key says so, and the
  // release is tried again until every endpoint has taken it.
  if (IsVisible()) {
    ShowAlert();
  }
  if (linkClosed) {
    ESDLog::Write(__FILE__,
                  fmt::format("Action {}: the host link ended before every device got its state "
                              "back",
                              GetContext()));
    return;
  }
  pendingRelease = std::move(release);
  ArmReleaseTimer(kRetryInterval);
}

void ToggleMuteAction::RestoreHold(Hold& held) {
  std::vector<std::string> failed;
  std::optional<bool> restored;
  for (const std::string& id : held.endpoints) {
    try {
      const bool now = ReadEndpointMuted(id);
      const auto wanted = Ledger().Restoration(held.id, id, now);
      if (wanted) {
        SetEndpointFlag(id, *wanted);
        restored = *wanted;
      }
      // The level follows: a hold that mutes again takes the level that its
      // press gave back, and the last hold on a level that a hold took gives
      // it back.
      const bool levelGiven = held.levelsGiven.count(id) > 0;
      if (levelGiven && (wanted ? *wanted : !now)) {
        TakeLevel(Levels(), id);
      } else if (Ledger().GivesLevelBack(held.id, id, now) && GiveLevelBack(Levels(), id)) {
        restored = restored.value_or(false);
      }
      Ledger().Ended(held.id, id, now);
    } catch (const device_error& error) {
      failed.push_back(id);
      ESDLog::Write(__FILE__, fmt::format("Action {}: device '{}' did not get its state back ({})",
                                          GetContext(), id, error.Description()));
    }
  }
  held.endpoints = std::move(failed);
  if (restored && FeedbackSoundsEnabled()) {
    PlaySoundFor(*restored);
  }
}

void ToggleMuteAction::ArmReleaseTimer(std::chrono::milliseconds delay) {
  HUSHKEY_CHECK_THREAD(ioThread);
  const auto ioContext = GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
  if (!ioContext) {
    pendingRelease.reset();  // no link has run yet, so no press has either
    return;
  }
  // Runs on the I/O thread; it holds the action only weakly. Replacing the
  // timer cancels the one before.
  std::weak_ptr<BaseMuteAction> weakThis = weak_from_this();
  releaseTimer = ESDClock::Current().RunAfter(*ioContext, delay, [weakThis] {
    if (const auto self = std::static_pointer_cast<ToggleMuteAction>(weakThis.lock())) {
      self->ReleaseTimerFired();
    }
  });
}

void ToggleMuteAction::ReleaseTimerFired() {
  HUSHKEY_CHECK_THREAD(ioThread);
  try {
    if (pendingRelease) {
      ApplyPendingRelease();
    }
  } catch (const std::exception& error) {
    // Nothing may escape into the I/O loop.
    ESDLog::Write(__FILE__,
                  fmt::format("Action {}: giving the devices their state back stopped ({})",
                              GetContext(), error.what()));
  }
}
