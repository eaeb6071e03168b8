/*
 * Translates JSON messages between the names that callers give to keys and the dotted contexts
 * used on the link. ToPlugin makes a dotted context at a name's first use and records it in both
 * directions; FromPlugin uses that record to put the names back. The two also share the key
 * states: FromPlugin stores what a setState message says, and ToPlugin adds it to later key
 * events. Refusal stands apart, using no object state and checking a message against a fixed table
 * of events.
 */
#include "tools/fakehost/OpenDeckWire.h"

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// What OpenDeck needs of each event that it decodes from a plug-in: whether
// it has a context, whether a payload must be there, and the payload's
// members that must be there ("!") or may be, with the type each must have.
struct Shape {
  bool context = true;
  bool payload = false;
  std::vector<std::pair<std::string, json::value_t>> members;
};

const std::map<std::string, Shape>& Shapes() {
  using T = json::value_t;
  // Entries read: needs a context, needs a payload, members to check. So openUrl may come without
  // a context but must have a payload with a string url. The map is never freed, so references to
  // it stay valid until the process ends.
  static const auto* shapes = new std::map<std::string, Shape>{
      {"registerPlugin", {false, false, {}}},
      {"setSettings", {true, true, {}}},
      {"getSettings", {true, false, {}}},
      {"setGlobalSettings", {true, true, {}}},
      {"getGlobalSettings", {true, false, {}}},
      {"openUrl", {false, true, {{"!url", T::string}}}},
      {"logMessage", {false, true, {{"!message", T::string}}}},
      {"setTitle", {true, true, {{"title", T::string}, {"state", T::number_unsigned}}}},
      {"setImage", {true, true, {{"image", T::string}, {"state", T::number_unsigned}}}},
      {"setState", {true, true, {{"!state", T::number_unsigned}}}},
      {"showAlert", {true, false, {}}},
      {"showOk", {true, false, {}}},
      {"sendToPropertyInspector", {true, true, {}}},
      {"switchToProfile", {true, true, {{"profile", T::string}}}},
      {"setFeedback", {true, true, {}}},
      {"setFeedbackLayout", {true, true, {{"!layout", T::string}}}},
      {"setTriggerDescription", {true, true, {}}},
  };
  return *shapes;
}

// The parser stores a non-negative whole number as unsigned, so 1 passes as number_unsigned while
// -1 and 1.0 do not.
bool HasType(const json& value, json::value_t type) {
  if (type == json::value_t::number_unsigned) {
    return value.is_number_unsigned();
  }
  return value.type() == type;
}

// The events of a key or a dial that carry the key's members.
bool IsKeyEvent(const std::string& event) {
  return event == "keyDown" || event == "keyUp" || event == "willAppear" ||
         event == "willDisappear" || event == "didReceiveSettings";
}

std::string StringOr(const json& object, const char* name, const std::string& otherwise) {
  const auto found = object.find(name);
  return found != object.end() && found->is_string() ? found->get<std::string>() : otherwise;
}

}  // namespace

// Device and controller count only at the first call for a name; later calls return the stored
// context whatever they pass. Otherwise a key would change its identity when an event leaves them
// out.
const std::string& OpenDeckWire::Dotted(const std::string& name, const std::string& device,
                                        const std::string& controller) {
  auto found = dotted.find(name);
  if (found == dotted.end()) {
    // Each pair of device and controller counts from 0, so the second Keypad name on dev1 becomes
    // "dev1.Default.Keypad.1.0".
    const int position = positions[device + "." + controller]++;
    const std::string context =
        device + ".Default." + controller + "." + std::to_string(position) + ".0";
    found = dotted.emplace(name, context).first;
    names.emplace(context, name);
  }
  return found->second;
}

std::string OpenDeckWire::ToPlugin(const std::string& text) {
  // With exceptions turned off, a parse failure yields a discarded value, which is not an object,
  // so malformed text takes the early return.
  json message = json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return text;
  }
  const auto context = message.find("context");
  if (context == message.end() || !context->is_string()) {
    return text;
  }
  const std::string name = context->get<std::string>();
  // The pointer leads into message itself, so the members set below end up in the dumped text. The
  // contains test comes first because operator[] would add a null payload to a message that has
  // none.
  json* payload =
      message.contains("payload") && message["payload"].is_object() ? &message["payload"] : nullptr;
  const std::string controller =
      payload != nullptr ? StringOr(*payload, "controller", "Keypad") : "Keypad";
  *context = Dotted(name, StringOr(message, "device", "dev1"), controller);
  if (payload != nullptr && IsKeyEvent(StringOr(message, "event", ""))) {
    (*payload)["controller"] = controller;
    // A key whose state was never set gets 0, the value that the map lookup creates.
    if (controller == "Keypad") {
      (*payload)["state"] = states[name];
    }
  }
  return message.dump();
}

std::string OpenDeckWire::FromPlugin(const std::string& text) {
  std::string result = text;
  // Wherever it is: the plug-in's log lines name contexts too.
  for (const auto& [context, name] : names) {
    // The search goes on behind the inserted name, so a name that itself contains the dotted
    // context cannot make the loop run forever.
    for (std::size_t at = result.find(context); at != std::string::npos;
         at = result.find(context, at + name.size())) {
      result.replace(at, context.size(), name);
    }
  }
  // Parsing follows the replacement so that the state is stored under the caller's name, which is
  // the key that ToPlugin looks up. Text that does not parse is still returned with its names
  // replaced.
  const json message = json::parse(result, nullptr, false);
  if (message.is_object() && StringOr(message, "event", "") == "setState" &&
      message.contains("payload") && message["payload"].is_object()) {
    const json& state = message["payload"].value("state", json());
    const std::string name = StringOr(message, "context", "");
    if (state.is_number_unsigned() && !name.empty()) {
      states[name] = state.get<unsigned>();
    }
  }
  return result;
}

// Checks run from the outside in and stop at the first problem, so a message with several problems
// reports just one.
std::optional<std::string> OpenDeckWire::Refusal(const std::string& text) {
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) {
    return std::string("not a JSON object");
  }
  const std::string name = StringOr(message, "event", "");
  if (name.empty()) {
    return std::string("no event name");
  }
  const auto shape = Shapes().find(name);
  if (shape == Shapes().end()) {
    return name + ": an event it does not know";
  }
  const auto context = message.find("context");
  if (shape->second.context && (context == message.end() || !context->is_string())) {
    return name + ": no context";
  }
  const auto payload = message.find("payload");
  // Only presence is tested here. The payload's type matters just for events with listed members:
  // setSettings with a payload of 5 passes, while setTitle with the same payload is refused in the
  // loop below.
  if (shape->second.payload && payload == message.end()) {
    return name + ": payload missing";
  }
  for (const auto& [marked, type] : shape->second.members) {
    const bool required = marked[0] == '!';
    const std::string member = required ? marked.substr(1) : marked;
    if (payload == message.end() || !payload->is_object()) {
      return name + ": payload is not an object";
    }
    const auto value = payload->find(member);
    // An optional member may be absent or null. A required one that is null gets past this test
    // and fails the type check instead, so setState with a null state reports "payload.state is
    // not an unsigned integer".
    if (value == payload->end() || (!required && value->is_null())) {
      if (required) {
        return name + ": payload." + member + " missing";
      }
    } else if (!HasType(*value, type)) {
      // The table uses just these two types; an entry with another type needs its own wording
      // here.
      return name + ": payload." + member + " is not " +
             (type == json::value_t::string ? "a string" : "an unsigned integer");
    }
  }
  return std::nullopt;
}
