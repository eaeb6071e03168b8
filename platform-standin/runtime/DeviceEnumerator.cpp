/*
 * Implements the device enumerator by passing lookups and client registrations to an AudioBackend.
 * Methods that give out an object clear the caller's pointer and ask the injected-failure switch
 * before they touch the backend, so a failed call leaves null behind. What the backend finds is
 * wrapped by NewDevice or NewDeviceCollection.
 */
#include <string>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/EndpointRoles.h"
#include "runtime/InjectedFailures.h"
#include "runtime/Utf16.h"

namespace Standin {
namespace {

bool IsFlow(EDataFlow flow) { return flow == eRender || flow == eCapture || flow == eAll; }

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  explicit DeviceEnumerator(AudioBackend& backend) : backend(backend) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIMMDeviceEnumerator);
  }

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                               IMMDeviceCollection** ppDevices) override {
    if (const HRESULT started = StartOperation(ppDevices, PlatformOperation::EnumAudioEndpoints);
        FAILED(started)) {
      return started;
    }
    // One unknown bit spoils the mask even beside known ones: 0x11 with DEVICE_STATEMASK_ALL (0xF)
    // masked out leaves 0x10, so the call is refused.
    if (!IsFlow(dataFlow) || dwStateMask == 0 ||
        (dwStateMask & ~DWORD{DEVICE_STATEMASK_ALL}) != 0) {
      return E_INVALIDARG;
    }
    *ppDevices = NewDeviceCollection(backend, backend.EndpointIds(dataFlow, dwStateMask));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                    IMMDevice** ppEndpoint) override {
    if (const HRESULT started =
            StartOperation(ppEndpoint, PlatformOperation::GetDefaultAudioEndpoint);
        FAILED(started)) {
      return started;
    }
    // eAll is good for listing endpoints but not here, as a default belongs to one direction.
    if ((dataFlow != eRender && dataFlow != eCapture) || !IsRole(role)) {
      return E_INVALIDARG;
    }
    auto id = backend.DefaultEndpoint(dataFlow, role);
    if (!id) {
      return E_NOTFOUND;
    }
    *ppEndpoint = NewDevice(backend, std::move(*id));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override {
    // StartOperation would check only the out-pointer, so both are tested here; a null id leaves
    // *ppDevice untouched.
    if (pwstrId == nullptr || ppDevice == nullptr) {
      return E_POINTER;
    }
    *ppDevice = nullptr;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::GetDevice); FAILED(injected)) {
      return injected;
    }
    std::string id = ToUtf8(pwstrId);
    // The backend has to see the id before it is moved into the new device.
    if (!backend.OpenEndpoint(id)) {
      return E_NOTFOUND;
    }
    *ppDevice = NewDevice(backend, std::move(id));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    if (const HRESULT checked =
            CheckArgument(pClient, PlatformOperation::RegisterEndpointNotificationCallback);
        FAILED(checked)) {
      return checked;
    }
    return backend.RegisterEndpointClient(pClient);
  }

  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    // PlatformOperation has no switch for unregistering, so only null is checked.
    if (pClient == nullptr) {
      return E_POINTER;
    }
    return backend.UnregisterEndpointClient(pClient);
  }

 private:
  // Not owned: the backend must outlive the enumerator.
  AudioBackend& backend;
};

}  // namespace

IMMDeviceEnumerator* NewDeviceEnumerator(AudioBackend& backend) {
  return new DeviceEnumerator(backend);
}

}  // namespace Standin
