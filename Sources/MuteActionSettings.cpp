#include "Sources/MuteActionSettings.h"

#include "Sources/SpecialDeviceIds.h"

void from_json(const nlohmann::json& json, MuteActionSettings& settings) {
  // Asked afresh on every conversion: the default follows the system.
  const std::string defaultDeviceId =
      MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput).empty()
          ? SpecialDeviceIds::DefaultInput
          : SpecialDeviceIds::CommunicationsInput;
  settings.deviceID = json.value("deviceID", defaultDeviceId);
  settings.feedbackSounds = json.value("feedbackSounds", true);
  settings.ptt = json.value("ptt", false);
}
