// The short names that the fakehost tool accepts for the plug-in's action
// UUIDs.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Sources/actions/ActionUUIDs.h"

// Every action UUID of the plug-in starts with it.
inline const std::string kPluginActionPrefix = "com.velquist.hushkey.";

// "toggle", "mute", "unmute", "dial", "app", in the order `help` lists them.
inline const std::pair<const char*, const std::string*> kActionKinds[] = {
    {"toggle", &ActionUUIDs::kToggle}, {"mute", &ActionUUIDs::kMute},
    {"unmute", &ActionUUIDs::kUnmute}, {"dial", &ActionUUIDs::kDial},
    {"app", &ActionUUIDs::kApp},
};

// A kind's action UUID, or a UUID under the plug-in's prefix as it is (a test
// may place an action the plug-in does not have); nullopt for anything else,
// so that a typing error such as "toogle" is not sent as an action.
inline std::optional<std::string> ActionUuidFor(const std::string& kind) {
  for (const auto& [name, uuid] : kActionKinds) {
    if (kind == name) {
      return *uuid;
    }
  }
  if (kind.size() > kPluginActionPrefix.size() && kind.rfind(kPluginActionPrefix, 0) == 0) {
    return kind;
  }
  return std::nullopt;
}

// "toggle, mute, unmute, dial, app, or a UUID that starts with com.velquist.hushkey."
inline std::string ActionKindsText() {
  std::string text;
  for (const auto& [name, uuid] : kActionKinds) {
    text += std::string(name) + ", ";
  }
  return text + "or a UUID that starts with " + kPluginActionPrefix;
}
