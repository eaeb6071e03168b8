#include "Sources/MuteActionSettings.h"

#include <algorithm>
#include <cmath>

#include "Sources/SpecialDeviceIds.h"

namespace {

// A "deviceIDs" this version can read: a non-empty array of strings.
bool IsUsableChosenSet(const nlohmann::json& json) {
  const auto member = json.find("deviceIDs");  // finds nothing in a non-object
  if (member == json.end() || !member->is_array() || member->empty()) {
    return false;
  }
  for (const auto& id : *member) {
    if (!id.is_string()) {
      return false;
    }
  }
  return true;
}

// The members of a usable "deviceIDs"; empty for anything else, so that a
// setting this version cannot read leaves the key on its "deviceID".
std::vector<std::string> ChosenSet(const nlohmann::json& json) {
  if (!IsUsableChosenSet(json)) {
    return {};
  }
  return json.at("deviceIDs").get<std::vector<std::string>>();
}

bool HasDeviceId(const nlohmann::json& json) {
  return json.is_object() && json.contains("deviceID");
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

// A number, rounded and clamped to 1..25; the default when missing.
int StepOf(const nlohmann::json& json) {
  const auto found = json.find("step");
  if (found == json.end()) {
    return MuteActionSettings::kDefaultStep;
  }
  // Type error 302 for anything but a number (also a boolean, which the
  // library would convert), as for the other members.
  if (!found->is_number()) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be number, but is ") + found->type_name(), &*found);
  }
  const double step = found->get<double>();
  if (std::isnan(step)) {
    return MuteActionSettings::kDefaultStep;
  }
  return static_cast<int>(std::lround(std::clamp<double>(step, MuteActionSettings::kMinimumStep,
                                                         MuteActionSettings::kMaximumStep)));
}

}  // namespace

bool MuteActionSettings::TargetsGroup() const {
  return !deviceIDs.empty() || deviceID == SpecialDeviceIds::AllInputs;
}

std::vector<std::string> MuteActionSettings::TargetIds() const {
  return deviceIDs.empty() ? std::vector<std::string>{deviceID} : deviceIDs;
}

void from_json(const nlohmann::json& json, MuteActionSettings& settings) {
  settings.deviceIDs = ChosenSet(json);
  if (!settings.deviceIDs.empty()) {
    settings.deviceID.clear();
  } else if (HasDeviceId(json)) {
    settings.deviceID = json.value("deviceID", std::string());
  } else {
    // Asked afresh on every such conversion: the default follows the system.
    const std::string defaultDeviceId =
        MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput).empty()
            ? SpecialDeviceIds::DefaultInput
            : SpecialDeviceIds::CommunicationsInput;
    settings.deviceID = json.value("deviceID", defaultDeviceId);
  }
  settings.feedbackSounds = json.value("feedbackSounds", true);
  settings.pressMode = PressModeOf(json);
  settings.feedbackVolume = VolumeOf(json);
  settings.muteSound = json.value("muteSound", std::string());
  settings.unmuteSound = json.value("unmuteSound", std::string());
  settings.step = StepOf(json);
}

bool ConversionIsFixed(const nlohmann::json& json, const MuteActionSettings& /*settings*/) {
  return IsUsableChosenSet(json) || HasDeviceId(json);
}
