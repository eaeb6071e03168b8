#include <string>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/EndpointRoles.h"
#include "runtime/InjectedFailures.h"
#include "runtime/Utf16.h"

namespace standin {
namespace {

bool IsFlow(EDataFlow flow) { return flow == eRender || flow == eCapture || flow == eAll; }

class DeviceEnumerator final : public ComObject<IMMDeviceEnumerator> {
 public:
  explicit DeviceEnumerator(AudioBackend& backend) : backend_(backend) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIMMDeviceEnumerator);
  }

  HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                               IMMDeviceCollection** ppDevices) override {
    if (ppDevices == nullptr) return E_POINTER;
    *ppDevices = nullptr;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::EnumAudioEndpoints);
        FAILED(injected))
      return injected;
    if (!IsFlow(dataFlow) || dwStateMask == 0 ||
        (dwStateMask & ~DWORD{DEVICE_STATEMASK_ALL}) != 0) {
      return E_INVALIDARG;
    }
    *ppDevices = NewDeviceCollection(backend_, backend_.EndpointIds(dataFlow, dwStateMask));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                    IMMDevice** ppEndpoint) override {
    if (ppEndpoint == nullptr) return E_POINTER;
    *ppEndpoint = nullptr;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::GetDefaultAudioEndpoint);
        FAILED(injected))
      return injected;
    if ((dataFlow != eRender && dataFlow != eCapture) || !IsRole(role)) return E_INVALIDARG;
    auto id = backend_.DefaultEndpoint(dataFlow, role);
    if (!id) return E_NOTFOUND;
    *ppEndpoint = NewDevice(backend_, std::move(*id));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) override {
    if (pwstrId == nullptr || ppDevice == nullptr) return E_POINTER;
    *ppDevice = nullptr;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::GetDevice); FAILED(injected))
      return injected;
    std::string id = ToUtf8(pwstrId);
    if (!backend_.OpenEndpoint(id)) return E_NOTFOUND;
    *ppDevice = NewDevice(backend_, std::move(id));
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE
  RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    if (pClient == nullptr) return E_POINTER;
    if (const HRESULT injected =
            InjectedFailure(PlatformOperation::RegisterEndpointNotificationCallback);
        FAILED(injected))
      return injected;
    return backend_.RegisterEndpointClient(pClient);
  }

  HRESULT STDMETHODCALLTYPE
  UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) override {
    if (pClient == nullptr) return E_POINTER;
    return backend_.UnregisterEndpointClient(pClient);
  }

 private:
  AudioBackend& backend_;
};

}  // namespace

IMMDeviceEnumerator* NewDeviceEnumerator(AudioBackend& backend) {
  return new DeviceEnumerator(backend);
}

}  // namespace standin
