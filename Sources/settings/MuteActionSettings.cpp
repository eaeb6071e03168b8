#include "Sources/settings/MuteActionSettings.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "Sources/targets/CommunicationsRole.h"
#include "Sources/targets/SpecialDeviceIds.h"

namespace {

using nlohmann::json;

// Where the key's target comes from.
enum class TargetSource {
  ChosenSet,      // a non-empty "deviceIDs" of usable strings
  DeviceId,       // a usable "deviceID"
  SystemDefault,  // neither member: the system's default microphone
  None,           // a wrongly typed "deviceIDs" or "deviceID", or not an object
};

bool HasEmbeddedNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// A string member's value as it can be used: a string without a NUL, which
// would cut the text short wherever it is handed to the system.
bool IsUsableString(const json& value) {
  return value.is_string() && !HasEmbeddedNul(value.get_ref<const std::string&>());
}

// The JSON type of a value as a log line names it.
std::string TypeOf(const json& value) {
  if (value.is_string() && HasEmbeddedNul(value.get_ref<const std::string&>())) {
    return "a string with an embedded NUL";
  }
  const std::string name = value.type_name();
  if (value.is_null()) {
    return name;
  }
  return (name == "array" || name == "object" ? "an " : "a ") + name;
}

// The member, or nullptr when it is missing (also in a non-object).
const json* Member(const json& settings, const char* name) {
  if (!settings.is_object()) {
    return nullptr;
  }
  const auto found = settings.find(name);
  return found == settings.end() ? nullptr : &*found;
}

// Reads one settings object member by member, noting every member of the
// wrong type.
class MemberReader {
 public:
  MemberReader(const json& settings, std::vector<std::string>* problems)
      : settings(settings), problems(problems) {}

  const json* Find(const char* name) const { return Member(settings, name); }

  // Notes "<name> is <type of value> (expected <wanted>); <outcome>".
  void WrongType(const char* name, const json& value, const char* wanted,
                 const std::string& outcome) const {
    Note(fmt::format("\"{}\" is {} (expected {}); {}", name, TypeOf(value), wanted, outcome));
  }
  void Note(std::string problem) const {
    if (problems != nullptr) {
      problems->push_back(std::move(problem));
    }
  }

  bool Flag(const char* name, bool fallback) const {
    const json* value = Find(name);
    if (value == nullptr) {
      return fallback;
    }
    if (!value->is_boolean()) {
      WrongType(name, *value, "a boolean", fmt::format("it counts as {}", fallback));
      return fallback;
    }
    return value->get<bool>();
  }

  // A file path; "" (the bundled sound) when missing or wrongly typed.
  std::string SoundPath(const char* name) const {
    const json* value = Find(name);
    if (value == nullptr) {
      return {};
    }
    if (!IsUsableString(*value)) {
      WrongType(name, *value, "a string", "the bundled sound plays");
      return {};
    }
    return value->get<std::string>();
  }

  // A number rounded and clamped to low..high; `fallback` when missing,
  // wrongly typed (a boolean too, which the JSON library would convert) or
  // not a number.
  int RoundedNumber(const char* name, int low, int high, int fallback) const {
    const json* value = Find(name);
    if (value == nullptr) {
      return fallback;
    }
    if (!value->is_number()) {
      WrongType(name, *value, "a number", fmt::format("it counts as {}", fallback));
      return fallback;
    }
    const double number = value->get<double>();
    if (std::isnan(number)) {
      return fallback;
    }
    return static_cast<int>(
        std::lround(std::clamp(number, static_cast<double>(low), static_cast<double>(high))));
  }

