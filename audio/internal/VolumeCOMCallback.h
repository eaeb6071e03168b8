// The object the platform calls after every volume-state change of one
// endpoint. Held by a VolumeChangeSubscription and, while registered, by the
// platform; it frees itself when the last reference goes.
#pragma once

#include <windows.h>
#include <endpointvolume.h>

#include "audio/MuteControl.h"
#include "audio/internal/ComCallback.h"
#include "audio/internal/PlatformIds.h"

namespace Velquist::Audio {

class VolumeCOMCallback final
    : public Internal::ComCallback<IAudioEndpointVolumeCallback,
                                   Internal::kAudioEndpointVolumeCallbackId> {
 public:
  // Starts with no reference; wrap it in a ComPtr at once.
  explicit VolumeCOMCallback(VolumeChangeCallback callback);

  // Runs on the platform's notification thread: calls the callback with the
  // endpoint's current mute flag and master level, synchronously, taking no
  // lock.
  HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

 private:
  ~VolumeCOMCallback() override = default;

  const VolumeChangeCallback callback_;
};

}  // namespace Velquist::Audio
