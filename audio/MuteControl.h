// Reading and setting an endpoint's mute flag, and notifications of its
// volume state (mute flag and level).
// Every operation throws device_not_available_error for an unknown id and
// operation_not_supported_error for an endpoint without volume control (or
// one that is not active); each error names the failed platform call and
// its HRESULT.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

// By id, through the layer's cache of volume interfaces. A cached interface
// found dead (its endpoint left the active state) is dropped and the
// operation tried once more on a fresh one.
bool ReadMuteState(const std::string& id);
void MuteEndpoint(const std::string& id);
void UnmuteEndpoint(const std::string& id);

// An endpoint's volume state as a notification reports it.
struct VolumeState {
  bool isMuted = false;
  // The master level as a scalar from 0 to 1, the scale of the system's
  // volume slider, e.g. 0.42 for "42 %".
  float level = 1.0f;

  bool operator==(const VolumeState& other) const {
    return isMuted == other.isMuted && level == other.level;
  }
  bool operator!=(const VolumeState& other) const { return !(*this == other); }
};

// Called with the endpoint's current state after every volume-state change
// (mute flag or level, by this process or another), on the platform's
// notification thread, never on the subscriber's.
using VolumeChangeCallback = std::function<void(const VolumeState& state)>;
// The same notifications, with the mute flag only.
using MuteChangeCallback = std::function<void(bool isMuted)>;

// One registration of a volume-state callback (mute flag and level);
// destroying it unregisters. Unregistering has finished
// when the destructor returns, apart from a callback already running.
class VolumeChangeSubscription {
 public:
  virtual ~VolumeChangeSubscription() = default;
};

// Never returns empty; also throws operation_not_supported_error when the
// registration is refused, like every Subscribe function of the layer.
std::unique_ptr<VolumeChangeSubscription> SubscribeToVolumeChanges(const std::string& id,
                                                                   VolumeChangeCallback callback);
std::unique_ptr<VolumeChangeSubscription> SubscribeToMuteChanges(const std::string& id,
                                                                 MuteChangeCallback callback);

// One activation of an endpoint's volume control, for a holder that stays
// bound to the endpoint (a key). It works until the endpoint leaves the
// active state; from then on every call throws endpoint_invalidated_error,
// and a registration made through it hears nothing more, also after the
// endpoint is back: the holder opens the endpoint again. Callable from any
// thread.
class EndpointVolumeControl {
 public:
  // A live activation: the cached one while it still answers, else a fresh
  // one. Throws like ReadMuteState.
  static std::unique_ptr<EndpointVolumeControl> Open(const std::string& id);

  virtual ~EndpointVolumeControl() = default;
  virtual const std::string& Id() const = 0;
  // Throws device_not_available_error (endpoint_invalidated_error once dead).
  virtual bool ReadMuteState() const = 0;
  // Setting the flag the endpoint already has is no error.
  virtual void SetMuted(bool muted) const = 0;
  // Never return empty; throw endpoint_invalidated_error once dead and
  // operation_not_supported_error when the registration is refused.
  virtual std::unique_ptr<VolumeChangeSubscription> SubscribeToVolumeChanges(
      VolumeChangeCallback callback) const = 0;
  virtual std::unique_ptr<VolumeChangeSubscription> SubscribeToMuteChanges(
      MuteChangeCallback callback) const = 0;
};

}  // namespace Velquist::Audio
