#include "Sources/MuteActionSettings.h"

#include <algorithm>
#include <cmath>

#include "Sources/SpecialDeviceIds.h"

namespace {

// The members of a usable "deviceIDs"; empty for anything else, so that a
// setting this version cannot read leaves the key on its "deviceID".
std::vector<std::string> ChosenSet(const nlohmann::json& json) {
  const auto member = json.find("deviceIDs");
  if (member == json.end() || !member->is_array()) {
    return {};
  }
  std::vector<std::string> ids;
  ids.reserve(member->size());
  for (const auto& id : *member) {
    if (!id.is_string()) {
      return {};
    }
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

PressMode PressModeOf(const nlohmann::json& json) {
  const auto mode = json.find("pressMode");
  if (mode != json.end() && mode->is_string()) {
    const auto& name = mode->get_ref<const std::string&>();
    if (name == "toggle") return PressMode::Toggle;
    if (name == "holdToTalk") return PressMode::HoldToTalk;
    if (name == "pushToTalk") return PressMode::PushToTalk;
    if (name == "pushToMute") return PressMode::PushToMute;
  }
  return json.value("ptt", false) ? PressMode::HoldToTalk : PressMode::Toggle;
}

int VolumeOf(const nlohmann::json& json) {
  const double volume = json.value("feedbackVolume", 100.0);
  if (std::isnan(volume)) {
    return 100;
  }
  return static_cast<int>(std::lround(std::clamp(volume, 0.0, 100.0)));
}

}  // namespace

bool MuteActionSettings::TargetsGroup() const {
  return !deviceIDs.empty() || deviceID == SpecialDeviceIds::AllInputs;
}

std::vector<std::string> MuteActionSettings::TargetIds() const {
  return deviceIDs.empty() ? std::vector<std::string>{deviceID} : deviceIDs;
}

void from_json(const nlohmann::json& json, MuteActionSettings& settings) {
  // Asked afresh on every conversion: the default follows the system.
  const std::string defaultDeviceId =
      MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput).empty()
          ? SpecialDeviceIds::DefaultInput
          : SpecialDeviceIds::CommunicationsInput;
  settings.deviceIDs = ChosenSet(json);  // finds nothing in a non-object
  settings.deviceID =
      settings.deviceIDs.empty() ? json.value("deviceID", defaultDeviceId) : std::string();
  settings.feedbackSounds = json.value("feedbackSounds", true);
  settings.pressMode = PressModeOf(json);
  settings.feedbackVolume = VolumeOf(json);
  settings.muteSound = json.value("muteSound", std::string());
  settings.unmuteSound = json.value("unmuteSound", std::string());
}
