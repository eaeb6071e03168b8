// The router: forwards the per-context events (didReceiveSettings, keyDown,
// keyUp, willAppear, sendToPlugin, and the dial's dialRotate, dialDown, dialUp
// and touchTap) to the action that ActionForContext gives, and logs the event
// when there is none. Runs on the I/O thread.
#pragma once

#include <memory>
#include <string>

#include "sdk/ESDAction.h"
#include "sdk/ESDBasePlugin.h"

class ESDPlugin : public ESDBasePlugin {
 public:
  void HandleDidReceiveSettings(const std::string& action, const std::string& context,
                                const nlohmann::json& payload,
                                const std::string& deviceId) override;
  void HandleKeyDown(const std::string& action, const std::string& context,
                     const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleKeyUp(const std::string& action, const std::string& context,
                   const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleWillAppear(const std::string& action, const std::string& context,
                        const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleSendToPlugin(const std::string& action, const std::string& context,
                          const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleDialRotate(const std::string& action, const std::string& context,
                        const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleDialDown(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleDialUp(const std::string& action, const std::string& context,
                    const nlohmann::json& payload, const std::string& deviceId) override;
  void HandleTouchTap(const std::string& action, const std::string& context,
                      const nlohmann::json& payload, const std::string& deviceId) override;

  // The action serving `context`, created on first use when `action` names a
  // known action type; empty when there is none.
  virtual std::shared_ptr<ESDAction> ActionForContext(const std::string& action,
                                                      const std::string& context) = 0;
};
