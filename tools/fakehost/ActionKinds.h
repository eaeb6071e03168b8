// The plug-in's three action UUIDs, as the host knows them, and the short
// names that the fakehost tool accepts for them.
#pragma once

#include <string>

inline constexpr const char* kMuteAction = "com.velquist.hushkey.mute";
inline constexpr const char* kUnmuteAction = "com.velquist.hushkey.unmute";
inline constexpr const char* kToggleAction = "com.velquist.hushkey.toggle";

// "toggle", "mute", "unmute" -> the action UUID; anything else is taken as a UUID.
inline std::string ActionUuidFor(const std::string& kind) {
  if (kind == "toggle") return kToggleAction;
  if (kind == "mute") return kMuteAction;
  if (kind == "unmute") return kUnmuteAction;
  return kind;
}
