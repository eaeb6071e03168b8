// The scenario loader: any text is either refused with a ScenarioError or
// gives a scenario that the simulated system takes as it is.
#include <cstdint>
#include <string>

#include "simaudio/Scenario.h"
#include "simaudio/SimulatedAudioSystem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static SimAudio::SimulatedAudioSystem* const system = new SimAudio::SimulatedAudioSystem();
  try {
    const SimAudio::Scenario scenario =
        SimAudio::ParseScenario(std::string(reinterpret_cast<const char*>(data), size));
    system->Load(scenario);
  } catch (const SimAudio::ScenarioError&) {
  }
  return 0;
}
