#include "pulse/PulseLibrary.h"

#include <dlfcn.h>

#include <memory>

namespace Pulse {
namespace {

std::unique_ptr<PulseLibrary> Open() {
  void* handle = ::dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    return nullptr;
  }
  auto library = std::make_unique<PulseLibrary>();
  bool complete = true;
#define HUSHKEY_PULSE_BIND(name)                                                     \
  library->name = reinterpret_cast<decltype(library->name)>(::dlsym(handle, #name)); \
  complete = complete && library->name != nullptr;
  HUSHKEY_PULSE_FUNCTIONS(HUSHKEY_PULSE_BIND)
#undef HUSHKEY_PULSE_BIND
  if (!complete) {
    ::dlclose(handle);
    return nullptr;
  }
  return library;  // the handle stays open for the life of the process
}

}  // namespace

const PulseLibrary* PulseLibrary::Load() {
  // Never freed: a main loop may still call through it during process exit.
  static const PulseLibrary* const library = Open().release();
  return library;
}

}  // namespace Pulse
