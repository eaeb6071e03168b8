#include "audio/VolumeLevel.h"

#include <windows.h>
#include <endpointvolume.h>

#include <algorithm>
#include <cmath>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/LiveEndpointVolume.h"

namespace Velquist::Audio {

using Internal::ComPtr;
using Internal::OnLiveEndpointVolume;
using Internal::ThrowIfFailed;

float ReadVolumeLevel(const std::string& id) {
  return OnLiveEndpointVolume(id, [](const ComPtr<IAudioEndpointVolume>& volume) {
    float level = 0.0f;
    ThrowIfFailed(volume->GetMasterVolumeLevelScalar(&level),
                  "IAudioEndpointVolume::GetMasterVolumeLevelScalar");
    return std::clamp(level, 0.0f, 1.0f);
  });
}

// Unlike a mute flag's, a failed change is an error: a turn of the dial that
// the endpoint refused then shows as one.
void SetVolumeLevel(const std::string& id, float level) {
  const float clamped = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
  OnLiveEndpointVolume(id, [clamped](const ComPtr<IAudioEndpointVolume>& volume) {
    ThrowIfFailed(volume->SetMasterVolumeLevelScalar(clamped, nullptr),
                  "IAudioEndpointVolume::SetMasterVolumeLevelScalar");
  });
}

}  // namespace Velquist::Audio
