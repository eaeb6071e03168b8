#include "sdk/ESDInboundDispatch.h"

#include <nlohmann/json.hpp>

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

}  // namespace

void DispatchInboundMessage(const std::string& text, ESDBasePlugin& plugin) {
  try {
    json received;
    try {
      received = ESDBoundedJson::Parse(text);
    } catch (const ESDBoundedJson::depth_error& error) {
      ESDLog::Write(__FILE__, std::string("Dropped an inbound message: ") + error.what());
      return;
    }
    const std::string& event = StringMember(received, "event");
    const std::string& context = StringMember(received, "context");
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
  } catch (...) {
    // Whatever goes wrong with one message (bad JSON, a handler's error) drops
    // that message only; the link stays up.
  }
}
