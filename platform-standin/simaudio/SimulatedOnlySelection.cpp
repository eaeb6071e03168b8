// The audio system of a program that only ever runs on the simulated one: the
// tests that drive it in-process. They never reach the machine's server, and
// need no PulseAudio client library.
#include "runtime/AudioBackend.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace Standin {

AudioBackend& ActiveBackend() { return SimAudio::System(); }

}  // namespace Standin
