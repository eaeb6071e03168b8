// Reading and setting an endpoint's mute flag, and mute-change notifications.
// Every operation throws device_not_available_error for an unknown id and
// operation_not_supported_error for an endpoint without volume control.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "audio/AudioDeviceTypes.h"

namespace Velquist::Audio {

bool ReadMuteState(const std::string& id);
void MuteEndpoint(const std::string& id);
void UnmuteEndpoint(const std::string& id);

// Called with the endpoint's current mute flag after every volume-state
// change, on the platform's notification thread, never on the subscriber's.
using MuteChangeCallback = std::function<void(bool isMuted)>;

// One registration; destroying it unregisters. Unregistering has finished
// when the destructor returns, apart from a callback already running.
class MuteChangeSubscription {
 public:
  virtual ~MuteChangeSubscription() = default;
};

// Never returns empty; also throws operation_not_supported_error when the
// registration is refused.
std::unique_ptr<MuteChangeSubscription> SubscribeToMuteChanges(const std::string& id,
                                                               MuteChangeCallback callback);

}  // namespace Velquist::Audio
