// "com.velquist.hushkey.dial", for dials only: turning changes the bound
// endpoint's level by ticks x step percent (clamped to 0..100, the mute flag
// untouched); a press (dial-up after dial-down) or a tap on the touch strip
// flips the mute flag. The strip shows the endpoint's name, level and mute
// flag after every change, also one made by another program.
//
// Runs on the I/O thread only, like the binding it builds on (ioThread
// checks it).
#pragma once

#include <string>

#include "Sources/actions/BaseMuteAction.h"
#include "sdk/ThreadChecker.h"

class DialAction : public BaseMuteAction {
 public:
  using BaseMuteAction::BaseMuteAction;

  // Sends the layout and the trigger description first, so that they are in
  // place even when the settings name an endpoint that cannot be bound.
  void WillAppear(const nlohmann::json& settings) override;
  void OnWillAppear() override;
  void OnDialRotate(int ticks, bool pressed) override;
  void OnDialDown() override;
  void OnDialUp() override;
  void OnTouchTap(int x, int y, bool hold) override;

  void MuteStateDidChange(bool isMuted) override;
  void VolumeStateDidChange(const Velquist::Audio::VolumeState& state) override;
  void DoAction() override;

 protected:
  // A dial sets levels and never mutes unasked, whatever its settings hold.
  bool HardMutes() const override { return false; }
  bool MutesOnStart() const override { return false; }
  void ShowEndpointState() override;
  // The strip says "—" with the unavailable art; once the dial has appeared.
  void ShowUnavailableFace() override;
  void ShowOwnFace() override;

 private:
  void Turn(int ticks);
  void ShowStrip();
  void ShowUnavailableStrip();

  // The I/O thread, bound at the dial's first event; the members below are
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
  // The strip is shown once the host has placed the dial, after the layout;
  // a binding made by the appearance's own settings waits for it.
  bool appeared = false;
  // A dial-up flips the flag only after a dial-down.
  bool pressed = false;
  // The endpoint became unavailable and the strip does not say so yet.
  bool unavailableStripPending = false;
  // The bound endpoint's short name and last known state, as shown.
  std::string title;
  Velquist::Audio::VolumeState shown;
};
