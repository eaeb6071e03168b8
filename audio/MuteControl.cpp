#include "audio/MuteControl.h"

#include <windows.h>
#include <endpointvolume.h>

#include <utility>

#include "audio/AudioDeviceTypes.h"
#include "audio/internal/ComPtr.h"
#include "audio/internal/LiveEndpointVolume.h"
#include "audio/internal/PlatformRegistration.h"
#include "audio/internal/VolumeCOMCallback.h"

namespace Velquist::Audio {

using Internal::ComPtr;
using Internal::OnLiveEndpointVolume;
using Internal::ThrowIfFailed;
using Internal::ThrowIfInvalidated;

namespace {

// A failed query (an endpoint that has gone, a server that cannot be
// reached) is an error: reading it as "not muted" would make a key show a
// state the endpoint may not have, and a mute key play its sound for a change
// that never happened.
bool ReadFlag(IAudioEndpointVolume& volume) {
  BOOL muted = FALSE;
  ThrowIfFailed(volume.GetMute(&muted), "IAudioEndpointVolume::GetMute");
  return muted != FALSE;
}

// A refused change is an error like a failed read: a key that said nothing
// would leave its user believing a change that never happened. Setting the
// flag the endpoint already has succeeds (S_FALSE included).
void SetFlag(IAudioEndpointVolume& volume, bool muted) {
  ThrowIfFailed(volume.SetMute(muted ? TRUE : FALSE, nullptr), "IAudioEndpointVolume::SetMute");
}

std::unique_ptr<VolumeChangeSubscription> Register(const ComPtr<IAudioEndpointVolume>& volume,
                                                   VolumeChangeCallback callback) {
  ComPtr<VolumeCOMCallback> notifier(new VolumeCOMCallback(std::move(callback)));
  const HRESULT result = volume->RegisterControlChangeNotify(notifier.Get());
  // The local references free the notifier on both errors.
  constexpr const char* kCall = "IAudioEndpointVolume::RegisterControlChangeNotify";
  ThrowIfInvalidated(result, kCall);
  if (result != S_OK) {
    throw operation_not_supported_error(kCall, result);
  }
  return std::make_unique<Internal::PlatformRegistration<VolumeChangeSubscription,
                                                         IAudioEndpointVolume, VolumeCOMCallback>>(
      volume, std::move(notifier), &IAudioEndpointVolume::UnregisterControlChangeNotify);
}

VolumeChangeCallback MuteFlagOnly(MuteChangeCallback callback) {
  return [callback = std::move(callback)](const VolumeState& state) { callback(state.isMuted); };
}

class ActivatedVolumeControl final : public EndpointVolumeControl {
 public:
  ActivatedVolumeControl(std::string id, ComPtr<IAudioEndpointVolume> volume)
      : id_(std::move(id)), volume_(std::move(volume)) {}

  const std::string& Id() const override { return id_; }
  bool ReadMuteState() const override { return ReadFlag(*volume_.Get()); }
  void SetMuted(bool muted) const override { SetFlag(*volume_.Get(), muted); }
  std::unique_ptr<VolumeChangeSubscription> SubscribeToVolumeChanges(
      VolumeChangeCallback callback) const override {
    return Register(volume_, std::move(callback));
  }
  std::unique_ptr<VolumeChangeSubscription> SubscribeToMuteChanges(
      MuteChangeCallback callback) const override {
    return Register(volume_, MuteFlagOnly(std::move(callback)));
  }

 private:
  const std::string id_;
  const ComPtr<IAudioEndpointVolume> volume_;
};

}  // namespace

bool ReadMuteState(const std::string& id) {
  return OnLiveEndpointVolume(
      id, [](const ComPtr<IAudioEndpointVolume>& volume) { return ReadFlag(*volume.Get()); });
}

void MuteEndpoint(const std::string& id) {
  OnLiveEndpointVolume(
      id, [](const ComPtr<IAudioEndpointVolume>& volume) { SetFlag(*volume.Get(), true); });
}

void UnmuteEndpoint(const std::string& id) {
  OnLiveEndpointVolume(
      id, [](const ComPtr<IAudioEndpointVolume>& volume) { SetFlag(*volume.Get(), false); });
}

std::unique_ptr<VolumeChangeSubscription> SubscribeToVolumeChanges(const std::string& id,
                                                                   VolumeChangeCallback callback) {
  // Each attempt registers its own copy of the callback.
  return OnLiveEndpointVolume(id, [&callback](const ComPtr<IAudioEndpointVolume>& volume) {
    return Register(volume, callback);
  });
}

std::unique_ptr<VolumeChangeSubscription> SubscribeToMuteChanges(const std::string& id,
                                                                 MuteChangeCallback callback) {
  return SubscribeToVolumeChanges(id, MuteFlagOnly(std::move(callback)));
}

std::unique_ptr<EndpointVolumeControl> EndpointVolumeControl::Open(const std::string& id) {
  // The probe tells a cached interface that died unnoticed from a live one.
  ComPtr<IAudioEndpointVolume> volume =
      OnLiveEndpointVolume(id, [](const ComPtr<IAudioEndpointVolume>& candidate) {
        ReadFlag(*candidate.Get());
        return candidate;
      });
  return std::make_unique<ActivatedVolumeControl>(id, std::move(volume));
}

}  // namespace Velquist::Audio
