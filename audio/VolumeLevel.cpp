/*
 * Reads and sets an endpoint's volume as scalars, either as one master level or channel by
 * channel. Each operation passes a lambda to OnLiveEndpointVolume, which supplies the volume
 * interface it works on. Platform results go through ThrowIfFailed, so a failed call ends the
 * operation there. No state is kept here between calls.
 */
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

namespace {

// NaN is tested first because std::clamp's comparisons are all false for it and would hand it back
// unchanged. So NaN gives 0, 1.5 gives 1 and -0.2 gives 0.
float ClampedScalar(float level) {
  return std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
}

UINT ChannelCount(const ComPtr<IAudioEndpointVolume>& volume) {
  UINT count = 0;
  ThrowIfFailed(volume->GetChannelCount(&count), "IAudioEndpointVolume::GetChannelCount");
  return count;
}

}  // namespace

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
  const float clamped = ClampedScalar(level);
  OnLiveEndpointVolume(id, [clamped](const ComPtr<IAudioEndpointVolume>& volume) {
    // With a null event context, the change notification carries no GUID that tells whose change
    // it was.
    ThrowIfFailed(volume->SetMasterVolumeLevelScalar(clamped, nullptr),
                  "IAudioEndpointVolume::SetMasterVolumeLevelScalar");
  });
}

float ChannelLevels::Loudest() const {
  // max_element returns end() for an empty range, which must not be dereferenced.
  return channels.empty() ? 0.0f : *std::max_element(channels.begin(), channels.end());
}

ChannelLevels ReadChannelLevels(const std::string& id) {
  return OnLiveEndpointVolume(id, [](const ComPtr<IAudioEndpointVolume>& volume) {
    ChannelLevels levels;
    const UINT count = ChannelCount(volume);
    for (UINT channel = 0; channel < count; ++channel) {
      float level = 0.0f;
      ThrowIfFailed(volume->GetChannelVolumeLevelScalar(channel, &level),
                    "IAudioEndpointVolume::GetChannelVolumeLevelScalar");
      // Only the lower bound is enforced, so an amplified channel at 1.5 keeps its value.
      levels.channels.push_back(std::isnan(level) ? 0.0f : std::max(level, 0.0f));
    }
    return levels;
  });
}

void SetChannelLevels(const std::string& id, const ChannelLevels& levels) {
  OnLiveEndpointVolume(id, [&levels](const ComPtr<IAudioEndpointVolume>& volume) {
    // {0.8, 0.4} on a one-channel endpoint sets the master to 0.8; an empty list sets it to 0.
    if (ChannelCount(volume) != levels.channels.size()) {
      ThrowIfFailed(volume->SetMasterVolumeLevelScalar(ClampedScalar(levels.Loudest()), nullptr),
                    "IAudioEndpointVolume::SetMasterVolumeLevelScalar");
      return;
    }
    // A failure partway throws, leaving the channels before it at their new levels.
    for (UINT channel = 0; channel < levels.channels.size(); ++channel) {
      const float level = levels.channels[channel];
      ThrowIfFailed(volume->SetChannelVolumeLevelScalar(
                        channel, std::isnan(level) ? 0.0f : std::max(level, 0.0f), nullptr),
                    "IAudioEndpointVolume::SetChannelVolumeLevelScalar");
    }
  });
}

}  // namespace Velquist::Audio
