// The host's identifiers of the plug-in's actions: three for keys, one for dials.
#pragma once

#include <string>

namespace ActionUUIDs {
inline const std::string Toggle = "com.velquist.hushkey.toggle";
inline const std::string Mute = "com.velquist.hushkey.mute";
inline const std::string Unmute = "com.velquist.hushkey.unmute";
inline const std::string Dial = "com.velquist.hushkey.dial";
}  // namespace ActionUUIDs
