// The life of a press for a key with press modes (the toggle key, the app
// key), from the key-down until its release has given back what the press
// changed: the running hold, the release still to be made (while its delay
// runs, and after a failure until it works, retried every kRetryInterval),
// the key-down bookkeeping and the release timer. The key keeps what
// differs: what a press changes and how a hold gives it back.
//
//   PressHold<Hold, MyKey> presses{*this, "device"};
//   void MyKey::OnKeyDown() {
//     if (presses.KeyDown(pressMode)) { presses.Start(Hold{...}); }
//   }
//
// What it asks of Key (private members, with PressHold a friend):
//   void RestoreHold(Hold&);    gives the hold's changes back, leaves in it
//                               what failed; one log line for each failure
//   void ReleaseWithoutHold();  a push-to-talk key-up that no hold of the key
//                               came before: mutes the key's target once
//   void ReleaseStillFails();   a release failed and is tried again: alerts
// and the action's GetContext(), GetConnectionManager(), weak_from_this().
// Of Hold: the members id, mode, muted (the state the press gave) and
// pressedAt, and `bool OwnsNothing() const`.
//
// What stays in the keys, as only one of them has it: applying the toggle
// key's hard-mute levels beside the mute flag, as the ledger says (sessions
// have no level of their own); the app key's sessions that appear during a hold
// and join it (endpoints do not come and go under a press), through
// Running() and Releasing().
//
// Runs on the I/O thread only (ioThread checks it), as the key's events do.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "Sources/holds/HoldLedger.h"
#include "Sources/settings/MuteActionSettings.h"
#include "sdk/ESDClock.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"
#include "sdk/ThreadChecker.h"

namespace PressTiming {
// A hold this long or longer is a long press.
inline constexpr std::chrono::milliseconds kLongPress{500};
// How long after the release a hold that unmuted mutes again.
inline constexpr std::chrono::milliseconds kReleaseDelay{250};
// How often a release that failed is tried again.
inline constexpr std::chrono::milliseconds kRetryInterval{1000};
}  // namespace PressTiming

template <typename Hold, typename Key>
class PressHold {
 public:
  // What a key-up finds: the mode its key-down came under (none without a
  // key-down) and the hold it ends (none when the press changed nothing).
  struct KeyUpFound {
    std::optional<PressMode> downMode;
    std::optional<Hold> ended;
  };

  // `owned` names what a hold owns in the log lines, e.g. "device".
  PressHold(Key& key, const char* owned) : key(key), owned(owned) {}
  PressHold(const PressHold&) = delete;
  PressHold& operator=(const PressHold&) = delete;

  // The ledger shared by the plug-in's keys; a key without one keeps its own.
  void UseHoldLedger(std::shared_ptr<HoldLedger> ledger) { holdLedger = std::move(ledger); }
  HoldLedger& Ledger() {
    if (!holdLedger) {
      holdLedger = std::make_shared<HoldLedger>();
    }
    return *holdLedger;
  }

  // A key-down under `mode`. False for the host's repeat of the key-down
  // (the running hold stays as it is); otherwise the hold and the release of
  // the press before end now, and the key may start a new hold.
  bool KeyDown(PressMode mode) {
    HUSHKEY_CHECK_THREAD(ioThread);
    if (keyIsDown) {
      return false;
    }
    keyIsDown = true;
    keyDownMode = mode;
    holdEndedEarly = false;
    if (hold) {
      Hold held = std::move(*hold);
      hold.reset();
      EndHold(std::move(held), std::chrono::milliseconds(0));
    }
    FinishPendingRelease();
    return true;
  }

  // The key-down's press changed what `started` owns.
  void Start(Hold started) {
    HUSHKEY_CHECK_THREAD(ioThread);
    hold = std::move(started);
  }

  // A key-up. Nullopt when the press's hold was ended already (the system
  // woke, the target changed...): the key-up has nothing left to do.
  std::optional<KeyUpFound> KeyUp() {
    HUSHKEY_CHECK_THREAD(ioThread);
    keyIsDown = false;
    const std::optional<PressMode> downMode = std::exchange(keyDownMode, std::nullopt);
    if (holdEndedEarly) {
      holdEndedEarly = false;
      return std::nullopt;
    }
    KeyUpFound found{downMode, std::move(hold)};
    hold.reset();
    return found;
  }

  // Whether a hold-to-talk press was a tap, whose change stays.
  static bool IsTap(const Hold& held) {
    return ESDClock::Current().Now() - held.pressedAt < PressTiming::kLongPress;
  }

  // A hold ends at its release: at once when that unmutes, kReleaseDelay
  // later when it mutes.
  void EndAtRelease(Hold ended) {
    HUSHKEY_CHECK_THREAD(ioThread);
    const auto delay = ended.muted ? std::chrono::milliseconds(0) : PressTiming::kReleaseDelay;
    EndHold(std::move(ended), delay);
  }

  // A push-to-talk key-up that no hold came before mutes kReleaseDelay later.
  void MuteAfterReleaseDelay() {
    HUSHKEY_CHECK_THREAD(ioThread);
    Release(PendingRelease{}, PressTiming::kReleaseDelay);
  }

