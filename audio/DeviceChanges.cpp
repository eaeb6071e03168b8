/*
 * Subscribes to device changes through the registration shared with default changes, whose
 * callback slot stays null here.
 */
#include "audio/DeviceChanges.h"

#include <utility>

#include "audio/internal/EndpointChangeRegistration.h"

namespace Velquist::Audio {

std::unique_ptr<DeviceChangeSubscription> SubscribeToDeviceChanges(DeviceChangeCallback callback) {
  return Internal::RegisterEndpointChanges<DeviceChangeSubscription>(
      {nullptr, std::move(callback)});
}

}  // namespace Velquist::Audio
