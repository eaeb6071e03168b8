#include "Sources/settings/DeviceListRequest.h"

#include <string>

#include "Sources/targets/SpecialDeviceIds.h"
#include "audio/AudioDevices.h"
#include "sdk/ESDAction.h"

using Velquist::Audio::AudioDeviceDirection;
using Velquist::Audio::ListAudioDevices;

void HandleDeviceListRequest(ESDAction& action, const nlohmann::json& payload) {
  std::string event;
  if (payload.is_object()) {
    const auto member = payload.find("event");
    if (member != payload.end() && member->is_string()) {
      event = member->get<std::string>();
    }
  }
  if (event != "getDeviceList") {
    return;
  }

  nlohmann::json reply;
  reply["event"] = event;
  reply["outputDevices"] = ListAudioDevices(AudioDeviceDirection::Output);
  reply["inputDevices"] = ListAudioDevices(AudioDeviceDirection::Input);
  nlohmann::json defaults = nlohmann::json::object();
  for (const std::string* special :
       {&SpecialDeviceIds::DefaultInput, &SpecialDeviceIds::DefaultOutput,
        &SpecialDeviceIds::CommunicationsInput, &SpecialDeviceIds::CommunicationsOutput}) {
    defaults[*special] = MapSpecialDeviceId(*special);
  }
  reply["defaultDevices"] = std::move(defaults);
  action.SendToPropertyInspector(reply);
}
