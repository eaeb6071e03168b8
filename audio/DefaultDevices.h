// The default endpoints per direction and role, and their change notifications.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

// The current default's id, or "" when there is none or it cannot be found.
std::string QueryDefaultDeviceId(AudioDeviceDirection direction, AudioDeviceRole role);

// Called on the platform's notification thread with the new default's id (""
// when no endpoint holds the role any more). Multimedia-role changes are not
// reported.
using DefaultChangeCallback = std::function<void(AudioDeviceDirection direction,
                                                 AudioDeviceRole role, const std::string& id)>;

class DefaultChangeSubscription {
 public:
  virtual ~DefaultChangeSubscription() = default;
};

// Never returns empty; throws like SubscribeToDeviceChanges.
std::unique_ptr<DefaultChangeSubscription> SubscribeToDefaultChanges(
    DefaultChangeCallback callback);

// Makes `id` the default for `role` unless it already is for that direction.
// Throws operation_not_supported_error when the policy-configuration object
// cannot be created and device_not_available_error when it refuses the
// change, each naming the call and its HRESULT.
void ChangeDefaultDevice(AudioDeviceDirection direction, AudioDeviceRole role,
                         const std::string& id);

}  // namespace Velquist::Audio
