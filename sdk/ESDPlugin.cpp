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

}  // namespace

// Each handler keeps the factory's shared pointer for the whole call, so the
// action stays alive while it runs. The factory is asked first, so the first
// routed event of a context registers its action even if reading the
// settings then fails.

void ESDPlugin::HandleDidReceiveSettings(const std::string& action, const std::string& context,
                                         const nlohmann::json& payload,
                                         const std::string& /*deviceId*/) {
  std::shared_ptr<ESDAction> target = ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__, fmt::format("No action for DidReceiveSettings: {} {}", action, context));
    return;
  }
  target->DidReceiveSettings(SettingsOf(payload));
}

void ESDPlugin::HandleKeyDown(const std::string& action, const std::string& context,
                              const nlohmann::json& payload, const std::string& /*deviceId*/) {
  std::shared_ptr<ESDAction> target = ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__, fmt::format("No action for keydown - {} {}", action, context));
    return;
  }
  target->KeyDown(SettingsOf(payload));
}

void ESDPlugin::HandleKeyUp(const std::string& action, const std::string& context,
                            const nlohmann::json& payload, const std::string& /*deviceId*/) {
  std::shared_ptr<ESDAction> target = ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__, fmt::format("No action for keyup - {} {}", action, context));
    return;
  }
  target->KeyUp(SettingsOf(payload));
}

void ESDPlugin::HandleWillAppear(const std::string& action, const std::string& context,
                                 const nlohmann::json& payload, const std::string& /*deviceId*/) {
  std::shared_ptr<ESDAction> target = ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__, fmt::format("No action for WillAppear - {} {}", action, context));
    return;
  }
  target->WillAppear(SettingsOf(payload));
}

void ESDPlugin::HandleSendToPlugin(const std::string& action, const std::string& context,
                                   const nlohmann::json& payload, const std::string& /*deviceId*/) {
  std::shared_ptr<ESDAction> target = ActionForContext(action, context);
  if (!target) {
    ESDLog::Write(__FILE__,
                  fmt::format("Received plugin request for unknown action {} {}", action, context));
    return;
  }
  target->SendToPlugin(payload);
}
