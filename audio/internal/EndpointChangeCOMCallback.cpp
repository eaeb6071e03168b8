#include "audio/internal/EndpointChangeCOMCallback.h"

#include <string>
#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/NotificationGuard.h"
#include "audio/internal/PlatformConversions.h"

namespace Velquist::Audio {

EndpointChangeCOMCallback::EndpointChangeCOMCallback(EndpointChangeCallbacks callbacks)
    : callbacks_(std::move(callbacks)) {}

HRESULT STDMETHODCALLTYPE EndpointChangeCOMCallback::OnDeviceStateChanged(LPCWSTR id, DWORD state) {
  ReportDeviceChange(DeviceChangeKind::StateChanged, id, Internal::ToDeviceStatus(state));
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointChangeCOMCallback::OnDeviceAdded(LPCWSTR id) {
  ReportDeviceChange(DeviceChangeKind::Added, id, AudioDeviceStatus::Connected);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointChangeCOMCallback::OnDeviceRemoved(LPCWSTR id) {
  ReportDeviceChange(DeviceChangeKind::Removed, id, AudioDeviceStatus::DeviceNotPresent);
  return S_OK;
}

void EndpointChangeCOMCallback::ReportDeviceChange(DeviceChangeKind kind, LPCWSTR id,
                                                   AudioDeviceStatus state) {
  if (id == nullptr) {
    return;
  }
  // The conversion and the cache can throw (allocation) as well as the callback.
  Internal::CallWithoutThrowing("A device change notification", [&] {
    DeviceChange change;
    change.kind = kind;
    change.id = WideToUtf8(id);
    change.state = state;
    // Before the report, so that whatever the callback sets off finds the
    // endpoint's new objects, not the dead ones.
    ForgetEndpoint(change.id);
    if (callbacks_.deviceChanged) {
      callbacks_.deviceChanged(change);
    }
  });
}

HRESULT STDMETHODCALLTYPE EndpointChangeCOMCallback::OnDefaultDeviceChanged(EDataFlow flow,
                                                                            ERole role,
                                                                            LPCWSTR id) {
  if (!callbacks_.defaultChanged) {
    return S_OK;
  }
  AudioDeviceRole ourRole;
  if (role == eConsole) {
    ourRole = AudioDeviceRole::Default;
  } else if (role == eCommunications) {
    ourRole = AudioDeviceRole::Communications;
  } else {
    return S_OK;  // the multimedia role is not ours to report
  }
  const AudioDeviceDirection direction =
      flow == eCapture ? AudioDeviceDirection::Input : AudioDeviceDirection::Output;
  // The conversion can throw (allocation) as well as the callback.
  Internal::CallWithoutThrowing("A default change notification", [&] {
    const std::string utf8Id = id == nullptr ? std::string() : WideToUtf8(id);
    callbacks_.defaultChanged(direction, ourRole, utf8Id);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointChangeCOMCallback::OnPropertyValueChanged(LPCWSTR,
                                                                            const PROPERTYKEY) {
  return S_OK;
}

}  // namespace Velquist::Audio
