#include <string>
#include <vector>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/InjectedFailures.h"

namespace standin {
namespace {

// The ids as they were when the endpoints were enumerated.
class DeviceCollection final : public ComObject<IMMDeviceCollection> {
 public:
  DeviceCollection(AudioBackend& backend, std::vector<std::string> ids)
      : backend_(backend), ids_(std::move(ids)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIMMDeviceCollection);
  }

  HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) override {
    if (pcDevices == nullptr) return E_POINTER;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::CollectionGetCount);
        FAILED(injected))
      return injected;
    *pcDevices = static_cast<UINT>(ids_.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) override {
    if (ppDevice == nullptr) return E_POINTER;
    *ppDevice = nullptr;
    if (const HRESULT injected = InjectedFailure(PlatformOperation::CollectionItem);
        FAILED(injected))
      return injected;
    if (nDevice >= ids_.size()) return E_INVALIDARG;
    *ppDevice = NewDevice(backend_, ids_[nDevice]);
    return S_OK;
  }

 private:
  AudioBackend& backend_;
  const std::vector<std::string> ids_;
};

}  // namespace

IMMDeviceCollection* NewDeviceCollection(AudioBackend& backend, std::vector<std::string> ids) {
  return new DeviceCollection(backend, std::move(ids));
}

}  // namespace standin
