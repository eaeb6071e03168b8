/*
 * Reads, mutes and watches the audio sessions of capture endpoints through the Windows session
 * manager. Listing, muting and subscribing take the same path: an endpoint id becomes a session
 * manager, and the manager's sessions are walked with a visitor that decides when to stop. Listing
 * and subscribing first expand an empty id to the active capture endpoints, while muting passes
 * its id on as it is. A subscription owns its managers, notifiers and watch, and its destructor
 * undoes the registrations.
 */
#include "audio/AppSessions.h"

#include <windows.h>
#include <audiopolicy.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/AppSessionCOMCallbacks.h"
#include "audio/internal/AppSessionReading.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/LiveEndpointVolume.h"
#include "audio/internal/PlatformIds.h"
#include "audio/internal/ScopedCoMem.h"

namespace Velquist::Audio {

using Internal::AppSessionWatch;
using Internal::ComPtr;
using Internal::NewSessionCOMCallback;
using Internal::ScopedCoMem;
using Internal::ThrowIfFailed;
using Internal::ThrowIfInvalidated;

namespace {

// A failed call throws instead of shortening the list, so a partial result is not mistaken for the
// full set of endpoints.
std::vector<std::string> ActiveCaptureEndpoints() {
  ComPtr<IMMDeviceEnumerator> enumerator = RequireDeviceEnumerator();
  ComPtr<IMMDeviceCollection> collection;
  ThrowIfFailed(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.Receive()),
                "IMMDeviceEnumerator::EnumAudioEndpoints");
  UINT count = 0;
  ThrowIfFailed(collection->GetCount(&count), "IMMDeviceCollection::GetCount");
  std::vector<std::string> ids;
  for (UINT index = 0; index < count; ++index) {
    ComPtr<IMMDevice> device;
    ThrowIfFailed(collection->Item(index, device.Receive()), "IMMDeviceCollection::Item");
    ScopedCoMem<WCHAR> id;
    ThrowIfFailed(device->GetId(id.Receive()), "IMMDevice::GetId");
    if (id) {
      ids.push_back(WideToUtf8(id.Get()));
    }
  }
  return ids;
}

std::vector<std::string> Targets(const std::string& endpointId) {
  return endpointId.empty() ? ActiveCaptureEndpoints() : std::vector<std::string>{endpointId};
}

// The device comes through the shared device cache, but the manager is activated anew on each
// call.
ComPtr<IAudioSessionManager2> ActivateSessionManager(const std::string& endpointId) {
  constexpr const char* kCall = "IMMDevice::Activate(IAudioSessionManager2)";
  ComPtr<IMMDevice> device = LookupDevice(endpointId);
  ComPtr<IAudioSessionManager2> manager;
  ThrowIfFailed(device->Activate(Internal::kAudioSessionManager2Id, CLSCTX_ALL, nullptr,
                                 manager.ReceiveVoid()),
                kCall);
  // Here the call reported success yet left no pointer, so its HRESULT would say nothing useful;
  // E_POINTER takes its place.
  if (!manager) {
    throw device_not_available_error(kCall, E_POINTER);
  }
  return manager;
}

// Calls `visit(control, session)` for each readable session of the endpoint
// until it returns true.
template <typename Visit>
void ForEachSession(const std::string& endpointId, IAudioSessionManager2& manager, Visit&& visit) {
  ComPtr<IAudioSessionEnumerator> sessions;
  ThrowIfFailed(manager.GetSessionEnumerator(sessions.Receive()),
                "IAudioSessionManager2::GetSessionEnumerator");
  int count = 0;
  ThrowIfFailed(sessions->GetCount(&count), "IAudioSessionEnumerator::GetCount");
  for (int index = 0; index < count; ++index) {
    ComPtr<IAudioSessionControl> control;
    // A session that cannot be fetched throws and ends the walk; it is not passed over.
    ThrowIfFailed(sessions->GetSession(index, control.Receive()),
                  "IAudioSessionEnumerator::GetSession");
    ComPtr<IAudioSessionControl2> control2;
    ThrowIfFailed(
        control->QueryInterface(Internal::kAudioSessionControl2Id, control2.ReceiveVoid()),
        "IAudioSessionControl::QueryInterface(IAudioSessionControl2)");
    // An empty result is a session that is not to be reported; the walk goes on to the next one
    // without calling the visitor.
    if (const auto session = Internal::ReadAppSession(endpointId, *control2.Get())) {
      if (visit(control2, *session)) {
        return;
      }
    }
  }
}

// The registrations of one subscription: a new-session object per endpoint,
// and through the watch a changes object per session.
class AppSessionRegistration final : public AppSessionSubscription {
 public:
  explicit AppSessionRegistration(AppSessionChangeCallback callback)
      : watch(std::make_shared<AppSessionWatch>(std::move(callback))) {}
  // A copy would unregister the same notifiers a second time in its own destructor.
  AppSessionRegistration(const AppSessionRegistration&) = delete;
  AppSessionRegistration& operator=(const AppSessionRegistration&) = delete;

