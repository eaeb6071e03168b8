// The host events that FakeHost builds, member by member as the host sends them.
#include "tools/fakehost/FakeHost.h"

// The payload has the same members whatever the event, so keyDown and willAppear differ in the
// event name alone; isInMultiAction is fixed at false.
nlohmann::json FakeHost::KeyEvent(const std::string& event, const std::string& action,
                                  const std::string& context, const nlohmann::json& settings,
                                  const std::string& device, const nlohmann::json& coordinates) {
  return {{"event", event},
          {"action", action},
          {"context", context},
          {"device", device},
          {"payload",
           {{"settings", settings}, {"coordinates", coordinates}, {"isInMultiAction", false}}}};
}

nlohmann::json FakeHost::DialEvent(const std::string& event, const std::string& action,
                                   const std::string& context, const nlohmann::json& settings,
                                   const nlohmann::json& members, const std::string& device,
                                   const nlohmann::json& coordinates) {
  // The controller member marks a dial; the payload of KeyEvent has none.
  nlohmann::json payload = {
      {"settings", settings}, {"coordinates", coordinates}, {"controller", "Encoder"}};
  // Merged last, so a member with the same name replaces the one above. Rotating by 3 adds ticks 3
  // and pressed false beside settings, coordinates and controller. members has to be an object, {}
  // when an event adds nothing, since update throws for other JSON types.
  payload.update(members);
  return {{"event", event},
          {"action", action},
          {"context", context},
          {"device", device},
          {"payload", std::move(payload)}};
}

nlohmann::json FakeHost::SendToPlugin(const std::string& action, const std::string& context,
                                      const nlohmann::json& payload) {
  return {
      {"event", "sendToPlugin"}, {"action", action}, {"context", context}, {"payload", payload}};
}
