#include "sdk/ESDInboundDispatch.h"

#include <fmt/format.h>

#include <exception>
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
  // Whatever goes wrong with one message (a payload of the wrong shape, a
  // handler's error) drops the rest of that message only; the link stays up.
  try {
    Route(received, event, context, plugin);
  } catch (const std::exception& error) {
    ESDLog::Write(__FILE__, fmt::format("Dropped the rest of \"{}\" for context \"{}\": {}", event,
                                        context, error.what()));
  } catch (...) {
    ESDLog::Write(__FILE__, fmt::format("Dropped the rest of \"{}\" for context \"{}\": an "
                                        "unknown error",
                                        event, context));
  }
}
