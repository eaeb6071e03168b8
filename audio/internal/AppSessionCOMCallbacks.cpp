/*
 * Turns the platform's session notifications into AppSessionChange reports for one subscriber. A
 * new session is read, passed to Track and given its own changes object, which keeps a record of
 * the session and sends an updated copy through the watch on each change. The watch's
 * registrations hold the changes objects, and these share ownership of the watch, so Close must
 * run to break that cycle. Locks are released before the subscriber is called.
 */
#include "audio/internal/AppSessionCOMCallbacks.h"

#include "audio/AudioDevices.h"
#include "audio/internal/AppSessionReading.h"
#include "audio/internal/NotificationGuard.h"

namespace Velquist::Audio::Internal {

void AppSessionWatch::Track(ComPtr<IAudioSessionControl2> control, const AppSession& session,
                            bool reportAdded) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The insert is both test and claim: the listing and a notification may bring the same
    // endpoint and session pair, and only the first gets past this line. Pairs are not removed
    // when a session ends.
    if (closed || !tracked.insert({session.endpointId, session.sessionId}).second) {
      return;  // closing, or seen both in the listing and as new
    }
    ComPtr<SessionEventsCOMCallback> events(
        new SessionEventsCOMCallback(shared_from_this(), session));
    // A refusal (the session ended meanwhile) leaves the session without
    // change reports; its end is then not reported either.
    if (control->RegisterAudioSessionNotification(events.Get()) == S_OK) {
      registrations.emplace_back(std::move(control), std::move(events));
    }
  }
  if (reportAdded) {
    Report({AppSessionChange::Added, session});
  }
}

void AppSessionWatch::Report(const AppSessionChange& change) const noexcept {
  CallWithoutThrowing("An application session notification", [&] { callback(change); });
}

// Setting closed and taking the list happen under one lock, so a Track running alongside either
// has its registration in the taken list or sees closed and registers nothing. The platform is
// called after the lock is released, and dropping the taken list releases the changes objects.
void AppSessionWatch::Close() noexcept {
  decltype(registrations) taken;
  {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    taken.swap(registrations);
  }
  // The result is not examined: an ended session's registration is gone anyway.
  for (auto& [control, events] : taken) {
    control->UnregisterAudioSessionNotification(events.Get());
  }
}

template <typename Update>
void SessionEventsCOMCallback::ReportChange(AppSessionChange::Kind kind, Update&& update) {
  AppSessionChange change;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (ended) {
      return;
    }
    update(session);
    // Set under the same lock as the check above, so when expiry and disconnection both arrive,
    // the first reports Ended and the second returns early.
    ended = kind == AppSessionChange::Ended;
    // A copy, so the subscriber reads a complete record while another thread may already be
    // updating this one.
    change = {kind, session};
  }
  watch->Report(change);
}

HRESULT STDMETHODCALLTYPE SessionEventsCOMCallback::OnDisplayNameChanged(LPCWSTR newDisplayName,
                                                                         LPCGUID) {
  CallWithoutThrowing("A session name notification", [&] {
    const std::string name = newDisplayName != nullptr ? WideToUtf8(newDisplayName) : "";
    ReportChange(AppSessionChange::Changed, [&](AppSession& session) {
      // A cleared or null name falls back as in ReadAppSession: with executable "voicechat.exe"
      // and name "", the session shows as "voicechat.exe".
      session.displayName = name.empty() ? session.executable : name;
    });
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SessionEventsCOMCallback::OnSimpleVolumeChanged(float, BOOL newMute,
                                                                          LPCGUID) {
  CallWithoutThrowing("A session volume notification", [&] {
    // The level is not kept, so a change of level alone still reports Changed, with the same mute
    // flag.
    ReportChange(AppSessionChange::Changed,
                 [newMute](AppSession& session) { session.muted = newMute != FALSE; });
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE SessionEventsCOMCallback::OnStateChanged(AudioSessionState newState) {
  // Active and inactive are both a session that stays: only its end is news.
  if (newState == AudioSessionStateExpired) {
    CallWithoutThrowing("A session state notification",
                        [&] { ReportChange(AppSessionChange::Ended, [](AppSession&) {}); });
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
SessionEventsCOMCallback::OnSessionDisconnected(AudioSessionDisconnectReason) {
  CallWithoutThrowing("A session disconnection notification",
                      [&] { ReportChange(AppSessionChange::Ended, [](AppSession&) {}); });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE
NewSessionCOMCallback::OnSessionCreated(IAudioSessionControl* newSession) {
  if (newSession == nullptr) {
    return E_POINTER;
  }
  // A session that cannot be read is not reported: there is nothing to tell.
  CallWithoutThrowing("A new session notification", [&] {
    ComPtr<IAudioSessionControl2> control;
    if (FAILED(newSession->QueryInterface(kAudioSessionControl2Id, control.ReceiveVoid())) ||
        !control) {
      return;
    }
    // An empty result, such as for the system sounds, is dropped here; a read that throws ends in
    // the guard around this block.
    if (const auto session = ReadAppSession(endpointId, *control.Get())) {
      watch->Track(std::move(control), *session, true);
    }
  });
  return S_OK;
}

}  // namespace Velquist::Audio::Internal
