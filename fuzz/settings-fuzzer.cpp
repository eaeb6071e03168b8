// The key settings' conversion from whatever JSON a host or a settings page
// stores, with and without a communications microphone in the system (the
// first byte chooses).
#include <cstdint>
#include <string>

#include "Sources/MuteActionSettings.h"
#include "sdk/ESDBoundedJson.h"
#include "simaudio/SimulatedAudioSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto& system = simaudio::System();
  system.Load(simaudio::BuiltinScenario());
  if ((data[0] & 1) != 0) system.SetDefault(eCapture, eCommunications, std::nullopt);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    const nlohmann::json settings = ESDBoundedJson::Parse(text);
    MuteActionSettings converted;
    from_json(settings, converted);
    MuteActionSettings again;
    from_json(settings, again);
    if (converted != again) __builtin_trap();  // the same JSON, the same settings
  } catch (const nlohmann::json::exception&) {
  } catch (const ESDBoundedJson::depth_error&) {
  }
  system.Flush();
  return 0;
}
