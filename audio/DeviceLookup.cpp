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

ComPtr<IMMDeviceEnumerator> CreateDeviceEnumerator() {
  ComPtr<IMMDeviceEnumerator> enumerator;
  if (FAILED(CoCreateInstance(Internal::kMMDeviceEnumeratorClassId, nullptr, CLSCTX_ALL,
                              Internal::kMMDeviceEnumeratorId, enumerator.ReceiveVoid()))) {
    enumerator.Reset();
  }
  return enumerator;
}

ComPtr<IMMDevice> LookupDevice(const std::string& id) {
  ComPtr<IMMDevice> device = DeviceCache::Instance().FindOrAdd(id, [&id] {
    ComPtr<IMMDevice> found;
    // Without an enumerator no id can be found: that is "not available" too.
    if (ComPtr<IMMDeviceEnumerator> enumerator = CreateDeviceEnumerator()) {
      const std::wstring wideId = Utf8ToWide(id);
      enumerator->GetDevice(wideId.c_str(), found.Receive());
    }
    return found;
  });
  if (!device) {
    throw device_not_available_error();
  }
  return device;
}

void ForgetEndpoint(const std::string& id) {
  EndpointVolumeCache::Instance().Forget(id);
  DeviceCache::Instance().Forget(id);
}

void ForgetStaleEndpointVolume(const std::string& id, const IAudioEndpointVolume* stale) {
  EndpointVolumeCache::Instance().ForgetIfSame(id, stale);
}

ComPtr<IAudioEndpointVolume> LookupEndpointVolume(const std::string& id) {
  ComPtr<IAudioEndpointVolume> volume = EndpointVolumeCache::Instance().FindOrAdd(id, [&id] {
    ComPtr<IMMDevice> device = LookupDevice(id);
    ComPtr<IAudioEndpointVolume> activated;
    device->Activate(Internal::kAudioEndpointVolumeId, CLSCTX_ALL, nullptr,
                     activated.ReceiveVoid());
    return activated;
  });
  if (!volume) {
    throw operation_not_supported_error();
  }
  return volume;
}

}  // namespace Velquist::Audio
