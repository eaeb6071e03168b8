// Endpoint objects by id, through the process-wide caches. COM must be
// initialised (multithreaded) on the calling thread.
#pragma once

#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <string>

#include "audio/internal/ComPtr.h"
#include "audio/internal/InterfaceCache.h"

namespace Velquist::Audio {

// Id -> IMMDevice, one platform lookup per id until the endpoint changes.
class DeviceCache : public Internal::InterfaceCache<IMMDevice> {
 public:
  // Created on first use (thread-safe), never destroyed.
  static DeviceCache& Instance();
};

// Id -> IAudioEndpointVolume, one activation per id until the endpoint
// changes or the interface is found stale.
class EndpointVolumeCache : public Internal::InterfaceCache<IAudioEndpointVolume> {
 public:
  static EndpointVolumeCache& Instance();
};

// A new device enumerator for one operation, or null; `result`, when given,
// receives what CoCreateInstance returned.
Internal::ComPtr<IMMDeviceEnumerator> CreateDeviceEnumerator(HRESULT* result = nullptr);

// The name the layer's errors give the enumerator's creation.
inline constexpr const char* kCreateDeviceEnumeratorCall = "CoCreateInstance(MMDeviceEnumerator)";

// A new device enumerator; throws device_not_available_error naming the
// failed creation.
Internal::ComPtr<IMMDeviceEnumerator> RequireDeviceEnumerator();

// The endpoint for `id`, cached; also disabled, absent and unplugged ones.
// Throws device_not_available_error for an id the platform does not know
// (nothing is cached then) and when no enumerator can be created, naming the
// failed call and its HRESULT.
Internal::ComPtr<IMMDevice> LookupDevice(const std::string& id);

// The endpoint's volume interface, cached. Throws device_not_available_error
// like LookupDevice, and operation_not_supported_error naming
// IMMDevice::Activate when the endpoint offers no volume interface (nothing
// is cached then).
Internal::ComPtr<IAudioEndpointVolume> LookupEndpointVolume(const std::string& id);

// Drops `id`'s cached device and volume interface: the endpoint was added,
// removed or changed state, so the next lookup asks the platform afresh.
void ForgetEndpoint(const std::string& id);

// Drops `id`'s cached volume interface if it still is `stale` (one that
// answered AUDCLNT_E_DEVICE_INVALIDATED).
void ForgetStaleEndpointVolume(const std::string& id, const IAudioEndpointVolume* stale);

}  // namespace Velquist::Audio
