#include "Sources/targets/SpecialDeviceIds.h"

#include "audio/DefaultDevices.h"

using Velquist::Audio::AudioDeviceDirection;
using Velquist::Audio::AudioDeviceRole;

namespace SpecialDeviceIds {
// These texts are the "deviceID" that users' stored key settings carry, so
// they must never change, although their prefix is not the product's own
// name: they keep the form they were first written in.
const std::string DefaultInput = "com.velquist.calmline.deviceIds.defaultInput";
const std::string DefaultOutput = "com.velquist.calmline.deviceIds.defaultOutput";
const std::string CommunicationsInput = "com.velquist.calmline.deviceIds.communicationsInput";
const std::string CommunicationsOutput = "com.velquist.calmline.deviceIds.communicationsOutput";
const std::string AllInputs = "com.velquist.calmline.deviceIds.allInputs";
}  // namespace SpecialDeviceIds

namespace {

struct SpecialDevice {
  const std::string& id;
  AudioDeviceDirection direction;
  AudioDeviceRole role;
};

// In the order in which ids are compared.
const SpecialDevice kSpecialDevices[] = {
    {SpecialDeviceIds::DefaultInput, AudioDeviceDirection::Input, AudioDeviceRole::Default},
    {SpecialDeviceIds::DefaultOutput, AudioDeviceDirection::Output, AudioDeviceRole::Default},
    {SpecialDeviceIds::CommunicationsInput, AudioDeviceDirection::Input,
     AudioDeviceRole::Communications},
    {SpecialDeviceIds::CommunicationsOutput, AudioDeviceDirection::Output,
     AudioDeviceRole::Communications},
};

}  // namespace

std::string MapSpecialDeviceId(const std::string& id) {
  for (const auto& special : kSpecialDevices) {
    if (id == special.id) {
      return Velquist::Audio::QueryDefaultDeviceId(special.direction, special.role);
    }
  }
  return id;
}

std::string SpecialDeviceIdFor(AudioDeviceDirection direction, AudioDeviceRole role) {
  for (const auto& special : kSpecialDevices) {
    if (direction == special.direction && role == special.role) {
      return special.id;
    }
  }
  return {};
}
