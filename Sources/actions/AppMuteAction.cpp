#include "Sources/actions/AppMuteAction.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <utility>

#include "Sources/actions/UnavailableKeyImage.h"
#include "Sources/settings/AppListRequest.h"
#include "Sources/settings/DeviceListRequest.h"
#include "Sources/sounds/FeedbackSound.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "sdk/ESDConnectionManager.h"
#include "sdk/ESDLog.h"

using namespace Velquist::Audio;

namespace {

bool AllMuted(const std::vector<AppSession>& sessions) {
  return std::all_of(sessions.begin(), sessions.end(),
                     [](const AppSession& session) { return session.muted; });
}

}  // namespace

AppMuteAction::~AppMuteAction() = default;

std::string AppMuteAction::LedgerKey(const AppSession& session) {
  return "app:" + session.endpointId + "/" + session.sessionId;
}

std::shared_ptr<asio::io_context> AppMuteAction::IoContext() const {
  return GetConnectionManager() ? GetConnectionManager()->GetIOContext() : nullptr;
}

template <typename Step>
void AppMuteAction::AlertOnDeviceError(Step&& step) {
  try {
    step();
  } catch (const device_error& error) {
    LogDeviceError("the session operation failed", error);
    ShowAlert();
  }
}

void AppMuteAction::LogDeviceError(const char* what, const device_error& error) const {
  ESDLog::Write(__FILE__,
                fmt::format("Action {}: {}: {}", GetContext(), what, error.Description()));
}

void AppMuteAction::PlaySoundFor(bool mute) const {
  PlayFeedbackSound(mute ? FeedbackSound::Mute : FeedbackSound::Unmute,
                    currentSettings.feedbackVolume,
                    mute ? currentSettings.muteSound : currentSettings.unmuteSound);
}

// ---- Binding ------------------------------------------------------------

std::optional<std::string> AppMuteAction::TargetEndpoint() const {
  if (currentSettings.appName.empty() || currentSettings.noTarget) {
    return std::nullopt;
  }
  const std::string& id = currentSettings.deviceID;
  if (id.empty() || id == SpecialDeviceIds::AllInputs) {
    return std::string();
  }
  const std::string mapped = MapSpecialDeviceId(id);
  if (mapped.empty()) {
    return std::nullopt;  // no default of that kind now: never every endpoint instead
  }
  return mapped;
}

bool AppMuteAction::IsOwnApp(const AppSession& session) const {
  return !session.executable.empty() && SameExecutable(session.executable, currentSettings.appName);
}

std::vector<AppSession> AppMuteAction::ListOwnSessions() const {
  const auto target = TargetEndpoint();
  std::vector<AppSession> own;
  if (!target) {
    return own;
  }
  for (AppSession& session : ListAppSessions(*target)) {
    if (IsOwnApp(session)) {
      own.push_back(std::move(session));
    }
  }
  return own;
}

void AppMuteAction::Bind(bool muteNewcomers) {
  const auto target = TargetEndpoint();
  // Sessions met on another microphone (a default that moved) are no
  // arrivals: the key never showed their state.
  const bool sameTarget = watch.Target() == target;
  std::vector<AppSession> listed;
  try {
    watch.Watch(target);
    // Listed after subscribing, so that no session slips between the two.
    listed = ListOwnSessions();
  } catch (const device_error& error) {
    LogDeviceError("watching the app's sessions failed", error);
  }
  std::set<std::string> before;
  for (const auto& entry : known) {
    before.insert(entry.first);
  }
  Know(listed);
  if (muteNewcomers && sameTarget) {
    for (auto& entry : known) {
      if (before.count(entry.first) == 0) {
        SessionArrived(entry.second);
      }
    }
  }
  ShowFace();
}

void AppMuteAction::DevicesDidChange() {
  HUSHKEY_CHECK_THREAD(ioThread);
  // An endpoint that comes, goes or changes state may change which sessions
  // the key sees.
  if (visible) {
    Bind(/*muteNewcomers=*/true);
  }
}

void AppMuteAction::DefaultDidChange(AudioDeviceDirection direction, AudioDeviceRole role) {
  HUSHKEY_CHECK_THREAD(ioThread);
  // A key on a default microphone follows it.
  if (visible && SpecialDeviceIdFor(direction, role) == currentSettings.deviceID) {
    Bind(/*muteNewcomers=*/true);
  }
}

void AppMuteAction::WatchFailed(const char* what, const device_error& error) {
  LogDeviceError(what, error);
}

void AppMuteAction::Know(const std::vector<AppSession>& listed) {
  known.clear();
  for (const AppSession& session : listed) {
    known[LedgerKey(session)] = session;
  }
}

