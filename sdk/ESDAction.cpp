/*
 * Forwards an action's commands to the connection manager, each in a single call that adds the
 * stored context, so callers do not pass it.
 */
#include "sdk/ESDAction.h"

#include "sdk/ESDConnectionManager.h"

// The pointer is kept, not owned, and each wrapper dereferences it, so it must be non-null and the
// manager must outlive those calls.
ESDAction::ESDAction(ESDConnectionManager* connectionManager, const std::string& action,
                     const std::string& context)
    : action(action), context(context), connectionManager(connectionManager) {}

void ESDAction::SetState(int state) { connectionManager->SetState(state, context); }

void ESDAction::SetTitle(const std::string& title, int target, int state) {
  connectionManager->SetTitle(title, context, target, state);
}

void ESDAction::SetImage(const std::string& image, int target, int state) {
  connectionManager->SetImage(image, context, target, state);
}

void ESDAction::SetSettings(const nlohmann::json& settings) {
  connectionManager->SetSettings(settings, context);
}

void ESDAction::ShowAlert() { connectionManager->ShowAlert(context); }

void ESDAction::ShowOk() { connectionManager->ShowOk(context); }

// Unlike the other wrappers, this one passes the action as well, ahead of the context.
void ESDAction::SendToPropertyInspector(const nlohmann::json& payload) {
  connectionManager->SendToPropertyInspector(action, context, payload);
}

void ESDAction::SetFeedback(const nlohmann::json& payload) {
  connectionManager->SetFeedback(payload, context);
}

void ESDAction::SetFeedbackLayout(const std::string& layout) {
  connectionManager->SetFeedbackLayout(layout, context);
}

void ESDAction::SetTriggerDescription(const std::string& push, const std::string& rotate,
                                      const std::string& touch) {
  // All four arguments are strings, so a swapped order would still compile.
  connectionManager->SetTriggerDescription(push, rotate, touch, context);
}
