// The plugin interface: one virtual handler per host event. Every handler does
// nothing here; the router (ESDPlugin) and the concrete plugin override what
// they need. All handlers run on the I/O thread, one message at a time.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class ESDConnectionManager;

class ESDBasePlugin {
 public:
  ESDBasePlugin() = default;
  virtual ~ESDBasePlugin() = default;

  ESDBasePlugin(const ESDBasePlugin&) = delete;
  ESDBasePlugin& operator=(const ESDBasePlugin&) = delete;

  // Called once by the connection manager's constructor, before any event.
  void SetConnectionManager(ESDConnectionManager* manager) { connectionManager = manager; }

  virtual void HandleDidReceiveGlobalSettings(const nlohmann::json& /*payload*/) {}
  virtual void HandleDidReceiveSettings(const std::string& /*action*/,
                                        const std::string& /*context*/,
                                        const nlohmann::json& /*payload*/,
                                        const std::string& /*deviceId*/) {}
  virtual void HandleKeyDown(const std::string& /*action*/, const std::string& /*context*/,
                             const nlohmann::json& /*payload*/, const std::string& /*deviceId*/) {}
  virtual void HandleKeyUp(const std::string& /*action*/, const std::string& /*context*/,
                           const nlohmann::json& /*payload*/, const std::string& /*deviceId*/) {}
  virtual void HandleWillAppear(const std::string& /*action*/, const std::string& /*context*/,
                                const nlohmann::json& /*payload*/,
                                const std::string& /*deviceId*/) {}
  virtual void HandleWillDisappear(const std::string& /*action*/, const std::string& /*context*/,
                                   const nlohmann::json& /*payload*/,
                                   const std::string& /*deviceId*/) {}
  virtual void HandleDeviceDidConnect(const std::string& /*deviceId*/,
                                      const nlohmann::json& /*deviceInfo*/) {}
  virtual void HandleDeviceDidDisconnect(const std::string& /*deviceId*/) {}
  virtual void HandleSystemDidWakeUp() {}
  // The link to the host has closed or failed. Runs on the I/O thread before
  // the connection manager's Run returns.
  virtual void HandleLinkClosed() {}
  // The registration message has gone out to the host; called once per
  // connection, before any event is handled.
  virtual void HandleRegistrationSent() {}
  // A key's settings page is shown ("propertyInspectorDidAppear") or hidden
  // ("propertyInspectorDidDisappear"). A host may keep a page loaded while it
  // is hidden and show it again without reloading it.
  virtual void HandlePropertyInspectorDidAppear(const std::string& /*action*/,
                                                const std::string& /*context*/,
                                                const std::string& /*deviceId*/) {}
  virtual void HandlePropertyInspectorDidDisappear(const std::string& /*action*/,
                                                   const std::string& /*context*/,
                                                   const std::string& /*deviceId*/) {}
  virtual void HandleSendToPlugin(const std::string& /*action*/, const std::string& /*context*/,
                                  const nlohmann::json& /*payload*/,
                                  const std::string& /*deviceId*/) {}
  // The dial events of an encoder: turned ("ticks", "pressed"), pressed and
  // released, and its touch strip tapped ("tapPos", "hold").
  virtual void HandleDialRotate(const std::string& /*action*/, const std::string& /*context*/,
                                const nlohmann::json& /*payload*/,
                                const std::string& /*deviceId*/) {}
  virtual void HandleDialDown(const std::string& /*action*/, const std::string& /*context*/,
                              const nlohmann::json& /*payload*/, const std::string& /*deviceId*/) {}
  virtual void HandleDialUp(const std::string& /*action*/, const std::string& /*context*/,
                            const nlohmann::json& /*payload*/, const std::string& /*deviceId*/) {}
  virtual void HandleTouchTap(const std::string& /*action*/, const std::string& /*context*/,
                              const nlohmann::json& /*payload*/, const std::string& /*deviceId*/) {}

 protected:
  // Non-owning; set once before the link runs and never cleared.
  ESDConnectionManager* connectionManager = nullptr;
};