void AppMuteAction::SessionDidChange(const AppSessionChange& change) {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!IsOwnApp(change.session)) {
    return;
  }
  const std::string key = LedgerKey(change.session);
  switch (change.kind) {
    case AppSessionChange::Added:
    case AppSessionChange::Changed: {
      HearSessionChange(change.session);
      const bool isNew = known.count(key) == 0;
      AppSession& session = known[key] = change.session;
      if (isNew) {
        SessionArrived(session);
      }
      break;
    }
    case AppSessionChange::Ended:
      known.erase(key);
      SessionEnded(change.session);
      break;
  }
  ShowFace(/*onlyChanges=*/true);
}

void AppMuteAction::HearSessionChange(const AppSession& session) {
  const std::string key = LedgerKey(session);
  if (!presses.Ledger().IsHeld(key)) {
    return;
  }
  // Only a change that still reads so is one: a late echo of a change that a
  // hold made before another hold's is not.
  try {
    for (const AppSession& listed : ListAppSessions(session.endpointId)) {
      if (LedgerKey(listed) == key && listed.muted == session.muted) {
        presses.Ledger().Notified(key, session.muted);
      }
    }
  } catch (const device_error& error) {
    LogDeviceError("a held session's change was not recorded", error);
  }
}

AppMuteAction::Hold* AppMuteAction::JoinableHold() {
  Hold* running = presses.Running();
  return running ? running : presses.Releasing();
}

void AppMuteAction::SessionArrived(AppSession& session) {
  // A new stream of a held app takes the state the user holds, and the
  // hold's end gives it the state the app had before the press, as it does
  // the app's other streams.
  if (Hold* held = JoinableHold()) {
    try {
      if (session.muted != held->muted) {
        SetAppSessionMuted(session.endpointId, session.sessionId, held->muted);
        session.muted = held->muted;
      }
      if (presses.Ledger().Took(held->id, LedgerKey(session), held->mutedBefore, held->muted)) {
        held->sessions.push_back(session);
      }
      ESDLog::Write(__FILE__, fmt::format("Action {}: a new session of {} ({}) joins the hold, {}",
                                          GetContext(), session.executable, session.sessionId,
                                          held->muted ? "muted" : "live"));
    } catch (const device_error& error) {
      LogDeviceError("a new session could not join the hold", error);
      ShowAlert();
    }
    return;
  }
  if (!appMuted || session.muted) {
    return;
  }
  // No sound and no alert: nobody pressed the key.
  try {
    SetAppSessionMuted(session.endpointId, session.sessionId, true);
    session.muted = true;
    ESDLog::Write(
        __FILE__,
        fmt::format("Action {}: muted a new session of {} ({} on '{}'), as the key "
                    "shows the app muted",
                    GetContext(), session.executable, session.sessionId, session.endpointId));
  } catch (const device_error& error) {
    // The one case where the app records while the key says muted: say so.
    LogDeviceError("a new session of the muted app could not be muted", error);
    ShowAlert();
  }
}

void AppMuteAction::SessionEnded(const AppSession& session) {
  const std::string key = LedgerKey(session);
  for (Hold* held : {presses.Running(), presses.Releasing()}) {
    if (held == nullptr) {
      continue;
    }
    auto& owned = held->sessions;
    const auto found = std::find_if(owned.begin(), owned.end(),
                                    [&](const AppSession& s) { return LedgerKey(s) == key; });
    if (found != owned.end()) {
      owned.erase(found);
      presses.Ledger().Ended(held->id, key, session.muted);
    }
  }
}

void AppMuteAction::ShowFace(bool onlyChanges) {
  if (known.empty()) {
    shownState.reset();
    if (!showsUnavailable) {
      showsUnavailable = true;
      SetImage(AppUnavailableKeyImage(), 0, -1);
    }
    return;
  }
  if (showsUnavailable) {
    showsUnavailable = false;
    SetImage("", 0, -1);  // its own face; the state follows
    onlyChanges = false;
  }
  appMuted =
      std::all_of(known.begin(), known.end(), [](const auto& entry) { return entry.second.muted; });
  const int state = appMuted ? 0 : 1;
  if (onlyChanges && shownState == state) {
    return;
  }
  shownState = state;
  SetState(state);
}

// ---- Host events --------------------------------------------------------

