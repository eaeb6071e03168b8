// The process's one simulated system, brought up from the environment.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "simaudio/SimulatedAudioSystem.h"

namespace SimAudio {
namespace {

// HUSHKEY_AUDIO_SCENARIO unset, empty or "builtin": the built-in set;
// otherwise the scenario file it names. A file that cannot be used ends the
// process with exit code 1 and one line on standard error.
Scenario ScenarioFromEnvironment() {
  const char* path = std::getenv("HUSHKEY_AUDIO_SCENARIO");
  if (path == nullptr || *path == '\0' || std::string(path) == "builtin") {
    return BuiltinScenario();
  }
  try {
    return LoadScenarioFile(path);
  } catch (const ScenarioError& error) {
    std::fprintf(stderr, "hushkey: cannot use the audio scenario file \"%s\": %s\n", path,
                 error.what());
    std::fflush(stderr);
    std::exit(1);
  }
}

SimulatedAudioSystem* BringUp() {
  const Scenario scenario = ScenarioFromEnvironment();
  // Never deleted: objects and registrations that callers hold until the
  // process exits (or release during static destruction) must find the
  // system still there.
  auto* system = new SimulatedAudioSystem();
  system->Load(scenario);
  return system;
}

}  // namespace

SimulatedAudioSystem& System() {
  static SimulatedAudioSystem* const system = BringUp();
  return *system;
}

}  // namespace SimAudio