  // Ends a running hold and completes any pending release, now; the key-up
  // of that press then changes nothing. While the key stays (a wake, a new
  // target) it is still down, and a repeated key-down is no new press; a key
  // that leaves (it disappears, the link ends) is up.
  void EndHoldAtOnce(bool keyLeaves) {
    HUSHKEY_CHECK_THREAD(ioThread);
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

  // Applies the pending release now, if there is one.
  void FinishPendingRelease() {
    HUSHKEY_CHECK_THREAD(ioThread);
    if (!pendingRelease) {
      return;
    }
    releaseTimer.reset();  // its task, if it still comes, does not run
    ApplyPendingRelease();
  }

  // The process ends as soon as nothing is pending: one try, no retry, no timer.
  void LinkClosed() {
    HUSHKEY_CHECK_THREAD(ioThread);
    linkClosed = true;
    EndHoldAtOnce(/*keyLeaves=*/true);
    releaseTimer.reset();
    pendingRelease.reset();
  }

  // The running hold, between its key-down and its end; else null.
  Hold* Running() {
    HUSHKEY_CHECK_THREAD(ioThread);
    return hold ? &*hold : nullptr;
  }
  // The hold whose release waits (its delay, or a retry); else null.
  Hold* Releasing() {
    HUSHKEY_CHECK_THREAD(ioThread);
    return pendingRelease && pendingRelease->hold ? &*pendingRelease->hold : nullptr;
  }

 private:
  // A release still to be made. Without a hold it mutes the key's target
  // once (a push-to-talk key-up that no hold of this key came before).
  struct PendingRelease {
    std::optional<Hold> hold;
  };

  // The one routine that ends a hold: what it owns is given back after
  // `delay` (at once for zero), and retried until all of it has taken it.
  void EndHold(Hold ended, std::chrono::milliseconds delay) {
    if (ended.OwnsNothing()) {
      return;  // the press changed nothing, so nothing is given back
    }
    Release(PendingRelease{std::move(ended)}, delay);
  }

  void Release(PendingRelease release, std::chrono::milliseconds delay) {
    // A release still pending from an earlier press is not dropped.
    FinishPendingRelease();
    pendingRelease = std::move(release);
    if (delay.count() > 0 && !linkClosed) {
      ArmReleaseTimer(delay);
    } else {
      ApplyPendingRelease();
    }
  }

  void ApplyPendingRelease() {
    PendingRelease release = std::move(*pendingRelease);
    pendingRelease.reset();
    if (!release.hold) {
      key.ReleaseWithoutHold();  // one try
      return;
    }
    key.RestoreHold(*release.hold);
    if (release.hold->OwnsNothing()) {
      return;
    }
    // For example the audio server does not answer: the key says so, and the
    // release is tried again until all of it has been taken.
    key.ReleaseStillFails();
    if (linkClosed) {
      ESDLog::Write(__FILE__,
                    fmt::format("Action {}: the host link ended before every {} got its state back",
                                key.GetContext(), owned));
      return;
    }
    pendingRelease = std::move(release);
    ArmReleaseTimer(PressTiming::kRetryInterval);
  }

  void ArmReleaseTimer(std::chrono::milliseconds delay) {
    ESDConnectionManager* manager = key.GetConnectionManager();
    const auto ioContext = manager ? manager->GetIOContext() : nullptr;
    if (!ioContext) {
      pendingRelease.reset();  // no link has run yet, so no press has either
      return;
    }
    // Runs on the I/O thread; it holds the key only weakly. Replacing the
    // timer cancels the one before.
    std::weak_ptr<const void> alive = key.weak_from_this();
    releaseTimer = ESDClock::Current().RunAfter(*ioContext, delay, [this, alive] {
      if (const auto keyLives = alive.lock()) {
        ReleaseTimerFired();
      }
    });
  }

  // Runs on the I/O thread when the release delay or the retry interval is over.
  void ReleaseTimerFired() {
    HUSHKEY_CHECK_THREAD(ioThread);
    try {
      if (pendingRelease) {
        ApplyPendingRelease();
      }
    } catch (const std::exception& error) {
      // Nothing may escape into the I/O loop.
      ESDLog::Write(__FILE__, fmt::format("Action {}: giving the {}s their state back stopped ({})",
                                          key.GetContext(), owned, error.what()));
    }
  }

  Key& key;
  const char* owned;
  // The I/O thread, bound at the key's first press; the members below are
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
  // Between a key-down and its key-up; a second key-down then does nothing.
  bool keyIsDown = false;
  // The press mode that the last key-down came under, until its key-up.
  std::optional<PressMode> keyDownMode;
  // The running hold ended before its key-up came; that key-up is ignored.
  bool holdEndedEarly = false;
  std::optional<Hold> hold;
  std::optional<PendingRelease> pendingRelease;
  bool linkClosed = false;
  std::unique_ptr<ESDClock::Timer> releaseTimer;
  std::shared_ptr<HoldLedger> holdLedger;
};
