// The session manager, its enumerator and the session objects. Like the
// endpoint objects they keep only what names their session and ask the
// backend on every call.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/ComStrings.h"
#include "runtime/InjectedFailures.h"
#include "runtime/Utf16.h"

namespace Standin {
namespace {

// One object with two interfaces, as a Windows session control is: the
// control (IAudioSessionControl2) and its volume (ISimpleAudioVolume).
class SessionControl final : public ComObject<IAudioSessionControl2, ISimpleAudioVolume> {
 public:
  // The object keeps a reference to the backend, so the backend must outlive it. The two ids are
  // moved in and never change afterwards.
  SessionControl(AudioBackend& backend, std::string endpointId, std::string instanceId)
      : backend(backend), endpointId(std::move(endpointId)), instanceId(std::move(instanceId)) {}

  // ---- IUnknown (both interfaces share it) ----
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    // Each answer is stored as a void pointer, so the cast to the interface has to happen here,
    // while the compiler still knows the type. The two bases have separate vtables, and a plain
    // `this` could send a volume caller into the control's methods. IAudioSessionControl is served
    // by the IAudioSessionControl2 base, which derives from it.
    return AnswerQueryInterface(
        riid, ppvObject,
        {{kIidIAudioSessionControl, static_cast<IAudioSessionControl2*>(this)},
         {kIidIAudioSessionControl2, static_cast<IAudioSessionControl2*>(this)},
         {kIidISimpleAudioVolume, static_cast<ISimpleAudioVolume*>(this)}});
  }

