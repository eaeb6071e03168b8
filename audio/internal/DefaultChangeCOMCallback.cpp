/*
 * Passes changes of the default audio device on to one callback, as a direction, a role and a
 * UTF-8 endpoint id. The other device notifications are accepted and ignored. Exceptions are
 * stopped before they can reach the platform's calling thread.
 */
#include "audio/internal/DefaultChangeCOMCallback.h"

#include <string>
#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/NotificationGuard.h"

namespace Velquist::Audio {

DefaultChangeCOMCallback::DefaultChangeCOMCallback(DefaultChangeCallback callback)
    : callback_(std::move(callback)) {}

// The interface requires this method, but a device's state does not matter here, so it just
// answers success.
HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceStateChanged(LPCWSTR, DWORD) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceAdded(LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceRemoved(LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDefaultDeviceChanged(EDataFlow flow,
                                                                           ERole role, LPCWSTR id) {
  AudioDeviceRole ourRole;
  // The platform notifies once per role, so a device made default for all three roles leads to two
  // callbacks: Default for eConsole and Communications for eCommunications.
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
  Internal::CallWithoutThrowing([&] {
    // A null id means that no device is left as default for this flow and role; the callback then
    // gets an empty string.
    const std::string utf8Id = id == nullptr ? std::string() : WideToUtf8(id);
    callback_(direction, ourRole, utf8Id);
  });
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnPropertyValueChanged(LPCWSTR,
                                                                           const PROPERTYKEY) {
  return S_OK;
}

}  // namespace Velquist::Audio
