#include "audio/MuteControl.h"

#include <windows.h>
#include <endpointvolume.h>

#include <utility>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/DeviceLookup.h"
#include "audio/internal/PlatformRegistration.h"
#include "audio/internal/VolumeCOMCallback.h"

namespace Velquist::Audio {

using Internal::ComPtr;

namespace {

void SetMuteFlag(const std::string& id, BOOL muted) {
  ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  // Not examined: setting the flag the endpoint already has is no error, and
  // a change the platform does not apply is not reported.
  volume->SetMute(muted, nullptr);
}

}  // namespace

// A failed query (an endpoint that has gone, a server that cannot be
// reached) is an error: reading it as "not muted" would make a key show a
// state the endpoint may not have, and a mute key play its sound for a change
// that never happened.
bool ReadMuteState(const std::string& id) {
  ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  BOOL muted = FALSE;
  if (FAILED(volume->GetMute(&muted))) {
    throw device_not_available_error();
  }
  return muted != FALSE;
}

void MuteEndpoint(const std::string& id) { SetMuteFlag(id, TRUE); }

void UnmuteEndpoint(const std::string& id) { SetMuteFlag(id, FALSE); }

std::unique_ptr<MuteChangeSubscription> SubscribeToVolumeChanges(const std::string& id,
                                                                 VolumeChangeCallback callback) {
  ComPtr<IAudioEndpointVolume> volume = LookupEndpointVolume(id);
  ComPtr<VolumeCOMCallback> notifier(new VolumeCOMCallback(std::move(callback)));
  if (volume->RegisterControlChangeNotify(notifier.Get()) != S_OK) {
    throw operation_not_supported_error();  // the local references free the notifier
  }
  return std::make_unique<Internal::PlatformRegistration<MuteChangeSubscription,
                                                         IAudioEndpointVolume, VolumeCOMCallback>>(
      std::move(volume), std::move(notifier), &IAudioEndpointVolume::UnregisterControlChangeNotify);
}

std::unique_ptr<MuteChangeSubscription> SubscribeToMuteChanges(const std::string& id,
                                                               MuteChangeCallback callback) {
  return SubscribeToVolumeChanges(
      id, [callback = std::move(callback)](const VolumeState& state) { callback(state.isMuted); });
}

}  // namespace Velquist::Audio
