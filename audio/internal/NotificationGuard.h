// The reporting path of the notification objects: the platform's
// notification thread must never see one of our exceptions.
#pragma once

#include <utility>

namespace Velquist::Audio::Internal {

// Runs `call`; whatever it throws is dropped here. The layer has no log of
// its own and the platform cannot be told, so the notification simply ends
// as if the callback had returned.
template <typename Call>
void CallWithoutThrowing(Call&& call) noexcept {
  try {
    std::forward<Call>(call)();
  } catch (...) {
  }
}

}  // namespace Velquist::Audio::Internal
