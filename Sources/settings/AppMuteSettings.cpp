#include "Sources/settings/AppMuteSettings.h"

#include <fmt/format.h>

namespace {

using nlohmann::json;

// A string member that can be handed to the system: no embedded NUL.
bool IsUsableString(const json& value) {
  return value.is_string() && value.get_ref<const std::string&>().find('\0') == std::string::npos;
}

// Reads "appName" or "deviceID": "" when missing; `usable` false, with a line
// in `problems`, when it is of the wrong type.
std::string StringMember(const json& stored, const char* name, const char* outcome, bool& usable,
                         std::vector<std::string>& problems) {
  usable = true;
  const auto found = stored.find(name);
  if (found == stored.end()) {
    return {};
  }
  if (!IsUsableString(*found)) {
    usable = false;
    problems.push_back(fmt::format("\"{}\" is {} (expected a string without NUL); {}", name,
                                   found->type_name(), outcome));
    return {};
  }
  return found->get<std::string>();
}

}  // namespace

void ConvertSettings(const json& stored, AppMuteSettings& settings,
                     std::vector<std::string>& problems) {
  settings = AppMuteSettings{};
  if (!stored.is_object()) {
    problems.push_back(fmt::format("the settings are a {} (expected an object); the key has no app",
                                   stored.type_name()));
    return;
  }
  bool usable = true;
  settings.appName = StringMember(stored, "appName", "the key has no app", usable, problems);
  settings.deviceID =
      StringMember(stored, "deviceID", "the key has no microphone", usable, problems);
  settings.noTarget = !usable;

  // The press mode and the sounds are read as a toggle key reads them. Its
  // target members are not the app key's: an empty "deviceID" keeps that
  // conversion from asking the system for its default microphone.
  json shared = stored;
  shared["deviceID"] = "";
  shared.erase("deviceIDs");
  std::vector<std::string> sharedProblems;
  MuteActionSettings toggle;
  ConvertSettings(shared, toggle, sharedProblems);
  problems.insert(problems.end(), sharedProblems.begin(), sharedProblems.end());
  settings.pressMode = toggle.pressMode;
  settings.feedbackSounds = toggle.feedbackSounds;
  settings.feedbackVolume = toggle.feedbackVolume;
  settings.muteSound = toggle.muteSound;
  settings.unmuteSound = toggle.unmuteSound;
}

bool ConversionIsFixed(const json& /*json*/, const AppMuteSettings& /*settings*/) { return true; }
