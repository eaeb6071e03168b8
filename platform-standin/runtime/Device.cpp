/*
 * Presents one audio endpoint as a COM device that stores only its id and asks the backend for
 * anything that can change. Activate leads onward: it gives a client a session manager or a volume
 * interface for the same id. OpenPropertyStore turns the endpoint's names into a store that no
 * longer follows the backend. Objects and strings handed out belong to the caller.
 */
#include <cstdint>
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

class Device final : public ComObject<IMMDevice> {
 public:
  Device(AudioBackend& owner, std::string endpointId)
      : backend(owner), id(std::move(endpointId)), wideId(ToUtf16(id)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIMMDevice);
  }

  HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD /*dwClsCtx*/,
                                     PROPVARIANT* /*pActivationParams*/,
                                     void** ppInterface) override {
    if (const HRESULT started = StartOperation(ppInterface, PlatformOperation::DeviceActivate);
        FAILED(started)) {
      return started;
    }
    if (iid == kIidIAudioSessionManager2 || iid == kIidIAudioSessionManager) {
      // As Windows: only an active endpoint has sessions.
      const auto facts = backend.Facts(id);
      if (!facts || facts->state != DEVICE_STATE_ACTIVE) {
        return kDeviceInvalidated;
      }
      // The new manager's single reference passes straight to the caller, so no AddRef is needed.
      // The out parameter is untyped, so the pointer is first converted to the exact interface
      // that was asked for.
      IAudioSessionManager2* manager = NewSessionManager(backend, id);
      *ppInterface = iid == kIidIAudioSessionManager2
                         ? static_cast<void*>(manager)
                         : static_cast<void*>(static_cast<IAudioSessionManager*>(manager));
      return S_OK;
    }
    if (iid != kIidIAudioEndpointVolume) {
      return E_NOINTERFACE;
    }
    // The number identifies this activation, not the endpoint: one volume interface can go stale
    // while another, activated later on the same id, still works.
    std::uint64_t activation = 0;
    const HRESULT result = backend.ActivateEndpointVolume(id, activation);
    if (FAILED(result)) {
      return result;
    }
    *ppInterface = NewEndpointVolume(backend, id, activation);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD stgmAccess,
                                              IPropertyStore** ppProperties) override {
    if (const HRESULT started =
            StartOperation(ppProperties, PlatformOperation::DeviceOpenPropertyStore);
        FAILED(started)) {
      return started;
    }
    if (stgmAccess != STGM_READ) {
      return E_ACCESSDENIED;
    }
    const auto facts = backend.Facts(id);
    if (!facts) {
      return kDeviceInvalidated;
    }
    if (!facts->offersPropertyStore) {
      return E_FAIL;
    }
    // The store is a snapshot, as a store opened on Windows reads its values once.
    std::vector<std::pair<PROPERTYKEY, std::wstring>> values;
    // An absent name adds no entry, which keeps it distinct from a name that is present but empty.
    if (facts->friendlyName) {
      values.emplace_back(kDeviceFriendlyNameKey, ToUtf16(*facts->friendlyName));
    }
    if (facts->interfaceName) {
      values.emplace_back(kInterfaceFriendlyNameKey, ToUtf16(*facts->interfaceName));
    }
    if (facts->description) {
      values.emplace_back(kDeviceDescriptionKey, ToUtf16(*facts->description));
    }
    *ppProperties = NewPropertyStore(std::move(values));
    return S_OK;
  }

  // Answers from the text converted at construction, without asking the backend, so the id can
  // still be read after the endpoint is gone.
  HRESULT STDMETHODCALLTYPE GetId(LPWSTR* ppstrId) override {
    if (const HRESULT started = StartOperation(ppstrId, PlatformOperation::DeviceGetId);
        FAILED(started)) {
      return started;
    }
    *ppstrId = CoTaskMemCopy(wideId);
    return *ppstrId != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT STDMETHODCALLTYPE GetState(DWORD* pdwState) override {
    if (const HRESULT checked = CheckArgument(pdwState, PlatformOperation::DeviceGetState);
        FAILED(checked)) {
      return checked;
    }
    // Windows keeps removed endpoints as "not present".
    const auto facts = backend.Facts(id);
    *pdwState = facts ? facts->state : DWORD{DEVICE_STATE_NOTPRESENT};
    return S_OK;
  }

 private:
  AudioBackend& backend;
  // Has to stay declared before wideId, which is built from it: members are initialised in
  // declaration order, and the constructor's argument has been moved from by then.
  const std::string id;
  const std::wstring wideId;
};

}  // namespace

IMMDevice* NewDevice(AudioBackend& backend, std::string id) {
  return new Device(backend, std::move(id));
}

}  // namespace Standin
