#include <cstdlib>

#include "pulse/PulseAudioBackend.h"
#include "runtime/AudioBackend.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace Standin {
namespace {

// The one place where the process's audio system is chosen: the simulated
// one when HUSHKEY_AUDIO_SCENARIO names a scenario ("builtin" or a file),
// otherwise the PulseAudio server of the user's session.
AudioBackend& SelectBackend() {
  const char* scenario = std::getenv("HUSHKEY_AUDIO_SCENARIO");
  if (scenario != nullptr && *scenario != '\0') {
    return SimAudio::System();
  }
  return Pulse::ProcessBackend();
}

}  // namespace

AudioBackend& ActiveBackend() {
  static AudioBackend& backend = SelectBackend();
  return backend;
}

}  // namespace Standin
