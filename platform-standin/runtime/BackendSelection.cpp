#include "runtime/AudioBackend.h"
#include "simaudio/SimulatedAudioSystem.h"

namespace standin {
namespace {

// The one place where the process's audio system is chosen.
AudioBackend& SelectBackend() { return simaudio::System(); }

}  // namespace

AudioBackend& ActiveBackend() {
  static AudioBackend& backend = SelectBackend();
  return backend;
}

}  // namespace standin