void AppMuteAction::SettingsDidChange(const AppMuteSettings& oldSettings,
                                      const AppMuteSettings& newSettings) {
  HUSHKEY_CHECK_THREAD(ioThread);
  pressMode = newSettings.pressMode;
  if (oldSettings.appName == newSettings.appName && oldSettings.deviceID == newSettings.deviceID &&
      oldSettings.noTarget == newSettings.noTarget) {
    return;
  }
  // The hold gives back what it changed before the key watches elsewhere.
  presses.EndHoldAtOnce(/*keyLeaves=*/false);
  if (!SameExecutable(oldSettings.appName, newSettings.appName)) {
    appMuted = false;  // another app: what the key showed was not its state
  }
  known.clear();
  if (visible) {
    Bind(/*muteNewcomers=*/false);
  }
}

void AppMuteAction::OnWillAppear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!visible) {
    visible = true;
    // Back on the canvas: sessions that came while it was away are arrivals.
    Bind(/*muteNewcomers=*/hasAppeared);
    hasAppeared = true;
    return;
  }
  ShowFace();
}

void AppMuteAction::WillDisappear() {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.EndHoldAtOnce(/*keyLeaves=*/true);
  visible = false;
  watch.Stop();
}

void AppMuteAction::EndHoldsAtWake() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (visible) {
    presses.EndHoldAtOnce(/*keyLeaves=*/false);
  }
}

void AppMuteAction::SystemDidWakeUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!visible) {
    return;
  }
  // The hold ends first, so that the app's state after it decides what
  // sessions met at the new binding get.
  EndHoldsAtWake();
  Bind(/*muteNewcomers=*/true);
}

void AppMuteAction::LinkClosed() {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.LinkClosed();
  watch.Stop();
}

void AppMuteAction::SendToPlugin(const nlohmann::json& payload) {
  HUSHKEY_CHECK_THREAD(ioThread);
  HandleDeviceListRequest(*this, payload);
  HandleAppListRequest(*this, payload);
  if (payload.is_object() && payload.value("event", nlohmann::json()) == "playSound") {
    const auto sound = payload.value("sound", nlohmann::json());
    if (sound == "mute" || sound == "unmute") {
      PlaySoundFor(sound == "mute");
    }
  }
}

// ---- Presses ------------------------------------------------------------

void AppMuteAction::NothingRecords() {
  ESDLog::Write(__FILE__,
                fmt::format("Action {}: '{}' records nothing on the key's microphones; the press "
                            "changes nothing",
                            GetContext(), currentSettings.appName));
  ShowAlert();
}

bool AppMuteAction::SetSessions(std::vector<AppSession>& sessions, bool mute) {
  bool changed = false;
  bool failed = false;
  for (AppSession& session : sessions) {
    try {
      // Set also where it reads as so already: a read that has not heard of
      // another program's change must not swallow the press.
      SetAppSessionMuted(session.endpointId, session.sessionId, mute);
      changed = changed || session.muted != mute;
      session.muted = mute;
      // A press: it stands over any hold, also where it changed nothing.
      presses.Ledger().Heard(LedgerKey(session), mute);
    } catch (const device_error& error) {
      failed = true;
      LogDeviceError("a session was left as it is", error);
    }
  }
  if (changed && currentSettings.feedbackSounds) {
    PlaySoundFor(mute);
  }
  if (failed) {
    ShowAlert();  // once for the press
  }
  return changed;
}

void AppMuteAction::SetAppMuted(bool mute) {
  std::vector<AppSession> sessions = ListOwnSessions();
  if (sessions.empty()) {
    NothingRecords();
    return;
  }
  SetSessions(sessions, mute);
  Know(sessions);
  ShowFace();
}

void AppMuteAction::ToggleNow() {
  std::vector<AppSession> sessions = ListOwnSessions();
  if (sessions.empty()) {
    NothingRecords();
    return;
  }
  SetSessions(sessions, !AllMuted(sessions));
  Know(sessions);
  ShowFace();
}

void AppMuteAction::OnKeyDown() {
  HUSHKEY_CHECK_THREAD(ioThread);
  if (!presses.KeyDown(pressMode)) {
    return;  // the host repeated the key-down: the running hold stays as it is
  }
  if (pressMode != PressMode::Toggle) {
    AlertOnDeviceError([this] { StartHold(); });
  }
}

