#include "audio/LayerLog.h"

#include <atomic>

namespace Velquist::Audio {

namespace {
// Read by every notification thread, written at start-up (and by tests).
std::atomic<LayerLogSink> installedSink{nullptr};
}  // namespace

void SetLayerLogSink(LayerLogSink sink) noexcept { installedSink.store(sink); }

void WriteLayerLog(const std::string& line) noexcept {
  const LayerLogSink sink = installedSink.load();
  if (sink == nullptr) {
    return;
  }
  try {
    sink(line);
  } catch (...) {
    // The sink is the last place a line can go.
  }
}

}  // namespace Velquist::Audio
