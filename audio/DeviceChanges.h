// Endpoints arriving, leaving and changing state, as the platform reports them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

enum class DeviceChangeKind : int32_t { Added = 0, Removed = 1, StateChanged = 2 };

// One report; new members may follow, so callers name the ones they read.
struct DeviceChange {
  DeviceChangeKind kind = DeviceChangeKind::StateChanged;
  std::string id;
  // The new state for StateChanged; Connected for Added, DeviceNotPresent for
  // Removed, which is what the endpoint most likely is then: callers that
  // care ask QueryDeviceStatus.
  AudioDeviceStatus state = AudioDeviceStatus::Connected;
};

// Called on the platform's notification thread. By then the layer's caches
// have dropped the endpoint's device and volume interface, so a lookup made
// after the call (on any thread) activates afresh.
using DeviceChangeCallback = std::function<void(const DeviceChange& change)>;

class DeviceChangeSubscription {
 public:
  virtual ~DeviceChangeSubscription() = default;
};

// Never returns empty; throws device_not_available_error when no enumerator
// can be created and operation_not_supported_error when the registration is
// refused, each naming the failed call and its HRESULT.
std::unique_ptr<DeviceChangeSubscription> SubscribeToDeviceChanges(DeviceChangeCallback callback);

}  // namespace Velquist::Audio
