// The reporting path of the notification objects: the platform's
// notification thread must never see one of our exceptions.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "audio/LayerLog.h"

namespace Velquist::Audio::Internal {

// Runs `call`; whatever it throws ends here with one line in the layer's log
// (the platform cannot be told), and the notification ends as if the
// callback had returned. `what` names the notification, e.g. "A volume
// notification".
template <typename Call>
void CallWithoutThrowing(const char* what, Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (const std::exception& error) {
    WriteLayerLog(std::string(what) + "'s callback failed: " + error.what());
  } catch (...) {
    WriteLayerLog(std::string(what) + "'s callback failed with an unknown exception");
  }
}

}  // namespace Velquist::Audio::Internal
