#include "sdk/ESDPlugin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "sdk/ESDLog.h"

namespace {

// The key's settings from an event payload. The host always sends "settings"
// with these events; for an object payload without it the action gets an
// empty object rather than an undefined value. A payload that is not an
// object makes the member access raise (type error 305), which the inbound
// dispatch discards.
const nlohmann::json& SettingsOf(const nlohmann::json& payload) {
  static const nlohmann::json kNoSettings = nlohmann::json::object();
  if (payload.is_object() && !payload.contains("settings")) {
    return kNoSettings;
  }
  return payload["settings"];
}

// Whether a key event comes from a multi-action: "isInMultiAction" is true.
// Any other value counts as a plain key event.
bool InMultiAction(const nlohmann::json& payload) {
  if (!payload.is_object()) {
    return false;
  }
  const auto found = payload.find("isInMultiAction");
  return found != payload.end() && found->is_boolean() && found->get<bool>();
}

// The state that the user chose for a multi-action step: "userDesiredState"
// 0 or 1, else -1.
int DesiredStateOf(const nlohmann::json& payload) {
  const auto found = payload.find("userDesiredState");
  if (found == payload.end() || !found->is_number_integer()) {
    return -1;
  }
  const auto state = found->get<int64_t>();
  return state == 0 || state == 1 ? static_cast<int>(state) : -1;
}

// Raises the JSON library's type error 302 for a dial payload member of the
// wrong type, so that the inbound dispatch drops the event as it drops a key
// event whose settings have the wrong type.
[[noreturn]] void WrongType(const nlohmann::json& value, const char* member, const char* wanted) {
  const std::string what = fmt::format("dial payload member \"{}\" must be {}, not {}", member,
                                       wanted, value.type_name());
  // The value as context (for the library's diagnostics) came with 3.10;
  // Debian 11's 3.9 takes the message alone.
#if NLOHMANN_JSON_VERSION_MAJOR > 3 || NLOHMANN_JSON_VERSION_MINOR >= 10
  throw nlohmann::json::type_error::create(302, what, &value);
#else
  throw nlohmann::json::type_error::create(302, what);
#endif
}

// An integer, clamped to the int range; a number with a fraction, a boolean
// or any other type raises.
int IntegerValue(const nlohmann::json& value, const char* member) {
  if (value.is_number_unsigned()) {
    return static_cast<int>(
        std::min<uint64_t>(value.get<uint64_t>(), std::numeric_limits<int>::max()));
  }
  if (!value.is_number_integer()) {
    WrongType(value, member, "an integer");
  }
  return static_cast<int>(std::clamp<int64_t>(value.get<int64_t>(), std::numeric_limits<int>::min(),
                                              std::numeric_limits<int>::max()));
}

// A boolean member; false when it is missing, and any other type raises.
bool FlagMember(const nlohmann::json& payload, const char* member) {
  const auto found = payload.find(member);
  if (found == payload.end()) {
    return false;
  }
  if (!found->is_boolean()) {
    WrongType(*found, member, "a boolean");
  }
  return found->get<bool>();
}

// "tapPos": [x, y] in integers; (0, 0) when it is missing.
std::pair<int, int> TapPositionOf(const nlohmann::json& payload) {
  const auto found = payload.find("tapPos");
  if (found == payload.end()) {
    return {0, 0};
  }
  if (!found->is_array() || found->size() != 2) {
    WrongType(*found, "tapPos", "an array of two integers");
  }
  return {IntegerValue((*found)[0], "tapPos"), IntegerValue((*found)[1], "tapPos")};
}

// Routes one event of `context` to its action: the factory is asked first,
// so the first routed event of a context registers its action even if
// reading the settings then fails, and its shared pointer keeps the action
// alive while it runs. Without an action, logs "<missing><action> <context>".
template <typename Forward>
void Route(ESDPlugin& plugin, const std::string& action, const std::string& context,
           const char* missing, Forward forward) {
  const std::shared_ptr<ESDAction> target = plugin.ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__, fmt::format("{}{} {}", missing, action, context));
    return;
  }
  forward(*target);
}

}  // namespace

void ESDPlugin::HandleDidReceiveSettings(const std::string& action, const std::string& context,
                                         const nlohmann::json& payload,
                                         const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for DidReceiveSettings: ", [&](ESDAction& target) {
    target.DidReceiveSettings(SettingsOf(payload));
  });
}

void ESDPlugin::HandleKeyDown(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for keydown - ", [&](ESDAction& target) {
    if (InMultiAction(payload)) {
      target.KeyDownInMultiAction(SettingsOf(payload), DesiredStateOf(payload));
    } else {
      target.KeyDown(SettingsOf(payload));
    }
  });
}

void ESDPlugin::HandleKeyUp(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for keyup - ", [&](ESDAction& target) {
    if (InMultiAction(payload)) {
      target.KeyUpInMultiAction(SettingsOf(payload), DesiredStateOf(payload));
    } else {
      target.KeyUp(SettingsOf(payload));
    }
  });
}

void ESDPlugin::HandleWillAppear(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for WillAppear - ",
        [&](ESDAction& target) { target.WillAppear(SettingsOf(payload)); });
}

void ESDPlugin::HandleSendToPlugin(const std::string& action, const std::string& context,
                                   const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "Received plugin request for unknown action ",
        [&](ESDAction& target) { target.SendToPlugin(payload); });
}

// The dial events read their members before the action's slot is called, so
// a payload member of the wrong type drops the whole event.
void ESDPlugin::HandleDialRotate(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for dialRotate - ", [&](ESDAction& target) {
    const nlohmann::json& settings = SettingsOf(payload);
    // A turn without "ticks" says nothing; at() raises for it.
    const int ticks = IntegerValue(payload.at("ticks"), "ticks");
    const bool pressed = FlagMember(payload, "pressed");
    target.DialRotate(settings, ticks, pressed);
  });
}

void ESDPlugin::HandleDialDown(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for dialDown - ",
        [&](ESDAction& target) { target.DialDown(SettingsOf(payload)); });
}

void ESDPlugin::HandleDialUp(const std::string& action, const std::string& context,
                             const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for dialUp - ",
        [&](ESDAction& target) { target.DialUp(SettingsOf(payload)); });
}

void ESDPlugin::HandleTouchTap(const std::string& action, const std::string& context,
                               const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for touchTap - ", [&](ESDAction& target) {
    const nlohmann::json& settings = SettingsOf(payload);
    const std::pair<int, int> position = TapPositionOf(payload);
    const bool hold = FlagMember(payload, "hold");
    target.TouchTap(settings, position.first, position.second, hold);
  });
}
