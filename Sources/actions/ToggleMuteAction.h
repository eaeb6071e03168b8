// "com.velquist.hushkey.toggle": acts on the bound endpoint's mute flag as
// the key's press mode says:
//   Toggle:     the release toggles;
//   HoldToTalk: the press toggles; releasing a long press (500 ms or more)
//               toggles back, at once when that unmutes, 250 ms later when it
//               mutes; a tap keeps the change;
//   PushToTalk: the press unmutes; the release mutes 250 ms later what the
//               press unmuted;
//   PushToMute: the press mutes; the release unmutes at once what the press
//               muted.
// In a multi-action the release sets the state that the user chose for the
// step (0 muted, 1 live) and the press does nothing.
//
// A press that changes endpoints starts a hold, which owns the endpoints it
// changed (resolved at the press, each member of a group on its own) in the
// plug-in's HoldLedger. Whatever ends the hold gives them back through one
// routine: the release, or, at once, the key disappearing, the host link
// ending, the system waking, a change of the key's target or a new press.
// The ledger owns the hold's debts, flags and levels: with "hardMute" the
// level follows the flag that the holds give (HoldLedger.h).
// A key-up that comes after such an early end, or after a key-down that
// could not change anything, changes nothing. A release
// that fails on a device error shows "showAlert" and is tried again every
// second until every endpoint has taken it.
// Key state 0: muted, 1: live. Runs on the I/O thread only (ioThread checks it).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/actions/BaseMuteAction.h"
#include "Sources/holds/HoldLedger.h"
#include "Sources/holds/PressHold.h"
#include "sdk/ESDClock.h"
#include "sdk/ThreadChecker.h"

class ToggleMuteAction : public BaseMuteAction {
 public:
  // The press modes' timing (PressHold.h), which the app key shares.
  static constexpr std::chrono::milliseconds kLongPress = PressTiming::kLongPress;
  static constexpr std::chrono::milliseconds kReleaseDelay = PressTiming::kReleaseDelay;
  static constexpr std::chrono::milliseconds kRetryInterval = PressTiming::kRetryInterval;

  using BaseMuteAction::BaseMuteAction;

  void SettingsDidChange(const MuteActionSettings& oldSettings,
                         const MuteActionSettings& newSettings) override;
  void OnKeyDown() override;
  void OnKeyUp() override;
  void OnKeyDownInMultiAction(int desiredState) override;
  void OnKeyUpInMultiAction(int desiredState) override;
  void WillDisappear() override;
  void LinkClosed() override;
  void MuteStateDidChange(bool isMuted) override;
  void DoAction() override;
  // A wake ends the running hold.
  void EndHoldsAtWake() override;

 private:
  // What a press did, for its end to give back.
  struct Hold {
    HoldLedger::HoldId id = 0;
    PressMode mode = PressMode::Toggle;
    bool muted = false;  // the state the press gave its endpoints
    // The endpoints the hold owns in the ledger, resolved at the press.
    std::vector<std::string> endpoints;
    ESDClock::TimePoint pressedAt{};
    // The target's state before the press: what a member that arrives
    // during the hold is given back at its end.
    bool targetMutedBefore = false;

    bool OwnsNothing() const { return endpoints.empty(); }
  };
  friend class PressHold<Hold, ToggleMuteAction>;

  // A group member that arrives during a hold, or while its release waits,
  // joins it: it takes the state the user holds, and the hold's end gives it
  // the state the group had before the press.
  bool GroupMemberArrived(const std::string& id) override;
  // Raise device_error.
  void StartHold();
  void HoldToTalkReleased(const std::optional<Hold>& ended);
  void KeyUpWithoutHold(PressMode mode);

  // PressHold's calls back.
  // Gives the hold's endpoints back; leaves in it those that failed. A hard
  // mute's levels follow the flag here, not in PressHold: only endpoints
  // have one.
  void RestoreHold(Hold& hold);
  // A push-to-talk key-up without a hold: mutes the target, one try.
  void ReleaseWithoutHold();
  void ReleaseStillFails();

  // The I/O thread, bound at the action's first event; the members below
  // are touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
  PressMode pressMode = PressMode::Toggle;
  // When the last hold-to-talk press that started a hold began (no other
  // press sets it); a hold-to-talk key-up that had no key-down of its own
  // measures its press from it.
  ESDClock::TimePoint keyDownTime{};
  // The running hold, the pending release and their timer; the endpoints
  // are this key's own part.
  PressHold<Hold, ToggleMuteAction> presses{*this, "device"};
};
