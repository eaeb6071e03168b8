/*
 * Turns one received JSON text into the messages to send on, each paired with the side that gets
 * it. FromInspector and FromPlugin parse the text, pick a branch by its event member and read or
 * change the KeyRegistry that the caller owns; the sending is left to the caller. Both are const,
 * yet they write through the registry reference, so a call can change stored settings even when it
 * returns nothing.
 */
#include "tools/fakehost/HostRouter.h"

namespace {

std::string StringMember(const nlohmann::json& message, const char* name) {
  // A missing member and one of another type both give an empty string, so a number as context is
  // looked up as "" and does not throw.
  auto it = message.find(name);
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json PayloadOf(const nlohmann::json& message) {
  // Null stands for a missing payload and is forwarded or stored as such.
  auto it = message.find("payload");
  return it != message.end() ? *it : nlohmann::json();
}

// Null for text that is not a JSON object, so callers route nothing.
nlohmann::json ParseObject(const std::string& text) {
  // The false turns parse exceptions off: bad text gives a discarded value, which is_object
  // rejects just as it does an array or a number.
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  return message.is_object() ? message : nlohmann::json();
}

}  // namespace

HostRouter::HostRouter(KeyRegistry& keys) : keys(keys) {}

nlohmann::json HostRouter::DidReceiveSettings(const std::string& context,
                                              const KeyRegistry::Key& key) {
  return {
      {"event", "didReceiveSettings"},
      {"action", key.action},
      {"context", context},
      {"device", key.device},
      {"payload",
       {{"settings", key.settings}, {"coordinates", key.coordinates}, {"isInMultiAction", false}}}};
}

std::vector<HostRouter::Outgoing> HostRouter::FromInspector(const std::string& text) const {
  const nlohmann::json message = ParseObject(text);
  if (message.is_null()) {
    return {};
  }
  const std::string event = StringMember(message, "event");
  const std::string context = StringMember(message, "context");

  if (event == "sendToPlugin") {
    nlohmann::json forwarded = {{"event", "sendToPlugin"},
                                {"action", StringMember(message, "action")},
                                {"context", context},
                                {"payload", PayloadOf(message)}};
    return {{Target::Plugin, forwarded.dump()}};
  }
  if (event == "setSettings") {
    // An inspector may save settings for a key the host was not told about.
    if (!keys.UpdateSettings(context, PayloadOf(message))) {
      // The new key gets the registry's default device and next position. Either way the context
      // is known afterwards, which the dereference below relies on.
      keys.Place(context, StringMember(message, "action"), PayloadOf(message));
    }
    return {{Target::Plugin, DidReceiveSettings(context, *keys.Find(context)).dump()}};
  }
  if (event == "getSettings") {
    auto key = keys.Find(context);
    if (!key) {
      return {};
    }
    return {{Target::Inspectors, DidReceiveSettings(context, *key).dump()}};
  }
  return {};
}

std::vector<HostRouter::Outgoing> HostRouter::FromPlugin(const std::string& text) const {
  const nlohmann::json message = ParseObject(text);
  if (message.is_null()) {
    return {};
  }
  const std::string event = StringMember(message, "event");

  if (event == "sendToPropertyInspector") {
    nlohmann::json forwarded = {{"event", "sendToPropertyInspector"},
                                {"action", StringMember(message, "action")},
                                {"context", StringMember(message, "context")},
                                {"payload", PayloadOf(message)}};
    return {{Target::Inspectors, forwarded.dump()}};
  }
  // There is no return here: the event matches none of the later branches and falls to the empty
  // result. A context that was not placed is ignored, unlike in FromInspector.
  if (event == "setSettings") {
    // The host stores what the plug-in saves and answers nothing.
    keys.UpdateSettings(StringMember(message, "context"), PayloadOf(message));
  }
  if (event == "setGlobalSettings") {
    keys.SetGlobalSettings(PayloadOf(message));
  }
  if (event == "getGlobalSettings" && answersGlobalSettings) {
    nlohmann::json answer = {{"event", "didReceiveGlobalSettings"},
                             {"payload", {{"settings", keys.GlobalSettings()}}}};
    return {{Target::Plugin, answer.dump()}};
  }
  return {};
}
