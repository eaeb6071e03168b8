// The settings of an app key, as the host stores them and its settings page
// writes them:
//   {"appName": "voicechat.exe", "deviceID": "{0.0.1.00000000}.{headset}",
//    "pressMode": "pushToTalk", "feedbackSounds": true, "feedbackVolume": 60}
// "appName" is the executable's base name; "deviceID" names one microphone
// (a concrete id, or the default or communications microphone's special id),
// and missing or "" means every capture endpoint. The press mode and the
// sound members mean what they mean on a toggle key.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "Sources/settings/MuteActionSettings.h"

struct AppMuteSettings {
  std::string appName;
  // "" for every capture endpoint.
  std::string deviceID;
  // A "deviceID" of the wrong type: the key acts on no endpoint rather than
  // on every one.
  bool noTarget = false;
  PressMode pressMode = PressMode::Toggle;
  bool feedbackSounds = true;
  int feedbackVolume = 100;  // 0 (silent) to 100
  std::string muteSound;     // absolute WAV paths; "" for the bundled sounds
  std::string unmuteSound;

  bool operator==(const AppMuteSettings& other) const {
    return appName == other.appName && deviceID == other.deviceID && noTarget == other.noTarget &&
           pressMode == other.pressMode && feedbackSounds == other.feedbackSounds &&
           feedbackVolume == other.feedbackVolume && muteSound == other.muteSound &&
           unmuteSound == other.unmuteSound;
  }
  bool operator!=(const AppMuteSettings& other) const { return !(*this == other); }
};

// Each member is read on its own and never raises; missing members take
// their defaults, and one of the wrong type takes its default and adds one
// line to `problems`, as for the other keys. Never asks the system anything,
// so the same JSON always gives the same settings.
void ConvertSettings(const nlohmann::json& json, AppMuteSettings& settings,
                     std::vector<std::string>& problems);

// Always true: the conversion never depends on the system, so an event that
// brings the same JSON again is not converted again.
bool ConversionIsFixed(const nlohmann::json& json, const AppMuteSettings& settings);
