#include "sdk/ESDInboundDispatch.h"

#include <fmt/format.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "sdk/ESDBasePlugin.h"
#include "sdk/ESDBoundedJson.h"
#include "sdk/ESDLog.h"

namespace {

using nlohmann::json;

// A top-level string member, or "" when it is missing or not a string. A
// reference into the message, like ObjectMember: no member is copied.
const std::string& StringMember(const json& message, const char* name) {
  static const std::string kAbsent;
  if (!message.is_object()) {
    return kAbsent;
  }
  const auto member = message.find(name);
  return member != message.end() && member->is_string() ? member->get_ref<const std::string&>()
                                                        : kAbsent;
}

// A top-level object member, or null when it is missing or not an object. A
// reference into the message: nothing on the inbound path copies a payload.
const json& ObjectMember(const json& message, const char* name) {
  static const json kAbsent;
  if (!message.is_object()) {
    return kAbsent;
  }
  const auto member = message.find(name);
  return member != message.end() && member->is_object() ? *member : kAbsent;
}

// Hands one parsed message to the plug-in's handler for its event.
void Route(const json& received, const std::string& event, const std::string& context,
           ESDBasePlugin& plugin) {
  const std::string& action = StringMember(received, "action");
  const std::string& deviceId = StringMember(received, "device");
  const json& payload = ObjectMember(received, "payload");

  if (event == "keyDown") {
    plugin.HandleKeyDown(action, context, payload, deviceId);
  } else if (event == "keyUp") {
    plugin.HandleKeyUp(action, context, payload, deviceId);
  } else if (event == "willAppear") {
    plugin.HandleWillAppear(action, context, payload, deviceId);
  } else if (event == "willDisappear") {
    plugin.HandleWillDisappear(action, context, payload, deviceId);
  } else if (event == "didReceiveSettings") {
    plugin.HandleDidReceiveSettings(action, context, payload, deviceId);
  } else if (event == "didReceiveGlobalSettings") {
    plugin.HandleDidReceiveGlobalSettings(payload);
  } else if (event == "deviceDidConnect") {
    const json& deviceInfo = ObjectMember(received, "deviceInfo");
    plugin.HandleDeviceDidConnect(deviceId, deviceInfo);
  } else if (event == "deviceDidDisconnect") {
    plugin.HandleDeviceDidDisconnect(deviceId);
  } else if (event == "sendToPlugin") {
    plugin.HandleSendToPlugin(action, context, payload, deviceId);
  } else if (event == "propertyInspectorDidAppear") {
    plugin.HandlePropertyInspectorDidAppear(action, context, deviceId);
  } else if (event == "propertyInspectorDidDisappear") {
    plugin.HandlePropertyInspectorDidDisappear(action, context, deviceId);
  } else if (event == "systemDidWakeUp") {
    plugin.HandleSystemDidWakeUp();
  } else if (event == "dialRotate") {
    plugin.HandleDialRotate(action, context, payload, deviceId);
  } else if (event == "dialDown") {
    plugin.HandleDialDown(action, context, payload, deviceId);
  } else if (event == "dialUp") {
    plugin.HandleDialUp(action, context, payload, deviceId);
  } else if (event == "touchTap") {
    plugin.HandleTouchTap(action, context, payload, deviceId);
  }
}

// Runs one message's handler: whatever goes wrong with one message (a
// payload of the wrong shape, a handler's error) drops the rest of that
// message only; the link stays up.
template <typename Handler>
void RunGuarded(std::string_view event, std::string_view context, Handler handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ESDLog::Write(__FILE__, fmt::format("Dropped the rest of \"{}\" for context \"{}\": {}", event,
                                        context, error.what()));
  } catch (...) {
    ESDLog::Write(__FILE__, fmt::format("Dropped the rest of \"{}\" for context \"{}\": an "
                                        "unknown error",
                                        event, context));
  }
}

// Sets the member `name` to `value`, or removes it when there is none. A
// member that is there already is overwritten in place, so a held payload
// takes a press's numbers without allocating.
template <typename Value>
void MirrorMember(json& object, const char* name, const std::optional<Value>& value) {
  const auto found = object.find(name);
  if (!value) {
    if (found != object.end()) {
      object.erase(found);
    }
  } else if (found != object.end()) {
    *found = *value;
  } else {
    object[name] = *value;
  }
}

