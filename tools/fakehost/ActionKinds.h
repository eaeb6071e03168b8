// The short names that the fakehost tool accepts for the plug-in's action
// UUIDs.
#pragma once

#include <string>

#include "Sources/ActionUUIDs.h"

// "toggle", "mute", "unmute", "dial" -> the action UUID; anything else is
// taken as a UUID.
inline std::string ActionUuidFor(const std::string& kind) {
  if (kind == "toggle") return ActionUUIDs::Toggle;
  if (kind == "mute") return ActionUUIDs::Mute;
  if (kind == "unmute") return ActionUUIDs::Unmute;
  if (kind == "dial") return ActionUUIDs::Dial;
  return kind;
}
