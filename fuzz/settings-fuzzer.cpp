// The key settings' conversion from whatever JSON a host or a settings page
// stores, with and without a communications microphone in the system (the
// first byte chooses). Invariants: the conversion never raises; the same JSON
// gives the same settings and the same problems; a conversion said to be
// fixed gives the same settings after the system's defaults change; and
// settings with a problem in their target have no target.
#include <cstdint>
#include <string>
#include <vector>

#include "Sources/settings/MuteActionSettings.h"
#include "sdk/ESDBoundedJson.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace {

struct Converted {
  MuteActionSettings settings;
  std::vector<std::string> problems;
};

Converted ConvertOrTrap(const nlohmann::json& json) {
  Converted converted;
  try {
    ConvertSettings(json, converted.settings, converted.problems);
  } catch (...) {
    __builtin_trap();  // a conversion that raises would drop the host's event
  }
  return converted;
}

bool NamesNoTarget(const std::vector<std::string>& problems) {
  for (const std::string& problem : problems) {
    if (problem.find("no target") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  auto& system = SimAudio::System();
  system.Load(SimAudio::BuiltinScenario());
  const bool withoutCommunications = (data[0] & 1) != 0;
  if (withoutCommunications) {
    system.SetDefault(eCapture, eCommunications, std::nullopt);
  }
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  nlohmann::json settings;
  try {
    settings = ESDBoundedJson::Parse(text);
  } catch (const nlohmann::json::exception&) {
    return 0;
  } catch (const ESDBoundedJson::depth_error&) {
    return 0;
  }
  const Converted converted = ConvertOrTrap(settings);
  const Converted again = ConvertOrTrap(settings);
  // The same JSON, the same settings and the same lines in the log.
  if (converted.settings != again.settings || converted.problems != again.problems) {
    __builtin_trap();
  }
  MuteActionSettings plain;
  from_json(settings, plain);
  if (plain != converted.settings) {
    __builtin_trap();
  }
  if (NamesNoTarget(converted.problems) &&
      (!converted.settings.deviceID.empty() || !converted.settings.deviceIDs.empty())) {
    __builtin_trap();
  }
  if (ConversionIsFixed(settings, converted.settings)) {
    // The other communications default: a fixed conversion does not see it.
    if (withoutCommunications) {
      system.Load(SimAudio::BuiltinScenario());
    } else {
      system.SetDefault(eCapture, eCommunications, std::nullopt);
    }
    if (ConvertOrTrap(settings).settings != converted.settings) {
      __builtin_trap();
    }
  }
  system.Flush();
  return 0;
}
