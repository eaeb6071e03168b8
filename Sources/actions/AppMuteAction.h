// "com.velquist.hushkey.app": mutes one program's recording, the sessions
// of its executable ("appName") on the key's microphone ("deviceID") or on
// every capture endpoint, and leaves the endpoints and the other programs
// alone.
//
// Face: 0 muted when every session of the app on the targets is muted, 1
// live when one is live, the unavailable face while the app records nothing
// there. Outside changes (the system's mixer, another program) reach it.
//
// Presses: the toggle key's press modes with its timing (PressHold.h's
// kLongPress, kReleaseDelay, kRetryInterval). A press that changes sessions
// starts a hold, which owns the sessions it changed in the plug-in's
// HoldLedger ("app:<endpoint>/<session>", apart from the endpoints' ids) and
// gives back exactly those when it ends: at the release, or at once when the
// key disappears, the link closes, the system wakes, the app or microphone
// setting changes or a new press comes. A release that fails is tried again
// every second. A press while the app records nothing alerts.
//
// A muted app stays muted: a session of the app that appears while the key
// last showed it muted (also while it showed the unavailable face after a
// muted stream ended) is muted at once, without a sound, with one log line.
// A session that appears during a hold, or while its release waits, joins
// the hold: it takes the state the user is holding and is owned by the hold,
// which gives it the state the app had before the press when it ends (a
// push-to-talk release mutes the new stream too).
//
// The microphone is resolved whenever the key binds: at its appearance, a
// settings change, an endpoint's arrival, departure or change of state, a
// change of the default that its special id names, and a wake. The app's
// sessions on a microphone that the key did not watch before are no
// arrivals: they keep their state.
//
// Threads: the audio layer calls back on its notification thread; the
// callbacks only post to the I/O thread (AppSessionBinding), holding the
// action weakly. Everything else runs on the I/O thread (ioThread checks it),
// so no lock guards the members.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/holds/EndsHoldsAtWake.h"
#include "Sources/holds/HoldLedger.h"
#include "Sources/holds/PressHold.h"
#include "Sources/settings/AppMuteSettings.h"
#include "Sources/targets/AppSessionBinding.h"
#include "audio/AppSessions.h"
#include "sdk/ESDActionWithExternalState.h"
#include "sdk/ESDClock.h"
#include "sdk/ThreadChecker.h"

