// Reading and setting an endpoint's master volume level, as a scalar from 0
// to 1 (the scale of the system's volume slider). The mute flag is left as it
// is. Both operations throw device_not_available_error for an unknown id or a
// level the platform cannot give or take, and operation_not_supported_error
// for an endpoint without volume control.
//
//   SetVolumeLevel(id, 0.42f);
//   float level = ReadVolumeLevel(id);  // 0.42
#pragma once

#include <string>

namespace Velquist::Audio {

float ReadVolumeLevel(const std::string& id);
// A level outside 0..1 is clamped to it.
void SetVolumeLevel(const std::string& id, float level);

}  // namespace Velquist::Audio
