/*
 * Answers a settings page that asks for the audio endpoints. Once the payload's event matches,
 * both directions are listed and the special ids resolved anew, with nothing kept between
 * requests. The reply leaves through the action that was asked.
 */
#include "Sources/settings/DeviceListRequest.h"

#include <string>

#include "Sources/targets/CommunicationsRole.h"
#include "Sources/targets/SpecialDeviceIds.h"
#include "audio/AudioDevices.h"
#include "sdk/ESDAction.h"

using Velquist::Audio::AudioDeviceDirection;
using Velquist::Audio::ListAudioDevices;

nlohmann::json DeviceListReply() {
  nlohmann::json reply;
  reply["event"] = "getDeviceList";
  reply["outputDevices"] = ListAudioDevices(AudioDeviceDirection::Output);
  reply["inputDevices"] = ListAudioDevices(AudioDeviceDirection::Input);
  nlohmann::json defaults = nlohmann::json::object();
  // Pointers, since an initializer list of strings would copy each one.
  for (const std::string* special :
       {&SpecialDeviceIds::DefaultInput, &SpecialDeviceIds::DefaultOutput}) {
    defaults[*special] = MapSpecialDeviceId(*special);
  }
  if (PlatformHasCommunicationsRole()) {
    for (const std::string* special :
         {&SpecialDeviceIds::CommunicationsInput, &SpecialDeviceIds::CommunicationsOutput}) {
      defaults[*special] = MapSpecialDeviceId(*special);
    }
  }
  reply["defaultDevices"] = std::move(defaults);
  return reply;
}

void HandleDeviceListRequest(ESDAction& action, const nlohmann::json& payload) {
  // Stays empty for a non-object, a missing member or a non-string, so these all take the return
  // below; get<std::string>() would throw on {"event":7}.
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
  action.SendToPropertyInspector(DeviceListReply());
}
