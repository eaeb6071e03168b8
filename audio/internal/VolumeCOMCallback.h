// The object the platform calls after every volume-state change of one
// endpoint. Held by a MuteChangeSubscription and, while registered, by the
// platform; it frees itself when the last reference goes.
#pragma once

#include <windows.h>
#include <endpointvolume.h>

#include <atomic>
#include <cstdint>

#include "audio/MuteControl.h"

namespace Velquist::Audio {

class VolumeCOMCallback final : public IAudioEndpointVolumeCallback {
 public:
  // Starts with no reference; wrap it in a ComPtr at once.
  explicit VolumeCOMCallback(MuteChangeCallback callback);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Runs on the platform's notification thread: calls the callback with the
  // endpoint's current mute flag, synchronously, taking no lock.
  HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

 private:
  ~VolumeCOMCallback() = default;

  const MuteChangeCallback callback_;
  // Changed by the subscription's thread and the platform's threads alike.
  std::atomic<std::uint32_t> referenceCount_{0};
};

}  // namespace Velquist::Audio
