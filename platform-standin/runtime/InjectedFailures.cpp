/*
 * Keeps one atomic HRESULT per PlatformOperation in a table built on first use and indexed by the
 * enum's value, so Count is its size and no valid argument.
 */
#include "runtime/InjectedFailures.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace Standin {
namespace {

constexpr auto kOperations = static_cast<std::size_t>(PlatformOperation::Count);

// Zero-initialised: S_OK, every operation works.
std::array<std::atomic<HRESULT>, kOperations>& Switches() {
  static std::array<std::atomic<HRESULT>, kOperations> switches{};
  return switches;
}

}  // namespace

void SetInjectedFailure(PlatformOperation operation, HRESULT error) {
  Switches()[static_cast<std::size_t>(operation)] = FAILED(error) ? error : S_OK;
}

HRESULT InjectedFailure(PlatformOperation operation) {
  // Relaxed is enough, as no other data is published through a switch.
  return Switches()[static_cast<std::size_t>(operation)].load(std::memory_order_relaxed);
}

void ClearInjectedFailures() {
  for (auto& error : Switches()) {
    error = S_OK;
  }
}

}  // namespace Standin
