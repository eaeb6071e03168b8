/*
 * Turns the audio layer's errors into log text and its device records into JSON. Storing
 * `device.state` in a record picks up the status overload by argument-dependent lookup; without it
 * the library would write the enumerator's number.
 */
#include "audio/AudioDeviceTypes.h"

#include <fmt/format.h>

#include "audio/HResultNames.h"

namespace Velquist::Audio {

std::string device_error::Description() const {
  if (call_.empty()) {
    return what();
  }
  return fmt::format("{} returned {}", call_, DescribeHResult(result_));
}

void to_json(nlohmann::json& j, const AudioDeviceRecord& device) {
  // The direction stays out: the caller lists each direction under its own member.
  j = nlohmann::json{{"id", device.id},
                     {"interfaceName", device.interfaceName},
                     {"endpointName", device.endpointName},
                     {"displayName", device.displayName},
                     {"state", device.state}};
}

void to_json(nlohmann::json& j, AudioDeviceStatus status) {
  // The last enumerator breaks out to the final assignment, so a value outside the enumeration,
  // say 7, also becomes "device_present_no_connection".
  switch (status) {
    case AudioDeviceStatus::Connected:
      j = "connected";
      return;
    case AudioDeviceStatus::DeviceNotPresent:
      j = "device_not_present";
      return;
    case AudioDeviceStatus::DeviceDisabled:
      j = "device_disabled";
      return;
    case AudioDeviceStatus::DevicePresentNoConnection:
      break;
  }
  j = "device_present_no_connection";
}

}  // namespace Velquist::Audio
