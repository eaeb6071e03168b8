#include "audio/internal/DeviceLookup.h"

#include "audio/AudioDeviceTypes.h"
#include "audio/AudioDevices.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

using Internal::ComPtr;

// Both caches are never destroyed: the plug-in's registrations live until the
// process exits, so the platform's notification threads may still report a
// change, which empties the caches, while static objects are destroyed.
DeviceCache& DeviceCache::Instance() {
  static DeviceCache* const cache = new DeviceCache();
  return *cache;
}

EndpointVolumeCache& EndpointVolumeCache::Instance() {
  static EndpointVolumeCache* const cache = new EndpointVolumeCache();
  return *cache;
}

ComPtr<IMMDeviceEnumerator> CreateDeviceEnumerator(HRESULT* result) {
  ComPtr<IMMDeviceEnumerator> enumerator;
  const HRESULT created =
      CoCreateInstance(Internal::kMMDeviceEnumeratorClassId, nullptr, CLSCTX_ALL,
                       Internal::kMMDeviceEnumeratorId, enumerator.ReceiveVoid());
  if (FAILED(created)) {
    enumerator.Reset();
  }
  if (result != nullptr) {
    *result = created;
  }
  return enumerator;
}

ComPtr<IMMDeviceEnumerator> RequireDeviceEnumerator() {
  HRESULT result = S_OK;
  ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator(&result);
  if (!enumerator) {
    throw device_not_available_error(kCreateDeviceEnumeratorCall, result);
  }
  return enumerator;
}

ComPtr<IMMDevice> LookupDevice(const std::string& id) {
  // A failure throws from inside, so that nothing is cached for the id.
  return DeviceCache::Instance().FindOrAdd(id, [&id] {
    // Without an enumerator no id can be found: that is "not available" too.
    ComPtr<IMMDeviceEnumerator> enumerator = RequireDeviceEnumerator();
    const std::wstring wideId = Utf8ToWide(id);
    ComPtr<IMMDevice> found;
    const HRESULT result = enumerator->GetDevice(wideId.c_str(), found.Receive());
    if (FAILED(result) || !found) {
      throw device_not_available_error("IMMDeviceEnumerator::GetDevice", result);
    }
    return found;
  });
}

void ForgetEndpoint(const std::string& id) {
  EndpointVolumeCache::Instance().Forget(id);
  DeviceCache::Instance().Forget(id);
}

void ForgetStaleEndpointVolume(const std::string& id, const IAudioEndpointVolume* stale) {
  EndpointVolumeCache::Instance().ForgetIfSame(id, stale);
}

ComPtr<IAudioEndpointVolume> LookupEndpointVolume(const std::string& id) {
  return EndpointVolumeCache::Instance().FindOrAdd(id, [&id] {
    ComPtr<IMMDevice> device = LookupDevice(id);
    ComPtr<IAudioEndpointVolume> activated;
    const HRESULT result = device->Activate(Internal::kAudioEndpointVolumeId, CLSCTX_ALL, nullptr,
                                            activated.ReceiveVoid());
    if (FAILED(result) || !activated) {
      throw operation_not_supported_error("IMMDevice::Activate", result);
    }
    return activated;
  });
}

}  // namespace Velquist::Audio
