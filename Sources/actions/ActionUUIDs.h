// The host's identifiers of the plug-in's actions: four for keys, one for dials.
#pragma once

#include <string>

namespace ActionUUIDs {
inline const std::string kToggle = "com.velquist.hushkey.toggle";
inline const std::string kMute = "com.velquist.hushkey.mute";
inline const std::string kUnmute = "com.velquist.hushkey.unmute";
inline const std::string kApp = "com.velquist.hushkey.app";
inline const std::string kDial = "com.velquist.hushkey.dial";
}  // namespace ActionUUIDs
