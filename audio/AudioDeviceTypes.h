// The audio layer's vocabulary: directions, roles, connection states, the
// device record, the error classes and the device's JSON form.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>

namespace Velquist::Audio {

enum class AudioDeviceDirection : int32_t { Output = 0, Input = 1 };
enum class AudioDeviceRole : int32_t { Default = 0, Communications = 1 };

enum class AudioDeviceStatus : int32_t {
  Connected = 0,                  // "connected"
  DeviceNotPresent = 1,           // "device_not_present"
  DeviceDisabled = 2,             // "device_disabled"
  DevicePresentNoConnection = 3,  // "device_present_no_connection"
};

struct AudioDeviceRecord {
  std::string id;
  std::string interfaceName;
  std::string endpointName;
  std::string displayName;
  AudioDeviceDirection direction = AudioDeviceDirection::Output;
  AudioDeviceStatus state = AudioDeviceStatus::Connected;
};

// Keyed by id, ordered by the ids' bytes.
using AudioDeviceMap = std::map<std::string, AudioDeviceRecord>;

// Every error of the layer. One thrown where a platform call failed also
// names that call and the HRESULT it returned, for the log; what() stays the
// class's fixed message either way.
class device_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // `call` is the failed platform call, e.g. "IAudioEndpointVolume::SetMute".
  device_error(const std::string& message, std::string call, std::int32_t result)
      : std::runtime_error(message), call_(std::move(call)), result_(result) {}

  // The failed call, or "" when no platform call failed (an id that names no
  // member of a group, say).
  const std::string& Call() const noexcept { return call_; }
  // The HRESULT that Call() returned; 0 when Call() is "".
  std::int32_t Result() const noexcept { return result_; }
  // For the log: "IAudioEndpointVolume::SetMute returned 0x88890004
  // (AUDCLNT_E_DEVICE_INVALIDATED)", or what() when no call failed.
  std::string Description() const;

 private:
  std::string call_;
  std::int32_t result_ = 0;
};

// "Device not available": the id names no endpoint, or the endpoint cannot
// be reached.
class device_not_available_error : public device_error {
 public:
  device_not_available_error() : device_error("Device not available") {}
  device_not_available_error(std::string call, std::int32_t result)
      : device_error("Device not available", std::move(call), result) {}
};

// The endpoint has left the active state since its volume control was
// activated: that activation is dead for good, even once the endpoint is back,
// and its holder opens the endpoint again. Also "Device not available".
class endpoint_invalidated_error : public device_not_available_error {
 public:
  endpoint_invalidated_error() = default;
  endpoint_invalidated_error(std::string call, std::int32_t result)
      : device_not_available_error(std::move(call), result) {}
};

// "Operation not supported": no endpoint-volume control, or a refused registration.
class operation_not_supported_error : public device_error {
 public:
  operation_not_supported_error() : device_error("Operation not supported") {}
  operation_not_supported_error(std::string call, std::int32_t result)
      : device_error("Operation not supported", std::move(call), result) {}
};

// {"displayName":..,"endpointName":..,"id":..,"interfaceName":..,"state":..}
void to_json(nlohmann::json& j, const AudioDeviceRecord& device);
// "connected", "device_not_present", "device_disabled", "device_present_no_connection"
void to_json(nlohmann::json& j, AudioDeviceStatus status);

}  // namespace Velquist::Audio
