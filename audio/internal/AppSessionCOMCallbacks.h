// The objects the platform calls about sessions: one per endpoint for new
// sessions, one per session for its changes. Both report to an
// AppSessionWatch, which the subscription and the objects share.
#pragma once

#include <windows.h>
#include <audiopolicy.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "audio/AppSessions.h"
#include "audio/internal/ComCallback.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio::Internal {

class SessionEventsCOMCallback;

// What one subscription watches: the sessions it has registered on and the
// subscriber's callback. Its calls come from the subscribing thread and from
// the platform's notification threads.
// Made with std::make_shared: the changes objects share it.
class AppSessionWatch : public std::enable_shared_from_this<AppSessionWatch> {
 public:
  explicit AppSessionWatch(AppSessionChangeCallback callback) : callback(std::move(callback)) {}

  // Registers a changes object on the session unless it is watched already
  // or the watch is closed; then reports Added when `reportAdded`.
  void Track(ComPtr<IAudioSessionControl2> control, const AppSession& session, bool reportAdded);
  // Reports to the subscriber, swallowing what it throws.
  void Report(const AppSessionChange& change) const noexcept;
  // Stops tracking and unregisters every changes object; from the
  // subscription's destructor.
  void Close() noexcept;

 private:
  const AppSessionChangeCallback callback;
  // Guards everything below. Held while a changes object is registered on a
  // session (which calls no callback of ours), never while the subscriber is
  // called.
  std::mutex mutex;
  bool closed = false;
  std::set<std::pair<std::string, std::string>> tracked;  // endpoint id, session id
  std::vector<std::pair<ComPtr<IAudioSessionControl2>, ComPtr<SessionEventsCOMCallback>>>
      registrations;
};

// Told of one session's changes. Runs on the platform's notification thread.
class SessionEventsCOMCallback final
    : public ComCallback<IAudioSessionEvents, kAudioSessionEventsId> {
 public:
  SessionEventsCOMCallback(std::shared_ptr<AppSessionWatch> watch, AppSession session)
      : watch(std::move(watch)), session(std::move(session)) {}

  HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR newDisplayName,
                                                 LPCGUID eventContext) override;
  HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float newVolume, BOOL newMute,
                                                  LPCGUID eventContext) override;
  HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float[], DWORD, LPCGUID) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState newState) override;
  HRESULT STDMETHODCALLTYPE
  OnSessionDisconnected(AudioSessionDisconnectReason disconnectReason) override;

 private:
  ~SessionEventsCOMCallback() override = default;
  // Updates the record under the lock and reports the result outside it;
  // once ended, nothing more is reported.
  template <typename Update>
  void ReportChange(AppSessionChange::Kind kind, Update&& update);

  const std::shared_ptr<AppSessionWatch> watch;
  // Guards session and ended: the platform may call from more than one thread.
  std::mutex mutex;
  AppSession session;
  bool ended = false;
};

// Told of new sessions on one endpoint. Runs on the platform's notification
// thread.
class NewSessionCOMCallback final
    : public ComCallback<IAudioSessionNotification, kAudioSessionNotificationId> {
 public:
  NewSessionCOMCallback(std::shared_ptr<AppSessionWatch> watch, std::string endpointId)
      : watch(std::move(watch)), endpointId(std::move(endpointId)) {}

  HRESULT STDMETHODCALLTYPE OnSessionCreated(IAudioSessionControl* newSession) override;

 private:
  ~NewSessionCOMCallback() override = default;

  const std::shared_ptr<AppSessionWatch> watch;
  const std::string endpointId;
};

}  // namespace Velquist::Audio::Internal
