// "com.velquist.hushkey.toggle": flips the bound endpoint's mute flag on
// release. With push-to-talk it flips on press; releasing a long press
// (500 ms or more) flips back, at once when the press muted, 250 ms later
// when it unmuted. Key state 0: muted, 1: live.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "Sources/BaseMuteAction.h"
#include "sdk/ESDWebSocket.h"

class ToggleMuteAction : public BaseMuteAction {
 public:
  using BaseMuteAction::BaseMuteAction;
  // Destroys the release timer first, which cancels a pending flip.
  ~ToggleMuteAction() override;

  void SettingsDidChange(const MuteActionSettings& oldSettings,
                         const MuteActionSettings& newSettings) override;
  void OnWillAppear() override;
  void OnKeyDown() override;
  void OnKeyUp() override;
  void MuteStateDidChange(bool isMuted) override;
  void DoAction() override;

 private:
  // A key-up with push-to-talk; raises device_error.
  void PushToTalkReleased();
  // Runs on the I/O thread when the delayed flip is due.
  void ReleaseTimerFired();

  bool pushToTalk = false;
  std::chrono::steady_clock::time_point keyDownTime{};
  std::unique_ptr<asio::steady_timer> releaseTimer;
  // Numbers the armed timers; only the latest one may flip.
  uint64_t releaseTimersArmed = 0;
};
