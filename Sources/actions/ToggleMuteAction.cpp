#include "Sources/actions/ToggleMuteAction.h"

#include <fmt/format.h>

#include <utility>

#include "Sources/holds/HardMute.h"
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
  Hold started{presses.Ledger().NewHold(), pressMode, mute, {}, {}, ESDClock::Current().Now()};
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
      if (presses.Ledger().Took(started.id, id, before, mute, /*tookLevel=*/mute && levelChanged,
                                /*hard=*/HardMutes()) ||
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
        presses.Ledger().Forget(ended->id, endpoint);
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
      const bool now = ReadEndpointMuted(id);
      const auto wanted = presses.Ledger().Restoration(held.id, id, now);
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
      } else if (presses.Ledger().GivesLevelBack(held.id, id, now) && GiveLevelBack(Levels(), id)) {
        restored = restored.value_or(false);
      }
      presses.Ledger().Ended(held.id, id, now);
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
