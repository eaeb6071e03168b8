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

// Id -> IMMDevice, one platform lookup per id for the life of the process.
class DeviceCache : public Internal::InterfaceCache<IMMDevice> {
 public:
  // Created on first use (thread-safe), destroyed at process exit.
  static DeviceCache& Instance();
};

// Id -> IAudioEndpointVolume, one activation per id for the life of the process.
class EndpointVolumeCache : public Internal::InterfaceCache<IAudioEndpointVolume> {
 public:
  static EndpointVolumeCache& Instance();
};

// A new device enumerator for one operation, or null.
Internal::ComPtr<IMMDeviceEnumerator> CreateDeviceEnumerator();

// The endpoint for `id`, cached; also disabled, absent and unplugged ones.
// Throws device_not_available_error for an id the platform does not know
// (nothing is cached then) and when no enumerator can be created.
Internal::ComPtr<IMMDevice> LookupDevice(const std::string& id);

// The endpoint's volume interface, cached. Throws device_not_available_error
// like LookupDevice, and operation_not_supported_error when the endpoint
// offers no volume interface (nothing is cached then).
Internal::ComPtr<IAudioEndpointVolume> LookupEndpointVolume(const std::string& id);

}  // namespace Velquist::Audio
