#include "Sources/actions/ToggleMuteAction.h"

#include <fmt/format.h>

#include <utility>

#include "Sources/holds/HardMute.h"
#include "audio/VolumeLevel.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

namespace {

bool TargetChanged(const MuteActionSettings& oldSettings, const MuteActionSettings& newSettings) {
  return oldSettings.deviceID != newSettings.deviceID ||
         oldSettings.deviceIDs != newSettings.deviceIDs;
}

}  // namespace

void ToggleMuteAction::SettingsDidChange(const MuteActionSettings& oldSettings,
                                         const MuteActionSettings& newSettings) {
  HUSHKEY_CHECK_THREAD(ioThread);
  pressMode = newSettings.pressMode;
  if (presses.Running() && TargetChanged(oldSettings, newSettings)) {
    // The hold gives back what it changed before the key binds elsewhere.
    presses.EndHoldAtOnce(/*keyLeaves=*/false);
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
  if (!presses.KeyDown(pressMode)) {
    return;  // the host repeated the key-down: the running hold stays as it is
  }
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
  Hold started{Ledger().NewHold(), pressMode, mute, {}, ESDClock::Current().Now()};
  started.targetMutedBefore = mutedBefore;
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
      const bool firstHold = !Ledger().IsHeld(id);
      if (Ledger().Took(started.id, id, before, mute, HardMutes())) {
        started.endpoints.push_back(id);
      }
      // The level follows what the holds ask: up under a live flag, 0 under a
      // hard hold's mute. A level that fails is not the flag's failure: the
      // hold still owns the flag it set, so that its end gives it back.
      try {
        // A hard key's first hold on a microphone live at level 0, talking or
        // muting: the last end leaves it live at 0 as it found it, whatever
        // level is remembered from an earlier mute.
        const bool liveAtZero =
            firstHold && !before && HardMutes() && Velquist::Audio::ReadVolumeLevel(id) == 0.0f;
        if (ApplyLevel(id, Ledger().LevelNow(id))) {
          changed = true;
        }
        if (liveAtZero) {
          Ledger().FoundLiveAtZero(id);
        }
      } catch (const device_error& error) {
        ++failed;
        ESDLog::Write(__FILE__, fmt::format("Action {}: the level of device '{}' was left as it "
                                            "is ({})",
                                            GetContext(), id, error.Description()));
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
  if (pressMode == PressMode::HoldToTalk) {
    keyDownTime = started.pressedAt;
  }
  presses.Start(std::move(started));
}

void ToggleMuteAction::OnKeyUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  std::optional<PressHold<Hold, ToggleMuteAction>::KeyUpFound> found = presses.KeyUp();
  if (!found) {
    return;  // the press's hold was ended already: its key-up has nothing left to do
  }
  const std::optional<PressMode> downMode = found->downMode;
  std::optional<Hold>& ended = found->ended;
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
  presses.EndAtRelease(std::move(*ended));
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
      presses.MuteAfterReleaseDelay();
      return;
    case PressMode::PushToMute:
      return;  // the press muted nothing
  }
}

void ToggleMuteAction::HoldToTalkReleased(const std::optional<Hold>& ended) {
  const std::string id = GetRealDeviceId();
  const bool tap =
      ended ? presses.IsTap(*ended) : ESDClock::Current().Now() - keyDownTime < kLongPress;
  if (tap) {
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
    presses.EndAtRelease(*ended);
    return;
  }
  // A key-up without a hold (say, one whose own settings chose this mode)
  // toggles back what it finds, muting after the delay.
  if (ReadTargetMuteState(id)) {
    ChangeEndpoint(id, false);
  } else {
    presses.MuteAfterReleaseDelay();
  }
}

void ToggleMuteAction::OnKeyDownInMultiAction(int /*desiredState*/) {}

void ToggleMuteAction::OnKeyUpInMultiAction(int desiredState) {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.FinishPendingRelease();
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
  presses.EndHoldAtOnce(/*keyLeaves=*/true);
  BaseMuteAction::WillDisappear();
}

void ToggleMuteAction::EndHoldsAtWake() {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.EndHoldAtOnce(/*keyLeaves=*/false);
}

bool ToggleMuteAction::GroupMemberArrived(const std::string& id) {
  HUSHKEY_CHECK_THREAD(ioThread);
  Hold* held = presses.Running();
  if (held == nullptr) {
    held = presses.Releasing();
  }
  if (held == nullptr) {
    return false;
  }
  try {
    const bool before = ReadEndpointMuted(id);
    if (before != held->muted) {
      SetEndpointFlag(id, held->muted);
    }
    // As at the press: the member joins the hold in the ledger, with the
    // group's state from before the press to give back, and its level
    // follows what the holds ask.
    if (Ledger().Took(held->id, id, held->targetMutedBefore, held->muted, HardMutes())) {
      held->endpoints.push_back(id);
    }
    ApplyLevel(id, Ledger().LevelNow(id));
    ESDLog::Write(__FILE__,
                  fmt::format("Action {}: the newly connected device '{}' joins the hold, {}",
                              GetContext(), id, held->muted ? "muted" : "live"));
  } catch (const device_error& error) {
    LogDeviceError("a newly connected device could not join the hold", error);
    ShowAlert();
  }
  return true;
}

void ToggleMuteAction::LinkClosed() {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.LinkClosed();
}

void ToggleMuteAction::ReleaseWithoutHold() {
  AlertOnDeviceError([this] { SetEndpointMuted(GetRealDeviceId(), true); });
}

void ToggleMuteAction::ReleaseStillFails() {
  if (IsVisible()) {
    ShowAlert();
  }
}

void ToggleMuteAction::RestoreHold(Hold& held) {
  std::vector<std::string> failed;
  std::optional<bool> restored;
  for (const std::string& id : held.endpoints) {
    try {
      // The ledger says what the end gives back, flag and level, also on a
      // retry after a step that failed.
      const HoldLedger::Step step = Ledger().Restoration(held.id, id, ReadEndpointMuted(id));
      if (step.flag) {
        SetEndpointFlag(id, *step.flag);
        Ledger().Set(held.id, id, *step.flag);
        restored = *step.flag;
      }
      if (ApplyLevel(id, step.level) && step.level == HoldLedger::Level::GiveBack) {
        restored = restored.value_or(false);
      }
      Ledger().Ended(held.id, id);
      if (!Ledger().IsHeld(id)) {
        Levels().EndLoan(id);  // taken again just now, or not to be taken
      }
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
