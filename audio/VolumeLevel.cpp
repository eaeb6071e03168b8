#include "audio/VolumeLevel.h"

#include <windows.h>
#include <endpointvolume.h>

#include <algorithm>
#include <cmath>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"

namespace Velquist::Audio {

float ReadVolumeLevel(const std::string& id) {
  Internal::ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  float level = 0.0f;
  if (FAILED(volume->GetMasterVolumeLevelScalar(&level))) {
    throw device_not_available_error();
  }
  return std::clamp(level, 0.0f, 1.0f);
}

// Unlike a mute flag's, a failed change is an error: a turn of the dial that
// the endpoint refused then shows as one.
void SetVolumeLevel(const std::string& id, float level) {
  Internal::ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  if (FAILED(volume->SetMasterVolumeLevelScalar(clamped, nullptr))) {
    throw device_not_available_error();
  }
}

}  // namespace Velquist::Audio
