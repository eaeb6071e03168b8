#include "sdk/ESDAction.h"

#include "sdk/ESDConnectionManager.h"

ESDAction::ESDAction(ESDConnectionManager* connectionManager, const std::string& action,
                     const std::string& context)
    : mAction(action), mContext(context), mConnectionManager(connectionManager) {}

void ESDAction::SetState(int state) { mConnectionManager->SetState(state, mContext); }

void ESDAction::SetTitle(const std::string& title, int target, int state) {
  mConnectionManager->SetTitle(title, mContext, target, state);
}

void ESDAction::SetImage(const std::string& image, int target, int state) {
  mConnectionManager->SetImage(image, mContext, target, state);
}

void ESDAction::SetSettings(const nlohmann::json& settings) {
  mConnectionManager->SetSettings(settings, mContext);
}

void ESDAction::ShowAlert() { mConnectionManager->ShowAlert(mContext); }

void ESDAction::ShowOk() { mConnectionManager->ShowOk(mContext); }

void ESDAction::SendToPropertyInspector(const nlohmann::json& payload) {
  mConnectionManager->SendToPropertyInspector(mAction, mContext, payload);
}

void ESDAction::SetFeedback(const nlohmann::json& payload) {
  mConnectionManager->SetFeedback(payload, mContext);
}

void ESDAction::SetFeedbackLayout(const std::string& layout) {
  mConnectionManager->SetFeedbackLayout(layout, mContext);
}

void ESDAction::SetTriggerDescription(const std::string& push, const std::string& rotate,
                                      const std::string& touch) {
  mConnectionManager->SetTriggerDescription(push, rotate, touch, mContext);
}
