// Base of every action object: one key or dial instance (context) on the host. Holds
// the action's identity and wraps the host commands for its own context.
// Event slots run on the I/O thread; the command wrappers may be called from
// any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

class ESDConnectionManager;

class ESDAction {
 public:
  ESDAction(ESDConnectionManager* connectionManager, const std::string& action,
            const std::string& context);
  virtual ~ESDAction() = default;

  ESDAction(const ESDAction&) = delete;
  ESDAction& operator=(const ESDAction&) = delete;

  virtual void DidReceiveSettings(const nlohmann::json& /*settings*/) {}
  virtual void KeyDown(const nlohmann::json& /*settings*/) {}
  virtual void KeyUp(const nlohmann::json& /*settings*/) {}
  // The whole payload of a "sendToPlugin" event.
  virtual void SendToPlugin(const nlohmann::json& /*payload*/) {}
  virtual void WillAppear(const nlohmann::json& /*settings*/) {}
  // A key event of a multi-action ("isInMultiAction": true). desiredState:
  // the "userDesiredState" that the user chose for this step (0 or 1), -1
  // when there is none. By default handled as a plain key event.
  virtual void KeyDownInMultiAction(const nlohmann::json& settings, int /*desiredState*/) {
    KeyDown(settings);
  }
  virtual void KeyUpInMultiAction(const nlohmann::json& settings, int /*desiredState*/) {
    KeyUp(settings);
  }
  // The key has left the canvas ("willDisappear"); it may appear again.
  virtual void WillDisappear() {}
  // The computer woke from sleep ("systemDidWakeUp").
  virtual void SystemDidWakeUp() {}
  // The host link has closed or failed; the process ends once this returns,
  // so nothing may wait for a later event or timer.
  virtual void LinkClosed() {}
  // Dial slots. ticks: detents turned, positive clockwise; pressed: turned
  // while held down. (x, y): where the touch strip was tapped; hold: a long tap.
  virtual void DialRotate(const nlohmann::json& /*settings*/, int /*ticks*/, bool /*pressed*/) {}
  virtual void DialDown(const nlohmann::json& /*settings*/) {}
  virtual void DialUp(const nlohmann::json& /*settings*/) {}
  virtual void TouchTap(const nlohmann::json& /*settings*/, int /*x*/, int /*y*/, bool /*hold*/) {}

  std::string GetAction() const { return action; }
  std::string GetContext() const { return context; }
  ESDConnectionManager* GetConnectionManager() const { return connectionManager; }

  // Command wrappers: the connection manager's commands for this context.
  void SetState(int state);
  void SetTitle(const std::string& title, int target, int state);
  void SetImage(const std::string& image, int target, int state);
  void SetSettings(const nlohmann::json& settings);
  void ShowAlert();
  void ShowOk();
  void SendToPropertyInspector(const nlohmann::json& payload);
  void SetFeedback(const nlohmann::json& payload);
  void SetFeedbackLayout(const std::string& layout);
  void SetTriggerDescription(const std::string& push, const std::string& rotate,
                             const std::string& touch);

 private:
  const std::string action;
  const std::string context;
  ESDConnectionManager* const connectionManager;
};