// Like MirrorMember, for a string: one that is already there is kept when it
// has the same text, so that a press from the same key allocates nothing.
void MirrorString(json& object, const char* name, const std::optional<std::string_view>& value) {
  const auto found = object.find(name);
  if (value && found != object.end() && found->is_string() &&
      found->get_ref<const std::string&>() == *value) {
    return;
  }
  MirrorMember(object, name, value ? std::optional<std::string>(*value) : std::nullopt);
}

// An object member sent as `text` ("{...}", or empty when absent) set in
// `object`. Text sent as the same bytes as `heldText` reads as the same
// document, so only a changed one is parsed (with the bound that the whole
// message has kept). False, with the member gone, when it is not JSON.
bool MirrorObjectText(json& object, const char* name, std::string_view text,
                      std::string& heldText) {
  if (text == heldText && (text.empty() || object.contains(name))) {
    return true;
  }
  object.erase(name);
  heldText.clear();
  if (text.empty()) {
    return true;
  }
  try {
    object[name] = ESDBoundedJson::Parse(std::string(text));
  } catch (const std::exception&) {
    // Logged by the caller's bounded parse of the whole message.
    return false;
  }
  heldText.assign(text);
  return true;
}

}  // namespace

void DispatchInboundMessage(const std::string& text, ESDBasePlugin& plugin) {
  json received;
  try {
    received = ESDBoundedJson::Parse(text);
  } catch (const ESDBoundedJson::depth_error& error) {
    ESDLog::Write(__FILE__, std::string("Dropped an inbound message: ") + error.what());
    return;
  } catch (const json::exception& error) {
    // Not JSON (or a number that no double holds): nothing names an event or
    // a key. The library's text would quote the message, which need not be
    // UTF-8, so the line gives the error's number only.
    ESDLog::Write(__FILE__, fmt::format("Dropped an inbound message that is not JSON (JSON "
                                        "library error {})",
                                        error.id));
    return;
  }
  const std::string& event = StringMember(received, "event");
  const std::string& context = StringMember(received, "context");
  RunGuarded(event, context, [&] { Route(received, event, context, plugin); });
}

void ESDInboundDispatcher::Dispatch(const std::string& text, ESDBasePlugin& plugin) {
  const auto press = ESDKeyEventScan::Scan(text, ESDBoundedJson::kMaxDepth);
  HeldKeys::value_type* key = press ? Hold(*press) : nullptr;
  if (key == nullptr) {
    DispatchInboundMessage(text, plugin);
    return;
  }
  const std::string& context = key->first;
  const HeldKey& pressed = key->second;
  RunGuarded(press->event, context, [&] {
    if (press->event == "keyDown") {
      plugin.HandleKeyDown(pressed.action, context, pressed.payload, pressed.device);
    } else {
      plugin.HandleKeyUp(pressed.action, context, pressed.payload, pressed.device);
    }
  });
}

ESDInboundDispatcher::HeldKeys::value_type* ESDInboundDispatcher::Hold(
    const ESDKeyEventScan::KeyEvent& press) {
  auto found = held.find(press.context);
  if (found == held.end()) {
    if (held.size() == kMaxHeldKeys) {
      held.clear();
    }
    found = held.emplace(std::string(press.context), HeldKey{}).first;
  }
  HeldKey& key = found->second;
  if (!key.payload.is_object()) {
    key.payload = json::object();
  }
  if (!MirrorObjectText(key.payload, "settings", press.settings, key.settingsText) ||
      !MirrorObjectText(key.payload, "resources", press.resources, key.resourcesText)) {
    // Not JSON after all: the whole message goes the bounded way, which logs
    // why it is dropped.
    held.erase(found);
    return nullptr;
  }
  key.action.assign(press.action);
  key.device.assign(press.device);
  if (press.coordinates) {
    json& coordinates = key.payload["coordinates"];
    coordinates["column"] = press.coordinates->column;
    coordinates["row"] = press.coordinates->row;
  } else {
    key.payload.erase("coordinates");
  }
  MirrorString(key.payload, "controller", press.controller);
  MirrorMember(key.payload, "state", press.state);
  MirrorMember(key.payload, "userDesiredState", press.userDesiredState);
  MirrorMember(key.payload, "isInMultiAction", press.isInMultiAction);
  return &*found;
}
