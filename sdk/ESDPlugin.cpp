#include "sdk/ESDPlugin.h"

#include <fmt/format.h>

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
  Route(*this, action, context, "No action for keydown - ",
        [&](ESDAction& target) { target.KeyDown(SettingsOf(payload)); });
}

void ESDPlugin::HandleKeyUp(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& /*deviceId*/) {
  Route(*this, action, context, "No action for keyup - ",
        [&](ESDAction& target) { target.KeyUp(SettingsOf(payload)); });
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
