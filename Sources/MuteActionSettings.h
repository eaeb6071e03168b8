// The settings of a mute, unmute or toggle key, as the host stores them and
// the property inspector writes them:
//   {"deviceID": "com.velquist.calmline.deviceIds.defaultInput", "feedbackSounds": true, "ptt":
//   false}
#pragma once

#include <nlohmann/json.hpp>
#include <string>

struct MuteActionSettings {
  // A concrete endpoint id or one of SpecialDeviceIds.
  std::string deviceID;
  bool feedbackSounds = true;
  // Push-to-talk; only the toggle action reads it.
  bool ptt = false;

  bool operator==(const MuteActionSettings& other) const {
    return deviceID == other.deviceID && feedbackSounds == other.feedbackSounds && ptt == other.ptt;
  }
  bool operator!=(const MuteActionSettings& other) const { return !(*this == other); }
};

// Missing members take their defaults; a missing "deviceID" becomes the
// communications microphone's special id when the system has one, else the
// default microphone's. Raises the JSON library's type errors for a
// non-object or a member of the wrong type.
void from_json(const nlohmann::json& json, MuteActionSettings& settings);
