// An action with typed settings. Each routed event's settings JSON is
// converted to TSettings; when it differs from currentSettings the new value
// is stored and SettingsDidChange(old, new) runs, then the event's hook.
// TSettings needs a default constructor, operator==, from_json and move
// assignment. Runs on the I/O thread only, so it needs no lock.
#pragma once

#include <nlohmann/json.hpp>
#include <utility>

#include "sdk/ESDAction.h"

template <typename TSettings>
class ESDActionWithExternalState : public ESDAction {
 public:
  using ESDAction::ESDAction;

  void DidReceiveSettings(const nlohmann::json& settings) override { UpdateSettings(settings); }
  void KeyDown(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnKeyDown();
  }
  void KeyUp(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnKeyUp();
  }
  void WillAppear(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnWillAppear();
  }
  void KeyDownInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings);
    OnKeyDownInMultiAction(desiredState);
  }
  void KeyUpInMultiAction(const nlohmann::json& settings, int desiredState) override {
    UpdateSettings(settings);
    OnKeyUpInMultiAction(desiredState);
  }
  void DialRotate(const nlohmann::json& settings, int ticks, bool pressed) override {
    UpdateSettings(settings);
    OnDialRotate(ticks, pressed);
  }
  void DialDown(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnDialDown();
  }
  void DialUp(const nlohmann::json& settings) override {
    UpdateSettings(settings);
    OnDialUp();
  }
  void TouchTap(const nlohmann::json& settings, int x, int y, bool hold) override {
    UpdateSettings(settings);
    OnTouchTap(x, y, hold);
  }

  virtual void SettingsDidChange(const TSettings& oldSettings, const TSettings& newSettings) = 0;
  virtual void OnWillAppear() {}
  virtual void OnKeyDown() {}
  virtual void OnKeyUp() {}
  virtual void OnKeyDownInMultiAction(int /*desiredState*/) { OnKeyDown(); }
  virtual void OnKeyUpInMultiAction(int /*desiredState*/) { OnKeyUp(); }
  virtual void OnDialRotate(int /*ticks*/, bool /*pressed*/) {}
  virtual void OnDialDown() {}
  virtual void OnDialUp() {}
  virtual void OnTouchTap(int /*x*/, int /*y*/, bool /*hold*/) {}

 protected:
  TSettings currentSettings{};

 private:
  void UpdateSettings(const nlohmann::json& settings) {
    TSettings newSettings{};
    from_json(settings, newSettings);  // may raise; currentSettings stays as it was
    if (newSettings == currentSettings) {
      return;
    }
    TSettings oldSettings = std::move(currentSettings);
    currentSettings = std::move(newSettings);
    SettingsDidChange(oldSettings, currentSettings);
  }
};
