// Where the audio layer reports what it cannot hand to a caller: an
// exception thrown by a notification callback, which must not reach the
// platform's notification thread. The layer knows no log of its own; the
// program installs one sink at start-up, before any subscription exists.
#pragma once

#include <string>

namespace Velquist::Audio {

// Called on whichever thread reports; must be safe from any thread.
using LayerLogSink = void (*)(const std::string& line);

// Installs `sink` (null: lines are dropped). Safe from any thread.
void SetLayerLogSink(LayerLogSink sink) noexcept;

// Hands `line` to the sink; never throws.
void WriteLayerLog(const std::string& line) noexcept;

}  // namespace Velquist::Audio
