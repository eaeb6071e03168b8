#include "audio/internal/DefaultChangeCOMCallback.h"

#include <string>
#include <utility>

#include "audio/AudioDevices.h"
#include "audio/internal/NotificationGuard.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

DefaultChangeCOMCallback::DefaultChangeCOMCallback(DefaultChangeCallback callback)
    : callback_(std::move(callback)) {}

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) {
    return E_POINTER;
  }
  if (Internal::SameGuid(iid, Internal::kUnknownId) ||
      Internal::SameGuid(iid, Internal::kMMNotificationClientId)) {
    *object = static_cast<IMMNotificationClient*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DefaultChangeCOMCallback::AddRef() {
  return referenceCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG STDMETHODCALLTYPE DefaultChangeCOMCallback::Release() {
  // acq_rel: the thread that frees the object must see every other thread's
  // last use of it.
  const std::uint32_t remaining = referenceCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (remaining == 0) {
    delete this;
  }
  return remaining;
}

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceStateChanged(LPCWSTR, DWORD) {
  return S_OK;
}

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceAdded(LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDeviceRemoved(LPCWSTR) { return S_OK; }

HRESULT STDMETHODCALLTYPE DefaultChangeCOMCallback::OnDefaultDeviceChanged(EDataFlow flow,
                                                                           ERole role, LPCWSTR id) {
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
  Internal::CallWithoutThrowing([&] {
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
