// Operations by id on the cached endpoint-volume interface that survive the
// interface having died unnoticed (its endpoint left the active state and
// came back while nobody listened for device changes).
//
//   bool muted = OnLiveEndpointVolume(id, [](const ComPtr<IAudioEndpointVolume>& volume) {
//     return ReadFlag(*volume.Get());   // throws endpoint_invalidated_error when dead
//   });
#pragma once

#include <windows.h>
#include <endpointvolume.h>

#include <string>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio::Internal {

// Throws endpoint_invalidated_error naming `call` for AUDCLNT_E_DEVICE_INVALIDATED.
inline void ThrowIfInvalidated(HRESULT result, const char* call) {
  if (result == kDeviceInvalidated) {
    throw endpoint_invalidated_error(call, result);
  }
}

// The same, and device_not_available_error naming `call` for every other
// failure.
inline void ThrowIfFailed(HRESULT result, const char* call) {
  ThrowIfInvalidated(result, call);
  if (FAILED(result)) {
    throw device_not_available_error(call, result);
  }
}

// Runs `operation` on the cached interface of `id`; when it throws
// endpoint_invalidated_error, drops that interface and runs the operation once
// more on a fresh activation, whose errors pass on.
template <typename Operation>
auto OnLiveEndpointVolume(const std::string& id, Operation&& operation) {
  ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  try {
    return operation(volume);
  } catch (const endpoint_invalidated_error&) {
    ForgetStaleEndpointVolume(id, volume.Get());
  }
  return operation(LookupEndpointVolume(id));
}

}  // namespace Velquist::Audio::Internal