void AppMuteAction::StartHold() {
  std::vector<AppSession> sessions = ListOwnSessions();
  if (sessions.empty()) {
    NothingRecords();
    return;
  }
  const bool mutedBefore = AllMuted(sessions);
  const bool mute = pressMode == PressMode::HoldToTalk   ? !mutedBefore
                    : pressMode == PressMode::PushToTalk ? false
                                                         : true;
  Hold started{presses.Ledger().NewHold(), pressMode, mute, mutedBefore, {},
               ESDClock::Current().Now()};
  bool changed = false;
  bool failed = false;
  for (AppSession& session : sessions) {
    const bool before = session.muted;
    try {
      if (before != mute) {
        SetAppSessionMuted(session.endpointId, session.sessionId, mute);
        changed = true;
        session.muted = mute;
      }
      if (presses.Ledger().Took(started.id, LedgerKey(session), before, mute)) {
        started.sessions.push_back(session);
      }
    } catch (const device_error& error) {
      failed = true;  // the other sessions still change
      LogDeviceError("a session was left as it is", error);
    }
  }
  if (changed && currentSettings.feedbackSounds) {
    PlaySoundFor(mute);
  }
  if (failed) {
    ShowAlert();
  }
  presses.Start(std::move(started));
  Know(sessions);
  ShowFace();
}

void AppMuteAction::OnKeyUp() {
  HUSHKEY_CHECK_THREAD(ioThread);
  std::optional<PressHold<Hold, AppMuteAction>::KeyUpFound> found = presses.KeyUp();
  if (!found) {
    return;  // the hold was ended already: nothing is left to do
  }
  const std::optional<PressMode> downMode = found->downMode;
  std::optional<Hold>& ended = found->ended;
  if (!ended) {
    if (downMode && *downMode != PressMode::Toggle) {
      return;  // its key-down changed nothing (and said so), so nothing is given back
    }
    KeyUpWithoutHold(downMode.value_or(pressMode));
    return;
  }
  // A hold ends under the mode it started in, whatever the settings say now.
  if (ended->mode == PressMode::HoldToTalk && presses.IsTap(*ended)) {
    // A tap: the change made at key-down stays, as a toggle's would.
    for (const AppSession& session : ended->sessions) {
      presses.Ledger().Forget(ended->id, LedgerKey(session));
    }
    ShowFace();
    return;
  }
  presses.EndAtRelease(std::move(*ended));
  ShowFace();
}

void AppMuteAction::KeyUpWithoutHold(PressMode mode) {
  switch (mode) {
    case PressMode::Toggle:
      AlertOnDeviceError([this] { ToggleNow(); });
      return;
    case PressMode::PushToTalk:
      presses.MuteAfterReleaseDelay();
      return;
    case PressMode::HoldToTalk:
    case PressMode::PushToMute:
      return;  // without its key-down there is no press to measure or undo
  }
}

void AppMuteAction::OnKeyDownInMultiAction(int /*desiredState*/) {}

void AppMuteAction::OnKeyUpInMultiAction(int desiredState) {
  HUSHKEY_CHECK_THREAD(ioThread);
  presses.FinishPendingRelease();
  AlertOnDeviceError([this, desiredState] {
    if (desiredState < 0) {
      ToggleNow();
    } else {
      SetAppMuted(desiredState == 0);
    }
  });
}

void AppMuteAction::ReleaseWithoutHold() {
  AlertOnDeviceError([this] { SetAppMuted(true); });
}

void AppMuteAction::ReleaseStillFails() {
  if (visible) {
    ShowAlert();
  }
}

void AppMuteAction::RestoreHold(Hold& held) {
  std::vector<AppSession> now;
  try {
    // Every active capture endpoint: a session that is not listed has ended.
    now = ListAppSessions("");
  } catch (const device_error& error) {
    LogDeviceError("the sessions did not get their state back", error);
    return;  // all of them are tried again
  }
  std::vector<AppSession> failed;
  std::optional<bool> restored;
  for (AppSession& session : held.sessions) {
    const std::string key = LedgerKey(session);
    const auto current = std::find_if(
        now.begin(), now.end(), [&](const AppSession& listed) { return LedgerKey(listed) == key; });
    if (current == now.end()) {
      presses.Ledger().Ended(held.id, key, held.muted);  // it ended: nothing to give back
      continue;
    }
    try {
      const auto wanted = presses.Ledger().Restoration(held.id, key, current->muted).flag;
      if (wanted) {
        SetAppSessionMuted(session.endpointId, session.sessionId, *wanted);
        presses.Ledger().Set(held.id, key, *wanted);
        restored = *wanted;
        const auto entry = known.find(key);
        if (entry != known.end()) {
          entry->second.muted = *wanted;
        }
      }
      presses.Ledger().Ended(held.id, key, current->muted);
    } catch (const device_error& error) {
      failed.push_back(session);
      LogDeviceError("a session did not get its state back", error);
    }
  }
  held.sessions = std::move(failed);
  if (restored && currentSettings.feedbackSounds) {
    PlaySoundFor(*restored);
  }
  if (visible) {
    ShowFace();
  }
}