  // The results are not examined: nothing is left to do about a refusal.
  ~AppSessionRegistration() override {
    // The sources of new sessions are unregistered before the watch closes. In the opposite order,
    // a session announced in between would reach a watch that is already closed.
    for (auto& [manager, notifier] : managers) {
      manager->UnregisterSessionNotification(notifier.Get());
    }
    watch->Close();
  }

  void Watch(const std::string& endpointId) {
    ComPtr<IAudioSessionManager2> manager = ActivateSessionManager(endpointId);
    ComPtr<NewSessionCOMCallback> notifier(new NewSessionCOMCallback(watch, endpointId));
    constexpr const char* kCall = "IAudioSessionManager2::RegisterSessionNotification";
    const HRESULT result = manager->RegisterSessionNotification(notifier.Get());
    ThrowIfInvalidated(result, kCall);
    // Success codes other than S_OK count as a refusal too. The throw comes before the pair is
    // stored, so the destructor never unregisters a notifier that was not registered.
    if (result != S_OK) {
      throw operation_not_supported_error(kCall, result);
    }
    // Stored before the walk below, which may throw: the destructor then still finds this notifier
    // and unregisters it.
    managers.emplace_back(manager, std::move(notifier));
    // The platform reports new sessions only once the enumerator has been
    // asked for; a session that appears meanwhile may come both ways, and the
    // watch tracks it once.
    ForEachSession(endpointId, *manager.Get(),
                   [&](const ComPtr<IAudioSessionControl2>& control, const AppSession& session) {
                     watch->Track(control, session, false);
                     return false;
                   });
  }

 private:
  // Declared before the managers and so destroyed after them, once this object has let go of the
  // notifiers that were given the watch.
  const std::shared_ptr<AppSessionWatch> watch;
  std::vector<std::pair<ComPtr<IAudioSessionManager2>, ComPtr<NewSessionCOMCallback>>> managers;
};

}  // namespace

// Sessions are grouped by endpoint: if endpoint A has two and B has one, the result is A's first,
// A's second, then B's. An endpoint that fails midway throws, and the sessions already gathered
// are lost with the local vector.
std::vector<AppSession> ListAppSessions(const std::string& endpointId) {
  std::vector<AppSession> sessions;
  for (const std::string& id : Targets(endpointId)) {
    ComPtr<IAudioSessionManager2> manager = ActivateSessionManager(id);
    ForEachSession(id, *manager.Get(),
                   [&](const ComPtr<IAudioSessionControl2>&, const AppSession& session) {
                     sessions.push_back(session);
                     return false;
                   });
  }
  return sessions;
}

void SetAppSessionMuted(const std::string& endpointId, const std::string& sessionId, bool muted) {
  ComPtr<IAudioSessionManager2> manager = ActivateSessionManager(endpointId);
  ComPtr<IAudioSessionControl2> found;
  ForEachSession(endpointId, *manager.Get(),
                 [&](const ComPtr<IAudioSessionControl2>& control, const AppSession& session) {
                   if (session.sessionId != sessionId) {
                     return false;
                   }
                   // Keeps the control beyond the walk, whose own pointers are gone by the time
                   // the mute is set. Returning true then ends the walk, as a session id is
                   // unique.
                   found = control;
                   return true;
                 });
  // No platform call failed on this path, so the error names none and its description is just the
  // fixed message.
  if (!found) {
    throw device_not_available_error();  // the session has ended
  }
  ComPtr<ISimpleAudioVolume> volume;
  ThrowIfFailed(found->QueryInterface(Internal::kSimpleAudioVolumeId, volume.ReceiveVoid()),
                "IAudioSessionControl2::QueryInterface(ISimpleAudioVolume)");
  // The null event context means that listeners for volume changes get nothing to tell them who
  // made this one.
  ThrowIfFailed(volume->SetMute(muted ? TRUE : FALSE, nullptr), "ISimpleAudioVolume::SetMute");
}

// The endpoints are settled once, at the call: for an empty id, one that becomes active later is
// not watched, and with none active the subscription is valid but watches nothing. Callbacks may
// begin before this returns, since the first endpoint is live while later ones are still being
// registered.
std::unique_ptr<AppSessionSubscription> SubscribeToAppSessions(const std::string& endpointId,
                                                               AppSessionChangeCallback callback) {
  auto registration = std::make_unique<AppSessionRegistration>(std::move(callback));
  // A failure undoes what was registered before it, through the destructor.
  for (const std::string& id : Targets(endpointId)) {
    registration->Watch(id);
  }
  return registration;
}

// On Windows the sizes are compared first because this form of std::equal reads as many characters
// from `b` as `a` has. Two empty names are equal, which matters to callers because an unreadable
// process has an empty name.
bool SameExecutable(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // Windows' file names ignore case; ASCII folding covers executable names
  // in practice.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // The parameters are unsigned char because std::tolower is undefined for negative
           // values, which bytes from 0x80 up would be where char is signed.
           return std::tolower(x) == std::tolower(y);
         });
#else
  return a == b;
#endif
}

}  // namespace Velquist::Audio