 private:
  const json& settings;
  std::vector<std::string>* const problems;
};

// A "deviceIDs" member that can name the target: an array of usable
// strings. Returns whether it is one.
bool IsUsableChosenSet(const json& ids) {
  return ids.is_array() &&
         std::all_of(ids.begin(), ids.end(), [](const json& id) { return IsUsableString(id); });
}

// The type of the first member of `ids` that is no usable string.
std::string FirstUnusableMemberType(const json& ids) {
  const auto bad =
      std::find_if(ids.begin(), ids.end(), [](const json& id) { return !IsUsableString(id); });
  return bad == ids.end() ? std::string() : TypeOf(*bad);
}

constexpr const char* kNoTarget = "the key has no target";

// Decides the target's source and notes a wrongly typed target member. An
// empty array is what no chosen set looks like, so "deviceID" decides then.
TargetSource TargetSourceOf(const json& settings, const MemberReader* reader) {
  if (!settings.is_object()) {
    return TargetSource::None;
  }
  if (const json* ids = Member(settings, "deviceIDs")) {
    if (!IsUsableChosenSet(*ids)) {
      if (reader != nullptr) {
        if (ids->is_array()) {
          reader->Note(fmt::format("\"deviceIDs\" holds {} (expected strings only); {}",
                                   FirstUnusableMemberType(*ids), kNoTarget));
        } else {
          reader->WrongType("deviceIDs", *ids, "an array of strings", kNoTarget);
        }
      }
      return TargetSource::None;
    }
    if (!ids->empty()) {
      return TargetSource::ChosenSet;
    }
  }
  const json* id = Member(settings, "deviceID");
  if (id == nullptr) {
    return TargetSource::SystemDefault;
  }
  if (!IsUsableString(*id)) {
    if (reader != nullptr) {
      reader->WrongType("deviceID", *id, "a string", kNoTarget);
    }
    return TargetSource::None;
  }
  return TargetSource::DeviceId;
}

PressMode PressModeOf(const MemberReader& reader) {
  if (const json* mode = reader.Find("pressMode")) {
    if (!IsUsableString(*mode)) {
      reader.WrongType("pressMode", *mode, "a string", "\"ptt\" decides");
    } else {
      const auto& name = mode->get_ref<const std::string&>();
      if (name == "toggle") {
        return PressMode::Toggle;
      }
      if (name == "holdToTalk") {
        return PressMode::HoldToTalk;
      }
      if (name == "pushToTalk") {
        return PressMode::PushToTalk;
      }
      if (name == "pushToMute") {
        return PressMode::PushToMute;
      }
    }
  }
  // Settings written before "pressMode" existed.
  return reader.Flag("ptt", false) ? PressMode::HoldToTalk : PressMode::Toggle;
}

}  // namespace

bool MuteActionSettings::TargetsGroup() const {
  return !deviceIDs.empty() || deviceID == SpecialDeviceIds::AllInputs;
}

std::vector<std::string> MuteActionSettings::TargetIds() const {
  return deviceIDs.empty() ? std::vector<std::string>{deviceID} : deviceIDs;
}

void ConvertSettings(const json& stored, MuteActionSettings& settings,
                     std::vector<std::string>& problems) {
  settings = MuteActionSettings{};
  if (!stored.is_object()) {
    problems.push_back(
        fmt::format("the settings are {} (expected an object); {}", TypeOf(stored), kNoTarget));
    return;
  }
  const MemberReader reader(stored, &problems);
  switch (TargetSourceOf(stored, &reader)) {
    case TargetSource::ChosenSet:
      settings.deviceIDs = stored.at("deviceIDs").get<std::vector<std::string>>();
      break;
    case TargetSource::DeviceId:
      settings.deviceID = stored.at("deviceID").get<std::string>();
      break;
    case TargetSource::SystemDefault:
      // Asked afresh on every such conversion: the default follows the system.
      // Where the platform has no communications role, that id would only
      // name the default under another name, which the page does not offer.
      settings.deviceID = !PlatformHasCommunicationsRole() ||
                                  MapSpecialDeviceId(SpecialDeviceIds::CommunicationsInput).empty()
                              ? SpecialDeviceIds::DefaultInput
                              : SpecialDeviceIds::CommunicationsInput;
      break;
    case TargetSource::None:
      break;  // both stay empty
  }
  settings.feedbackSounds = reader.Flag("feedbackSounds", true);
  settings.pressMode = PressModeOf(reader);
  settings.feedbackVolume = reader.RoundedNumber("feedbackVolume", 0, 100, 100);
  settings.muteSound = reader.SoundPath("muteSound");
  settings.unmuteSound = reader.SoundPath("unmuteSound");
  settings.step =
      reader.RoundedNumber("step", MuteActionSettings::kMinimumStep,
                           MuteActionSettings::kMaximumStep, MuteActionSettings::kDefaultStep);
  settings.hardMute = reader.Flag("hardMute", false);
  settings.muteOnStart = reader.Flag("muteOnStart", false);
}

void from_json(const json& stored, MuteActionSettings& settings) {
  std::vector<std::string> problems;
  ConvertSettings(stored, settings, problems);
}

bool ConversionIsFixed(const json& stored, const MuteActionSettings& /*settings*/) {
  return TargetSourceOf(stored, nullptr) != TargetSource::SystemDefault;
}