class AppMuteAction : public ESDActionWithExternalState<AppMuteSettings>,
                      public AppSessionBinding::Owner,
                      public EndsHoldsAtWake,
                      public std::enable_shared_from_this<AppMuteAction> {
 public:
  using ESDActionWithExternalState<AppMuteSettings>::ESDActionWithExternalState;
  // Unsubscribes before the rest of the action goes.
  ~AppMuteAction() override;

  // The ledger shared by the plug-in's keys; a key without one keeps its own.
  void UseHoldLedger(std::shared_ptr<HoldLedger> ledger) {
    presses.UseHoldLedger(std::move(ledger));
  }

  // A session's name in the hold ledger, e.g. "app:{0.0.1.00000000}.{a}/voicechat#1".
  static std::string LedgerKey(const Velquist::Audio::AppSession& session);

  void SettingsDidChange(const AppMuteSettings& oldSettings,
                         const AppMuteSettings& newSettings) override;
  void OnWillAppear() override;
  void OnKeyDown() override;
  void OnKeyUp() override;
  void OnKeyDownInMultiAction(int desiredState) override;
  void OnKeyUpInMultiAction(int desiredState) override;
  void WillDisappear() override;
  void SystemDidWakeUp() override;
  void EndHoldsAtWake() override;
  void LinkClosed() override;
  // getAppList, getDeviceList and the page's "playSound".
  void SendToPlugin(const nlohmann::json& payload) override;

 private:
  using Session = Velquist::Audio::AppSession;

  // What a press did, for its end to give back.
  struct Hold {
    HoldLedger::HoldId id = 0;
    PressMode mode = PressMode::Toggle;
    bool muted = false;        // the state the press gave the sessions
    bool mutedBefore = false;  // the app's state before the press
    // The sessions the hold owns in the ledger.
    std::vector<Session> sessions;
    ESDClock::TimePoint pressedAt{};

    bool OwnsNothing() const { return sessions.empty(); }
  };
  friend class PressHold<Hold, AppMuteAction>;

  std::shared_ptr<asio::io_context> IoContext() const;

  // ---- Binding: what the key knows of the app ----
  // AppSessionBinding::Owner.
  std::shared_ptr<asio::io_context> NotificationContext() const override { return IoContext(); }
  std::weak_ptr<AppSessionBinding::Owner> WeakOwner() override { return weak_from_this(); }
  void DevicesDidChange() override;
  void DefaultDidChange(Velquist::Audio::AudioDeviceDirection direction,
                        Velquist::Audio::AudioDeviceRole role) override;
  void SessionDidChange(const Velquist::Audio::AppSessionChange& change) override;
  void WatchFailed(const char* what, const Velquist::Audio::device_error& error) override;

  // The endpoint the key watches: "" for every capture endpoint, nullopt
  // when it has none (no app, a wrongly typed setting, no default).
  std::optional<std::string> TargetEndpoint() const;
  bool IsOwnApp(const Session& session) const;
  // Watches afresh, lists the app's sessions and shows them. With
  // `muteNewcomers`, sessions that were not known before are handled as
  // arrivals (they came while the key was not listening).
  void Bind(bool muteNewcomers);
  // A notified change of a held session, which the ledger hears where the
  // session still reads so.
  void HearSessionChange(const Session& session);
  // A new session: joins the running hold, or is muted when the key shows
  // the app muted.
  void SessionArrived(Session& session);
  // An ended session leaves the holds that owned it.
  void SessionEnded(const Session& session);
  // The app's sessions on the targets as they are now; raises device_error.
  std::vector<Session> ListOwnSessions() const;
  // Replaces what the key knows by `listed` and shows it.
  void Know(const std::vector<Session>& listed);
  // Shows the known sessions: the state, or the unavailable face. With
  // `onlyChanges`, a state that the key shows already is not sent again.
  void ShowFace(bool onlyChanges = false);

  // ---- Presses ----
  // Raise device_error.
  void StartHold();
  void ToggleNow();
  void SetAppMuted(bool mute);
  // Sets every listed session; one log line for each that fails and one
  // alert for the press. Whether anything changed.
  bool SetSessions(std::vector<Session>& sessions, bool mute);
  void NothingRecords();
  void KeyUpWithoutHold(PressMode mode);
  // PressHold's calls back.
  // Gives the hold's sessions back; leaves in it those that failed.
  void RestoreHold(Hold& held);
  // A push-to-talk key-up without a hold: mutes the app, one try.
  void ReleaseWithoutHold();
  void ReleaseStillFails();
  // The hold that a new session joins: the running one, else the one whose
  // release waits. The joining is this key's own, not PressHold's: only
  // sessions come and go while a key is held.
  Hold* JoinableHold();

  void PlaySoundFor(bool mute) const;
  void LogDeviceError(const char* what, const Velquist::Audio::device_error& error) const;
  template <typename Step>
  void AlertOnDeviceError(Step&& step);

  // The I/O thread, bound at the action's first event; every member below is
  // touched there only.
  HUSHKEY_THREAD_CHECKER(ioThread);
  PressMode pressMode = PressMode::Toggle;
  bool visible = false;
  bool hasAppeared = false;
  // The subscriptions; its target is the endpoint that the last binding
  // watched (see TargetEndpoint).
  AppSessionBinding watch{*this};
  // The app's sessions on the targets, by ledger key, as last heard.
  std::map<std::string, Session> known;
  // What the key last showed of the app: muted or live; it stays while the
  // key shows the unavailable face.
  bool appMuted = false;
  std::optional<int> shownState;
  bool showsUnavailable = false;
  // The running hold, the pending release and their timer; the sessions
  // are this key's own part.
  PressHold<Hold, AppMuteAction> presses{*this, "session"};
};
