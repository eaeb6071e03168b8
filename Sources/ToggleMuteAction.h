// "com.velquist.hushkey.toggle": acts on the bound endpoint's mute flag as
// the key's press mode says:
//   Toggle:     the release toggles;
//   HoldToTalk: the press toggles; releasing a long press (500 ms or more)
//               toggles back, at once when that unmutes, 250 ms later when it
//               mutes; a tap keeps the change;
//   PushToTalk: the press unmutes; the release mutes 250 ms later;
//   PushToMute: the press mutes; the release unmutes at once what the press
//               muted.
// In a multi-action the release sets the state that the user chose for the
// step (0 muted, 1 live) and the press does nothing.
//
// A change made by a press is always taken back: when the key disappears,
// the host link ends or the system wakes before its release comes, at once.
// A release still waiting for its delay is completed then, and before a new
// press. A release that fails on a device error shows "showAlert" and is
// tried again every second until it works.
// Key state 0: muted, 1: live. Runs on the I/O thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Sources/BaseMuteAction.h"
#include "sdk/ESDWebSocket.h"

class ToggleMuteAction : public BaseMuteAction {
 public:
  using BaseMuteAction::BaseMuteAction;
  // Destroys the release timer first, which cancels a pending release.
  ~ToggleMuteAction() override;

  void SettingsDidChange(const MuteActionSettings& oldSettings,
                         const MuteActionSettings& newSettings) override;
  void OnKeyDown() override;
  void OnKeyUp() override;
  void OnKeyDownInMultiAction(int desiredState) override;
  void OnKeyUpInMultiAction(int desiredState) override;
  void WillDisappear() override;
  void SystemDidWakeUp() override;
  void LinkClosed() override;
  void MuteStateDidChange(bool isMuted) override;
  void DoAction() override;

 private:
  // What a press did to its endpoint, for its release to take back.
  struct Hold {
    std::string endpointId;
    bool mutedBefore = false;
    bool changed = false;  // the press changed the endpoint
    PressMode mode = PressMode::Toggle;
    std::chrono::steady_clock::time_point pressedAt{};
  };
  // The state that a release has still to give an endpoint: while its delay
  // runs, and after a failure when it is to be tried again.
  struct PendingRelease {
    std::string endpointId;
    bool muted = true;
    bool retryOnFailure = false;
  };

  // Raise device_error.
  void StartHold();
  void HoldToTalkReleased(const std::optional<Hold>& ended);

  // The release that stands in for a key-up that will not come.
  std::optional<PendingRelease> ReleaseOfInterruptedHold(const Hold& held) const;
  // Ends a running hold and completes any pending release, now.
  void EndHoldAtOnce();
  void Release(PendingRelease release, std::chrono::milliseconds delay);
  // Applies the pending release now, if there is one.
  void FinishPendingRelease();
  void ApplyPendingRelease();
  void ArmReleaseTimer(std::chrono::milliseconds delay);
  // Runs on the I/O thread when the release delay or the retry interval is over.
  void ReleaseTimerFired();

  PressMode pressMode = PressMode::Toggle;
  // Between a key-down and its key-up; a second key-down then does nothing.
  bool keyIsDown = false;
  std::optional<Hold> hold;
  std::optional<PendingRelease> pendingRelease;
  // The last push-to-talk key-down, also for a key-up that has no hold.
  std::chrono::steady_clock::time_point keyDownTime{};
  bool linkClosed = false;
  std::unique_ptr<asio::steady_timer> releaseTimer;
  // Numbers the armed timers; only the latest one may act.
  uint64_t releaseTimersArmed = 0;
};
