/*
 * Holds a fixed list of endpoint ids and makes a new device object for an entry each time Item is
 * called. Count and indexes stay stable while endpoints come and go in the backend, because the
 * list is never refreshed.
 */
#include <string>
#include <vector>

#include "runtime/ComObject.h"
#include "runtime/ComObjects.h"
#include "runtime/InjectedFailures.h"

namespace Standin {
namespace {

// The ids as they were when the endpoints were enumerated.
class DeviceCollection final : public ComObject<IMMDeviceCollection> {
 public:
  DeviceCollection(AudioBackend& backend, std::vector<std::string> ids)
      : backend(backend), ids(std::move(ids)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return AnswerQueryInterface(riid, ppvObject, kIidIMMDeviceCollection);
  }

  HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) override {
    if (const HRESULT checked = CheckArgument(pcDevices, PlatformOperation::CollectionGetCount);
        FAILED(checked)) {
      return checked;
    }
    *pcDevices = static_cast<UINT>(ids.size());
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) override {
    if (const HRESULT started = StartOperation(ppDevice, PlatformOperation::CollectionItem);
        FAILED(started)) {
      return started;
    }
    // With two ids, 0 and 1 are accepted and 2 is refused; an empty collection refuses every
    // index. An endpoint that has since vanished still yields a device, which reports
    // DEVICE_STATE_NOTPRESENT.
    if (nDevice >= ids.size()) {
      return E_INVALIDARG;
    }
    *ppDevice = NewDevice(backend, ids[nDevice]);
    return S_OK;
  }

 private:
  AudioBackend& backend;
  const std::vector<std::string> ids;
};

}  // namespace

IMMDeviceCollection* NewDeviceCollection(AudioBackend& backend, std::vector<std::string> ids) {
  return new DeviceCollection(backend, std::move(ids));
}

}  // namespace Standin
