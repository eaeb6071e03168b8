// The settings of a mute, unmute or toggle key or a dial, as the host stores
// them and the property inspector writes them:
//   {"deviceID": "com.velquist.calmline.deviceIds.defaultInput", "feedbackSounds": true,
//    "pressMode": "holdToTalk", "feedbackVolume": 60, "muteSound": "C:\\Sounds\\off.wav"}
// or, for a key that controls a chosen set of endpoints:
//   {"deviceIDs": ["{0.0.1.00000000}.{headset}", "{0.0.1.00000000}.{desk}"], ...}
// A dial's also have "step": 5. A key's may say "hardMute": true and
// "muteOnStart": true.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

// How a toggle key's press and release act on its endpoint.
enum class PressMode {
  Toggle,      // a release toggles
  HoldToTalk,  // the press toggles; releasing a long press toggles back
  PushToTalk,  // the press unmutes, the release mutes after a short delay
  PushToMute,  // the press mutes, the release unmutes at once
};

struct MuteActionSettings {
  // A concrete endpoint id or one of SpecialDeviceIds. Empty, and never read
  // from the JSON, while deviceIDs names the target; empty with an empty
  // deviceIDs when the key has no target.
  std::string deviceID;
  bool feedbackSounds = true;
  // Only the toggle action reads it. Stored as "pressMode"; settings written
  // before it existed say "ptt": true for HoldToTalk.
  PressMode pressMode = PressMode::Toggle;
  // 0 (silent) to 100 (the file as it is).
  int feedbackVolume = 100;
  // Absolute paths of WAV files; empty for the bundled sounds.
  std::string muteSound;
  std::string unmuteSound;
  // The chosen set, each a concrete endpoint id or a special id; when not
  // empty it is the key's target and deviceID is not used.
  std::vector<std::string> deviceIDs;
  // Percent of level per detent that a dial turns; only the dial reads it.
  int step = kDefaultStep;
  // The keys' muting also takes the level to 0, for drivers that ignore the
  // mute flag, and unmuting gives the level back while it is still 0.
  bool hardMute = false;
  // The keys mute their target when they first appear after the plug-in
  // starts, and again after the system wakes.
  bool muteOnStart = false;

  static constexpr int kDefaultStep = 5;
  static constexpr int kMinimumStep = 1;
  static constexpr int kMaximumStep = 25;

  bool operator==(const MuteActionSettings& other) const {
    return deviceID == other.deviceID && feedbackSounds == other.feedbackSounds &&
           pressMode == other.pressMode && feedbackVolume == other.feedbackVolume &&
           muteSound == other.muteSound && unmuteSound == other.unmuteSound &&
           deviceIDs == other.deviceIDs && step == other.step && hardMute == other.hardMute &&
           muteOnStart == other.muteOnStart;
  }
  bool operator!=(const MuteActionSettings& other) const { return !(*this == other); }

  // Whether the key controls a group of endpoints (a chosen set, or every
  // microphone) rather than one endpoint.
  bool TargetsGroup() const;
  // The ids that make up the target: deviceIDs when set, else deviceID alone.
  std::vector<std::string> TargetIds() const;
};

// Each member is read on its own and never raises. Missing members take their
// defaults; a missing "deviceID" becomes the communications microphone's
// special id when the system has one, else the default microphone's (the
// system is asked only then). An empty "deviceIDs" counts as missing. A
// "pressMode" other than the four names counts as missing, and then
// "ptt": true means HoldToTalk. "feedbackVolume" is rounded and clamped to
// 0..100, "step" to 1..25.
//
// A member of the wrong type (a string with an embedded NUL counts as one)
// takes its default and adds one line to `problems`, naming the member and
// the JSON type it had. A wrongly typed "deviceID" or "deviceIDs" (also an
// array with a member that is no such string), or settings that are not an
// object, leave the key with no target: deviceID and deviceIDs both empty,
// which no endpoint answers to. Never the default device: a key must not act
// on a microphone that its settings did not name.
void ConvertSettings(const nlohmann::json& json, MuteActionSettings& settings,
                     std::vector<std::string>& problems);

// ConvertSettings without the problems, for the JSON library's get<>().
void from_json(const nlohmann::json& json, MuteActionSettings& settings);

// True when converting `json` gives the same value whatever the system's
// state: only the default for a missing "deviceID" depends on the system.
bool ConversionIsFixed(const nlohmann::json& json, const MuteActionSettings& settings);