  // ---- IAudioSessionControl ----
  HRESULT STDMETHODCALLTYPE GetState(AudioSessionState* pRetVal) override {
    if (pRetVal == nullptr) {
      return E_POINTER;
    }
    const auto facts = backend.Session(endpointId, instanceId);
    // A session the backend does not return is reported as expired only when SessionsKnown()
    // confirms that the backend's list can be relied on. Otherwise the caller gets an error and
    // `*pRetVal` stays untouched.
    if (!facts && !backend.SessionsKnown()) {
      return kAudioServiceNotRunning;  // not known to have ended
    }
    // An expired session still reports its state on Windows.
    *pRetVal = facts ? facts->state : AudioSessionStateExpired;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDisplayName(LPWSTR* pRetVal) override {
    if (pRetVal == nullptr) {
      return E_POINTER;
    }
    *pRetVal = nullptr;
    const auto facts = backend.Session(endpointId, instanceId);
    if (!facts) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    *pRetVal = CoTaskMemCopy(ToUtf16(facts->displayName));
    // CoTaskMemCopy gives null only when memory runs out. On success the caller owns the string
    // and frees it with CoTaskMemFree.
    return *pRetVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetDisplayName(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  // The path is an allocated empty string rather than null, so the caller frees it like any other.
  // The backend is not asked, so this also answers after the session has ended.
  HRESULT STDMETHODCALLTYPE GetIconPath(LPWSTR* pRetVal) override {
    if (pRetVal == nullptr) {
      return E_POINTER;
    }
    *pRetVal = CoTaskMemCopy(std::wstring());
    return *pRetVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE SetIconPath(LPCWSTR, LPCGUID) override { return E_NOTIMPL; }
  // Every session reports the null GUID, whether or not it is still alive.
  HRESULT STDMETHODCALLTYPE GetGroupingParam(GUID* pRetVal) override {
    if (pRetVal == nullptr) {
      return E_POINTER;
    }
    *pRetVal = kGuidNull;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetGroupingParam(LPCGUID, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE
  RegisterAudioSessionNotification(IAudioSessionEvents* newNotifications) override {
    if (const HRESULT checked =
            CheckArgument(newNotifications, PlatformOperation::RegisterAudioSessionNotification);
        FAILED(checked)) {
      return checked;
    }
    // The session is looked up before registering, so a callback is not handed over for a session
    // the backend no longer returns.
    if (!backend.Session(endpointId, instanceId)) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return backend.RegisterSessionEvents(endpointId, instanceId, newNotifications);
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterAudioSessionNotification(IAudioSessionEvents* newNotifications) override {
    if (newNotifications == nullptr) {
      return E_POINTER;
    }
    // Unlike registration, this does not look the session up first, so a caller can still withdraw
    // its callback after the session has ended. The backend's result is passed on as it is.
    return backend.UnregisterSessionEvents(endpointId, instanceId, newNotifications);
  }

  // ---- IAudioSessionControl2 ----
  // As on Windows, "<endpoint>|<program's path>%b<guid>" for a session that
  // names its program, so that the program is known from the session itself.
  HRESULT STDMETHODCALLTYPE GetSessionIdentifier(LPWSTR* pRetVal) override {
    if (const HRESULT started = StartOperation(pRetVal, PlatformOperation::SessionGetIdentifier);
        FAILED(started)) {
      return started;
    }
    const auto facts = backend.Session(endpointId, instanceId);
    if (!facts) {
      return backend.SessionsKnown() ? AUDCLNT_E_DEVICE_INVALIDATED : kAudioServiceNotRunning;
    }
    // With endpoint "ep" and path "/usr/bin/app" this gives
    // "ep|/usr/bin/app%b{00000000-0000-0000-0000-000000000000}". Two sessions of one program on
    // the same endpoint therefore share this identifier, and only the instance identifier tells
    // them apart. Without a path the instance id stands in.
    const std::string identifier =
        facts->executablePath.empty()
            ? instanceId
            : endpointId + "|" + facts->executablePath + "%b{00000000-0000-0000-0000-000000000000}";
    *pRetVal = CoTaskMemCopy(ToUtf16(identifier));
    return *pRetVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // This answers from the stored id without a lookup, so it still succeeds once the session has
  // ended.
  HRESULT STDMETHODCALLTYPE GetSessionInstanceIdentifier(LPWSTR* pRetVal) override {
    if (const HRESULT started =
            StartOperation(pRetVal, PlatformOperation::SessionGetInstanceIdentifier);
        FAILED(started)) {
      return started;
    }
    *pRetVal = CoTaskMemCopy(ToUtf16(instanceId));
    return *pRetVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE GetProcessId(DWORD* pRetVal) override {
    return AnswerFromSession(pRetVal, PlatformOperation::SessionGetProcessId,
                             [](const SessionFacts& facts) { return facts.processId; });
  }
  // Process id 0 marks the system sounds. Both answers are success codes, so a caller must compare
  // with S_OK; SUCCEEDED() is true for S_FALSE as well.
  HRESULT STDMETHODCALLTYPE IsSystemSoundsSession() override {
    const auto facts = backend.Session(endpointId, instanceId);
    if (!facts) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return facts->processId == 0 ? S_OK : S_FALSE;
  }
  // The preference is accepted and dropped: nothing is stored or passed to the backend.
  HRESULT STDMETHODCALLTYPE SetDuckingPreference(BOOL) override { return S_OK; }

  // ---- ISimpleAudioVolume ----
  HRESULT STDMETHODCALLTYPE SetMasterVolume(float, LPCGUID) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMasterVolume(float* pfLevel) override {
    // The nullopt means that this getter has no injected failure to check.
    return AnswerFromSession(pfLevel, std::nullopt,
                             [](const SessionFacts& facts) { return facts.level; });
  }
  HRESULT STDMETHODCALLTYPE SetMute(BOOL bMute, LPCGUID eventContext) override {
    if (const HRESULT injected = InjectedFailure(PlatformOperation::SessionSetMute);
        FAILED(injected)) {
      return injected;
    }
    // Any nonzero BOOL counts as muted, so 5 becomes true. A null context is passed on as the null
    // GUID, because the backend takes a GUID and not a pointer.
    const HRESULT result =
        backend.SetSessionMute(endpointId, instanceId, bMute != FALSE,
                               eventContext != nullptr ? *eventContext : kGuidNull);
    // Failures pass through unchanged, while every success code of the backend, S_FALSE included,
    // becomes plain S_OK.
    return FAILED(result) ? result : S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMute(BOOL* pbMute) override {
    return AnswerFromSession(pbMute, PlatformOperation::SessionGetMute,
                             [](const SessionFacts& facts) { return facts.muted ? TRUE : FALSE; });
  }

 private:
  // Gives `out` what `read` takes from the session as of this call: E_POINTER
  // for a null `out`, then the failure injected for `operation` (for a getter
  // that has a switch), then AUDCLNT_E_DEVICE_INVALIDATED once the session
  // has expired.
  template <class Value, class Read>
  HRESULT AnswerFromSession(Value* out, std::optional<PlatformOperation> operation,
                            Read read) const {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (operation) {
      if (const HRESULT injected = InjectedFailure(*operation); FAILED(injected)) {
        return injected;
      }
    }
    const std::optional<SessionFacts> facts = backend.Session(endpointId, instanceId);
    if (!facts) {
      // A missing session means two things: it has ended if the backend knows its sessions, or the
      // audio service cannot say. In both cases `read` does not run and `*out` keeps its old
      // value.
      return backend.SessionsKnown() ? AUDCLNT_E_DEVICE_INVALIDATED : kAudioServiceNotRunning;
    }
    *out = read(*facts);
    return S_OK;
  }

  AudioBackend& backend;
  // The two ids together are the key of every backend lookup, so they are const for the object's
  // life.
  const std::string endpointId;
  const std::string instanceId;
};

// A snapshot of the endpoint's sessions when it was made, as on Windows.
class SessionEnumerator final : public ComObject<IAudioSessionEnumerator> {
 public:
  SessionEnumerator(AudioBackend& backend, std::string endpointId, std::vector<std::string> ids)
      : backend(backend), endpointId(std::move(endpointId)), ids(std::move(ids)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIAudioSessionEnumerator);
  }
  // This counts the snapshot, so sessions that have ended since are included and later ones are
  // not. The number and order stay fixed, which keeps indexes valid between this call and
  // GetSession.
  HRESULT STDMETHODCALLTYPE GetCount(int* sessionCount) override {
    if (sessionCount == nullptr) {
      return E_POINTER;
    }
    *sessionCount = static_cast<int>(ids.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSession(int sessionCount, IAudioSessionControl** session) override {
    if (const HRESULT started =
            StartOperation(session, PlatformOperation::SessionEnumeratorGetSession);
        FAILED(started)) {
      return started;
    }
    // Despite its name, `sessionCount` is a zero-based index here. With three ids, 0 to 2 are
    // accepted, while -1 and 3 give E_INVALIDARG. The negative test comes first so that the cast
    // to an unsigned type only sees valid values.
    if (sessionCount < 0 || static_cast<std::size_t>(sessionCount) >= ids.size()) {
      return E_INVALIDARG;
    }
    *session = NewSessionControl(backend, endpointId, ids[sessionCount]);
    // Each call makes a new control with its own reference, which the caller releases. The session
    // is not looked up, so one that has ended still gets a control, whose later calls report that.
    return S_OK;
  }

 private:
  AudioBackend& backend;
  const std::string endpointId;
  const std::vector<std::string> ids;
};

// The manager is tied to an endpoint id and not to one activation. Its checks read the endpoint's
// present state, so it works again when the endpoint becomes active again, whereas an
// EndpointVolume stays dead.
class SessionManager final : public ComObject<IAudioSessionManager2> {
 public:
  SessionManager(AudioBackend& backend, std::string endpointId)
      : backend(backend), endpointId(std::move(endpointId)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(
        riid, ppvObject,
        {{kIidIAudioSessionManager, static_cast<IAudioSessionManager*>(this)},
         {kIidIAudioSessionManager2, static_cast<IAudioSessionManager2*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE GetAudioSessionControl(LPCGUID, DWORD,
                                                   IAudioSessionControl** sessionControl) override {
    // The out pointer is cleared even though the call is refused, so the caller is not left with a
    // stale interface pointer.
    if (sessionControl != nullptr) {
      *sessionControl = nullptr;
    }
    return E_NOTIMPL;  // sessions of our own process: not simulated
  }
  HRESULT STDMETHODCALLTYPE GetSimpleAudioVolume(LPCGUID, DWORD,
                                                 ISimpleAudioVolume** audioVolume) override {
    if (audioVolume != nullptr) {
      *audioVolume = nullptr;
    }
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetSessionEnumerator(IAudioSessionEnumerator** sessionEnum) override {
    if (const HRESULT started =
            StartOperation(sessionEnum, PlatformOperation::GetSessionEnumerator);
        FAILED(started)) {
      return started;
    }
    if (!EndpointActive()) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    // The backend hears of the request before its list is read, and only for an active endpoint.
    backend.SessionEnumeratorRequested(endpointId);
    const auto sessions = backend.Sessions(endpointId);
    // No list is different from an empty one: an active endpoint without sessions gets S_OK and an
    // enumerator that counts 0.
    if (!sessions) {
      return kAudioServiceNotRunning;  // a server that does not answer lists nothing
    }
    // Only the instance ids are kept. State, volume and process are read later by each control, so
    // they are current even though the list is not.
    std::vector<std::string> ids;
    for (const SessionFacts& session : *sessions) {
      ids.push_back(session.instanceId);
    }
    *sessionEnum = new SessionEnumerator(backend, endpointId, std::move(ids));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  RegisterSessionNotification(IAudioSessionNotification* sessionNotification) override {
    if (const HRESULT checked =
            CheckArgument(sessionNotification, PlatformOperation::RegisterSessionNotification);
        FAILED(checked)) {
      return checked;
    }
    if (!EndpointActive()) {
      return AUDCLNT_E_DEVICE_INVALIDATED;
    }
    return backend.RegisterSessionNotification(endpointId, sessionNotification);
  }
  HRESULT STDMETHODCALLTYPE
  UnregisterSessionNotification(IAudioSessionNotification* sessionNotification) override {
    if (sessionNotification == nullptr) {
      return E_POINTER;
    }
    // The endpoint's state is not checked here, so a callback can be withdrawn after the endpoint
    // has become inactive.
    return backend.UnregisterSessionNotification(endpointId, sessionNotification);
  }
  HRESULT STDMETHODCALLTYPE RegisterDuckNotification(LPCWSTR,
                                                     IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE UnregisterDuckNotification(IAudioVolumeDuckNotification*) override {
    return E_NOTIMPL;
  }

 private:
  // An endpoint the backend does not know counts as inactive, just like one in any other state.
  bool EndpointActive() const {
    const auto facts = backend.Facts(endpointId);
    return facts && facts->state == DEVICE_STATE_ACTIVE;
  }

  AudioBackend& backend;
  const std::string endpointId;
};

}  // namespace

IAudioSessionManager2* NewSessionManager(AudioBackend& backend, std::string endpointId) {
  return new SessionManager(backend, std::move(endpointId));
}

// The result carries one reference. SessionEnumerator::GetSession hands it straight to its caller,
// so it must not be released there as well.
IAudioSessionControl2* NewSessionControl(AudioBackend& backend, std::string endpointId,
                                         std::string instanceId) {
  return new SessionControl(backend, std::move(endpointId), std::move(instanceId));
}

}  // namespace Standin
